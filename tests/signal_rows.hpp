// What the cases of signals share: a signal row, by its name in the case's,
// and the look of a program that goes on through a signal sent over and
// over (signals_test.cpp, first_process_test.cpp).
#pragma once

#include "expect.hpp"
#include "running.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test {

// A signal sent to the program, by its name in the case's.
struct SignalRow : Named {
    int sig;
};

// Sent over and over while it writes, a signal changes nothing of what it
// writes.
inline testing::AssertionResult goes_on_through(Running& run, int sig)
{
    std::string seen = run.read(passes(1).size());
    for (int round = 0; round < 50; ++round) {
        run.child().signal(sig);
        seen += run.read(100 * passes(1).size());
    }
    return same_text(seen, passes(5001));
}

}  // namespace test
