// What the test groups share: the passes the program must write, checks of
// what arrived, and ways to wait for and look at the running program.
#pragma once

#include "process.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace test {

// n passes, each '\n' of the program written as `newline`.
std::string passes(std::size_t n, const std::string& newline = target().newline);

// Output is right when it is passes and nothing else; with `cut`, the last
// one may stop short (a signal can end the program inside a write).
testing::AssertionResult only_passes(const std::string& text, bool cut,
                                     const std::string& newline = target().newline);
testing::AssertionResult whole_passes(const std::string& text,
                                      const std::string& newline = target().newline);

// Whether text is want, shown on failure by its first difference and a few
// bytes around it, never whole.
testing::AssertionResult same_text(const std::string& text, const std::string& want);

// The one line on standard error that names why output failed: natively in
// the C library's words, on Windows in the system's own.
std::string failure_line(const std::string& reason);

// What the program said on standard error, a file the test gave it: its
// first 4 KiB at most, more than any right answer; without what qemu says
// there on its own account.
std::string said(int fd);

// The program writing into a pipe the test reads.
struct Piped {
    explicit Piped(Launch launch = {});
    Fd err = temp_file();
    Fd reader;
    std::unique_ptr<Child> child;
};

std::size_t bytes_waiting(int fd);

// The state letter of a process: R running, S sleeping, T stopped, ...
char process_state(pid_t pid);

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

// Whether the program is still running and what it has written, as
// `written()` counts it, grows within patience: a program that stopped by
// itself, or stopped writing, would leave what came so far looking right.
template <typename Written>
testing::AssertionResult still_writing(Child& child, Written written)
{
    const std::size_t before = written();
    const bool grew = eventually([&] { return written() > before || child.wait(0ms); });
    if (const std::optional<Exit> how = child.wait(0ms)) {
        return testing::AssertionFailure()
               << "it ended by itself, with " << testing::PrintToString(*how);
    }
    if (!grew) {
        return testing::AssertionFailure() << "it wrote nothing more";
    }
    return testing::AssertionSuccess();
}

// The same for the program writing into the pipe the test reads, which
// takes what has arrived as it looks.
testing::AssertionResult still_writing(Piped& run);

// Names each case of a table after its `name`.
inline const auto by_name = [](const auto& info) { return std::string(info.param.name); };

// Whether the cases are built for a Windows program, run under wine: the
// cases that only a POSIX program meets (a terminal, signals, resource
// limits) are then not built, and those of a Windows console are.
inline constexpr bool windows_program = STATUS_FEED_WINDOWS_PROGRAM != 0;

}  // namespace test
