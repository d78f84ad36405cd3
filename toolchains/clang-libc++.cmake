# A native build with clang and its own C++ library, libc++ (Debian's
# clang 14). GoogleTest is built from its sources with them: Debian's
# libgtest is built against GNU's C++ library, which this build does not
# link. Debug info is DWARF 4, which valgrind 3.19 reads (clang 14 writes
# DWARF 5 by default).
# Debian packages: clang libc++-14-dev libc++abi-14-dev googletest
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -gdwarf-4")
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
set(STATUS_FEED_GTEST_SOURCES /usr/src/googletest)
