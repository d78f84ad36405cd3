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
    # Linked as every program is, with the target's own runtime where a
    # cross build names it (Compiler.cmake).
    set(libc_options ${STATUS_FEED_RUNTIME_LINK_OPTIONS})
    # Asked quietly; what comes of it is said in words below.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie ${libc_options})
    check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }"
        STATUS_FEED_CAN_LINK_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static ${libc_options})
    check_cxx_source_compiles("#include <iostream>\nint main() { std::cout << 1; }"
        STATUS_FEED_CAN_LINK_STATIC)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    # A static PIE where the C library can start one; else (Debian 12's
    # armhf has no static-PIE start file) a static program at a fixed
    # address, which still runs on any Linux of its processor.
    set(STATUS_FEED_STATIC_LINK "")
    if(STATUS_FEED_CAN_LINK_STATIC_PIE)
        set(STATUS_FEED_STATIC_LINK -static-pie)
        message(STATUS "Static program: a static PIE")
    elseif(STATUS_FEED_CAN_LINK_STATIC)
        set(STATUS_FEED_STATIC_LINK -static)
        message(STATUS "No static PIE here (the C library has no static-PIE start file): "
            "the static program is linked at a fixed address")
    endif()
    if(NOT STATUS_FEED_STATIC_LINK)
        message(WARNING "Cannot link a static program here (are the static C and C++ libraries "
            "installed?): the .tar.gz carries the dynamic program")
    else()
        add_executable(status-feed-static ${STATUS_FEED_SOURCES})
        # Packaged as bin/status-feed (cmake/Packaging.cmake).
        set_target_properties(status-feed-static PROPERTIES POSITION_INDEPENDENT_CODE ON)
        # The C++ and GCC runtimes come in with the C library. Given as a
        # library, so that it follows the -pie that CMake puts after the link
        # options: the last of the two is the one the compiler takes.
        target_include_directories(status-feed-static PRIVATE ${STATUS_FEED_OUTPUT_STATE})
        target_link_libraries(status-feed-static PRIVATE status-feed::options
            ${STATUS_FEED_STATIC_LINK})
        # clang says so of the -pie that the static link overrides.
        target_link_options(status-feed-static PRIVATE
            $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-command-line-argument>)
    endif()
endif()
