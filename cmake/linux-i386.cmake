# 32-bit x86 Linux, from Debian's g++-i686-linux-gnu.  Its programs run on
# an x86-64 kernel as they are (qemu-i386 breaks fork and threads).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
