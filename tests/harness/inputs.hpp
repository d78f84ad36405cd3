// What the program is given on standard input, and whether it was left as
// it was given.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace test {

class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    virtual ~Input() = default;
    virtual void attach(Launch& launch) = 0;
    [[nodiscard]] virtual testing::AssertionResult untouched()
    {
        return testing::AssertionSuccess();
    }
};

using MakeInput = std::unique_ptr<Input> (*)();

// The null device; a standard input that is not open; keys waiting in a
// pipe, as typed ahead, which must all still be there once it has run.
std::unique_ptr<Input> null_input();
std::unique_ptr<Input> closed_input();
std::unique_ptr<Input> waiting_input();

}  // namespace test
