// The program writing into a pipe the test reads, standard error into a
// file: the commonest way the cases run it.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"
#include "waiting.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace test {

struct Piped {
    explicit Piped(Launch launch = {});
    Fd err = temp_file();
    Fd reader;
    std::unique_ptr<Child> child;

    // Exactly n bytes of what it writes; fewer if it ends or stalls first.
    [[nodiscard]] std::string read(std::size_t n) const
    {
        return read_while_running(*child, reader.get(), n);
    }
};

// Whether it still runs and writes into the pipe, which takes what has
// arrived as it looks.
testing::AssertionResult still_writing(Piped& run);

}  // namespace test
