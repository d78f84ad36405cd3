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
    -Wold-style-cast -Wcast-qual -Wformat=2 -Wnon-virtual-dtor)
