// Whether standard output has failed, as clang's C++ library tells it. Its
// std::cout, synchronised with the C library, does not fail when a write
// to a line-buffered stream (a terminal) fails under it: the C library's
// own error flag does, read without a lock, as one thread writes.
#pragma once

#include <cstdio>
#include <iostream>

inline bool output_failed()
{
    return !std::cout || ferror_unlocked(stdout) != 0;
}
