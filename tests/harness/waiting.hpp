// How a case waits: for a condition, for the program to go on writing, or
// for it to end; each gives up at once, saying how, when the program has
// ended or stopped writing first.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace test {

// How long a test waits for something that must happen. Generous: the
// machines are shared and wine's first start in a new prefix is slow.
inline constexpr std::chrono::seconds patience{60};

// How long a writer that has begun may hand over nothing before a read
// that knows nothing of the writer gives up: the program writes thousands
// of passes a second, so this is generous too.
inline constexpr std::chrono::seconds writer_silence{10};

// How long the program may sit idle, neither running nor waiting to run,
// nor inside a write, nor stopped, before it counts as having stopped by
// itself (Child::stalled): a program at work is never so for a moment.
inline constexpr std::chrono::seconds idle_limit{2};

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The failure a wait gives when it ends early: the program ended by itself
// (how, and after what it had written), it stalled, or time ran out.
testing::AssertionResult because_it_ended(const Exit& how, std::size_t written);
testing::AssertionResult because_it_stalled();
testing::AssertionResult because_time_ran_out(std::chrono::milliseconds limit);

// Whether condition comes true while the program runs: it fails at once if
// the program ends or stalls first.
template <typename Condition>
testing::AssertionResult while_running(Child& child, Condition condition,
                                       std::chrono::milliseconds limit = patience)
{
    bool held = false;
    std::optional<Exit> how;
    eventually(
        [&] {
            held = condition();
            how = held ? std::nullopt : child.wait(0ms);
            return held || how.has_value() || child.stalled();
        },
        limit);
    if (held) {
        return testing::AssertionSuccess();
    }
    return how               ? because_it_ended(*how, 0)
           : child.stalled() ? because_it_stalled()
                             : because_time_ran_out(limit);
}

// Whether the program is still running and what it has written, as
// `written()` counts it, grows: a program that stopped by itself, or
// stopped writing, would leave what came so far looking right. If it has
// written nothing yet, it must write something and then more.
template <typename Written>
testing::AssertionResult still_writing(Child& child, Written written)
{
    std::size_t before = 0;
    const testing::AssertionResult began = while_running(child, [&] {
        before = written();
        return before > 0;
    });
    if (!began) {
        return testing::AssertionFailure() << "it wrote nothing: " << began.message();
    }
    std::size_t now = before;
    const bool grew = eventually([&] {
        now = written();
        return now > before || child.wait(0ms) || child.stalled();
    });
    if (const std::optional<Exit> how = child.wait(0ms)) {
        return because_it_ended(*how, now);
    }
    if (!grew || now == before) {
        return testing::AssertionFailure()
               << "it wrote nothing more after " << before << " bytes, "
               << (child.stalled() ? because_it_stalled() : because_time_ran_out(patience))
                      .message();
    }
    return testing::AssertionSuccess();
}

// Reads exactly n bytes of the program's output from fd; fewer if it
// ends, stalls or time runs out first.
std::string read_while_running(Child& child, int fd, std::size_t n,
                               std::chrono::milliseconds limit = patience);

// Whether fd has something to read, before the program ends or stalls.
testing::AssertionResult readable_while_running(Child& child, int fd,
                                                std::chrono::milliseconds limit = patience);

}  // namespace test
