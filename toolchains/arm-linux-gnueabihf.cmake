# Cross build for 32-bit Arm Linux (Debian's armhf: ARMv7 with hardware
# floating point) with Debian's cross compiler; qemu's user-mode emulator
# runs its programs; the target's own C library and GCC runtime are linked
# in, and its C and C++ libraries give the .deb its dependencies.
# Debian packages: g++-arm-linux-gnueabihf qemu-user-static libc6:armhf libstdc++6:armhf libc6-dev:armhf libgcc-12-dev:armhf libstdc++-12-dev:armhf
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(STATUS_FEED_DEBIAN_ARCHITECTURE armhf)  # Debian's name for it
set(STATUS_FEED_OCI_PLATFORM linux/arm/v7)  # OCI's
set(triple arm-linux-gnueabihf)
set(qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
