# 64-bit ARM Linux, from Debian's g++-aarch64-linux-gnu; tests under qemu-
# aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LINUX_TRIPLE aarch64-linux-gnu)
set(LINUX_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
