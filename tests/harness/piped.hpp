// The program writing into a pipe the test reads, standard error into a
// file: the commonest way the cases run it.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace test {

struct Piped {
    explicit Piped(Launch launch = {});
    Fd err = temp_file();
    Fd reader;
    std::unique_ptr<Child> child;
};

// Whether it still runs and writes into the pipe, which takes what has
// arrived as it looks.
testing::AssertionResult still_writing(Piped& run);

}  // namespace test
