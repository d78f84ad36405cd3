# What every cross build for Linux with Debian's cross compiler shares,
# included by its toolchain file once that has set CMAKE_SYSTEM_PROCESSOR,
# STATUS_FEED_DEBIAN_ARCHITECTURE, `triple` (the compiler's, such as
# aarch64-linux-gnu) and `qemu` (the name of qemu's emulator for it, such
# as aarch64).
set(CMAKE_SYSTEM_NAME Linux)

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
find_program(STATUS_FEED_QEMU NAMES qemu-${qemu}-static qemu-${qemu})
if(STATUS_FEED_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${STATUS_FEED_QEMU} -L /usr/${triple})
endif()
