# Cross build for 64-bit Arm Linux with Debian's cross compiler; qemu's
# user-mode emulator runs its programs, and the target's C and C++
# libraries give the .deb its dependencies.
# Debian packages: g++-aarch64-linux-gnu qemu-user-static libc6:arm64 libstdc++6:arm64 libc6-dev:arm64 libgcc-12-dev:arm64 libstdc++-12-dev:arm64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(STATUS_FEED_DEBIAN_ARCHITECTURE arm64)  # Debian's name for it
set(triple aarch64-linux-gnu)
set(qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
