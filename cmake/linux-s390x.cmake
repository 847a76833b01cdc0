# IBM Z Linux (s390x, big-endian), from Debian's g++-s390x-linux-gnu;
# tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LINUX_TRIPLE s390x-linux-gnu)
set(LINUX_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
