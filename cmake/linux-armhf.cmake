# 32-bit ARM Linux, hard float, from Debian's g++-arm-linux-gnueabihf;
# tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LINUX_TRIPLE arm-linux-gnueabihf)
set(LINUX_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
