// Whether standard output has failed, as GNU's C++ library tells it: its
// std::cout fails as soon as the C library's write under it does.
#pragma once

#include <iostream>

inline bool output_failed()
{
    return !std::cout;
}
