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
# installed, as the target's own system runs them: with that system's C and
# C++ libraries, Debian's packages of its architecture, which multiarch puts
# where the program's loader looks. The cross compiler's copies in
# /usr/${triple} are another build of them, for linking: given to qemu as
# its library root (-L), they would mix its loader with the packaged
# libraries. The machine may have no binfmt handler for it, so it is named.
function(status_feed_require package why)
    set(package ${package}:${STATUS_FEED_DEBIAN_ARCHITECTURE})
    execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package}
        OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT status MATCHES "ok installed")
        message(FATAL_ERROR "${package} is not installed: ${why} "
            "(Debian: apt-get install ${package})")
    endif()
endfunction()
find_program(STATUS_FEED_QEMU NAMES qemu-${qemu}-static qemu-${qemu})
if(STATUS_FEED_QEMU)
    foreach(package libc6 libstdc++6)
        status_feed_require(${package} "the programs run under qemu with the target's own libraries")
    endforeach()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${STATUS_FEED_QEMU})
endif()

# Every program is linked with the target's own start files, C library and
# GCC runtime (libc6-dev, libgcc-12-dev and libstdc++-12-dev of its
# architecture, where multiarch puts them), which Debian's security updates
# reach, and not the cross compiler's copies, built once for each Debian
# release and behind the target's: each link looks in these folders first
# (Compiler.cmake). The GCC runtime is the compiler's own version.
set(gcc_major 12)
status_feed_require(libc6-dev "the programs are linked with the target's own C library")
foreach(package libgcc-${gcc_major}-dev libstdc++-${gcc_major}-dev)
    status_feed_require(${package} "the programs are linked with the target's own GCC runtime")
endforeach()
set(STATUS_FEED_TARGET_RUNTIME_DIRS /usr/lib/${triple} /usr/lib/gcc/${triple}/${gcc_major})
