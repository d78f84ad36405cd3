# The language every target is built in, and the one interface target every
# binary of the project links: status-feed::options, which carries the
# warnings (here), the sanitizers' flags (Sanitizers.cmake) and the
# hardening (Hardening.cmake), each where it is asked for. CI makes the
# warnings errors by configuring with CXXFLAGS=-Werror.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(status-feed-options INTERFACE)
add_library(status-feed::options ALIAS status-feed-options)
target_compile_options(status-feed-options INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wold-style-cast -Wcast-qual -Wformat=2 -Wnon-virtual-dtor
    # No stack frame of a size known only at run time: the stack protector
    # of Debian 12's Arm cross compilers leaves such frames unguarded.
    -Werror=vla)

# A cross build's toolchain may name the folders of the target's own C
# library and GCC runtime (STATUS_FEED_TARGET_RUNTIME_DIRS): every link
# takes its start files and archives from them before the compiler's own.
set(STATUS_FEED_RUNTIME_LINK_OPTIONS "")
foreach(dir IN LISTS STATUS_FEED_TARGET_RUNTIME_DIRS)
    list(APPEND STATUS_FEED_RUNTIME_LINK_OPTIONS -B${dir} -L${dir})
endforeach()
target_link_options(status-feed-options INTERFACE ${STATUS_FEED_RUNTIME_LINK_OPTIONS})
