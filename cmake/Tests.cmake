# The test suite (tests/): natively part of this build; for a cross build a
# native project of its own that runs the program through its emulator
# (tests/CMakeLists.txt hands it over through CrossBuildTests.cmake).
include(CTest)
if(NOT BUILD_TESTING)
    return()
endif()
if(NOT CMAKE_HOST_UNIX)
    message(STATUS "Tests not added: they drive the program through POSIX pipes, "
        "signals and terminals, so they build only on a POSIX machine (for Windows, "
        "cross-build with the windows-x86 preset and test under wine)")
else()
    add_subdirectory(tests)
endif()
