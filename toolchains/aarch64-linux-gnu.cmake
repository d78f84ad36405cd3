# Cross build for 64-bit Arm Linux with Debian's cross compiler; qemu's
# user-mode emulator runs its programs, and the target's C and C++
# libraries give the .deb its dependencies.
# Debian packages: g++-aarch64-linux-gnu qemu-user-static libc6:arm64 libstdc++6:arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(STATUS_FEED_DEBIAN_ARCHITECTURE arm64)  # Debian's name for it

set(triple aarch64-linux-gnu)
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
find_program(QEMU_AARCH64_PROGRAM NAMES qemu-aarch64-static qemu-aarch64)
if(QEMU_AARCH64_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64_PROGRAM} -L /usr/${triple})
endif()
