# 64-bit little-endian POWER Linux, from Debian's g++-powerpc64le-linux-
# gnu; tests under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(LINUX_TRIPLE powerpc64le-linux-gnu)
set(LINUX_EMULATOR qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
