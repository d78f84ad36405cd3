# Cross build for 32-bit Arm Linux (Debian's armhf: ARMv7 with hardware
# floating point) with Debian's cross compiler; qemu's user-mode emulator
# runs its programs, and the target's C and C++ libraries give the .deb
# its dependencies.
# Debian packages: g++-arm-linux-gnueabihf qemu-user-static libc6:armhf libstdc++6:armhf
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(STATUS_FEED_DEBIAN_ARCHITECTURE armhf)  # Debian's name for it

set(triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_STRIP ${triple}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Built programs run here under qemu's user-mode emulator, where it is
# installed, with the target's libraries taken from the cross compiler's
# folder. The machine may have no binfmt handler for it, so it is named.
find_program(QEMU_ARM_PROGRAM NAMES qemu-arm-static qemu-arm)
if(QEMU_ARM_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_ARM_PROGRAM} -L /usr/${triple})
endif()
