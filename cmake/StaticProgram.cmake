# The program once more as a static PIE, for the .tar.gz: it needs neither
# the C library nor the loader of the system it lands on, so it runs on any
# Linux of its processor. The .deb keeps the dynamic program, as Debian
# wants.
option(STATUS_FEED_STATIC "Also build the program as a static PIE, for the .tar.gz" ON)

if(WIN32)
    return()
endif()

if(STATUS_FEED_STATIC AND STATUS_FEED_SANITIZE)
    message(STATUS "No static program: the sanitizers' runtimes link only dynamically")
elseif(STATUS_FEED_STATIC)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }"
        STATUS_FEED_CAN_LINK_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT STATUS_FEED_CAN_LINK_STATIC_PIE)
        message(WARNING "Cannot link a static PIE here (are the static C and C++ libraries "
            "installed?): the .tar.gz carries the dynamic program")
    else()
        add_executable(status-feed-static ${STATUS_FEED_SOURCES})
        # Packaged as bin/status-feed (cmake/Packaging.cmake).
        set_target_properties(status-feed-static PROPERTIES POSITION_INDEPENDENT_CODE ON)
        # The C++ and GCC runtimes come in with the C library. Given as a
        # library, so that it follows the -pie that CMake puts after the link
        # options: the last of the two is the one the compiler takes.
        target_link_libraries(status-feed-static PRIVATE status-feed::options -static-pie)
    endif()
endif()
