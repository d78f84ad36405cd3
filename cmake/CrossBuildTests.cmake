# A cross build's suite, included from tests/: the tests run on the build
# machine and start the cross-built program through its emulator (wine,
# qemu), so they are a native project of their own (tests/), built beside
# the program and handed the program's path, the emulator and, to look at
# the program on a Windows console, the console probe that tests/ built
# (with the driver that hands the program's code every answer to a failed
# write).
set(tests_dir ${CMAKE_CURRENT_BINARY_DIR})
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "No emulator for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR} "
        "was found: the build will not be tested")
    return()
endif()
set(emulator ${tests_dir}/emulator)
if(WIN32)
    # Wine as the tests run it. Unless WINEPREFIX names a prefix of the
    # user's, it keeps a prefix of its own in the build folder (set up by
    # the wine-prefix test below), and its server's folder, which wine
    # makes in TMPDIR, there too; and it makes no desktop menus for the
    # prefix.
    file(CONFIGURE OUTPUT ${emulator} @ONLY CONTENT [[#!/bin/sh
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="@tests_dir@/wine-prefix"
    export TMPDIR="@tests_dir@/wine-tmp"
    mkdir -p "$TMPDIR" || exit 1
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
fi
exec "@CMAKE_CROSSCOMPILING_EMULATOR@" "$@"
]])
else()
    # The emulator with its arguments (where the target's libraries are),
    # as one program the harness can put in front of another.
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" command)
    file(CONFIGURE OUTPUT ${emulator} @ONLY CONTENT [[#!/bin/sh
exec "@command@" "$@"
]])
endif()
file(CHMOD ${emulator} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(host_args
    -DCMAKE_BUILD_TYPE=Release
    -DSTATUS_FEED_PROGRAM=$<TARGET_FILE:status-feed>
    -DSTATUS_FEED_EMULATOR=${emulator})
set(host_depends status-feed)
if(TARGET status-feed-static)
    list(APPEND host_args -DSTATUS_FEED_STATIC_BUILD=$<TARGET_FILE:status-feed-static>)
    list(APPEND host_depends status-feed-static)
endif()
if(TARGET console-probe)
    list(APPEND host_args
        -DSTATUS_FEED_WINDOWS=ON
        -DSTATUS_FEED_WINE_PREFIX=${tests_dir}/wine-prefix
        -DSTATUS_FEED_CONSOLE_PROBE=$<TARGET_FILE:console-probe>
        -DSTATUS_FEED_WRITE_ANSWERS=$<TARGET_FILE:write-answers>)
    list(APPEND host_depends console-probe write-answers)
endif()
include(ExternalProject)
ExternalProject_Add(host-tests
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
    BINARY_DIR ${tests_dir}/host
    CMAKE_ARGS ${host_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS ${host_depends})
if(WIN32)
    # A new wine prefix takes seconds to set up: do it once, before the
    # tests (the suite's fixture, tests/CMakeLists.txt).
    add_test(NAME wine-prefix COMMAND ${emulator} wineboot --init)
    set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP test-setup)
endif()
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${tests_dir}/host/CTestTestfile.cmake)
