// The program as a shell's job on a POSIX terminal that the test reads and
// types into, its modes set first.
#pragma once

#include "child.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "terminal.hpp"

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace test {

// Its standard streams are on the terminal, as a shell gives them, unless
// `launch` gives them elsewhere; the foreground job unless `background`.
class JobOnTerminal {
public:
    explicit JobOnTerminal(Modes set_modes, Launch launch = {}, bool background = false);

    [[nodiscard]] Child& child() { return run_.child(); }
    [[nodiscard]] const Running& run() const { return run_; }
    [[nodiscard]] std::size_t pass_size() const;

    // Reads until n more bytes have arrived; fails if the program ends or
    // stalls first, or time runs out.
    testing::AssertionResult read_more(std::size_t n);
    // Whether the terminal's modes and size are as they were before the
    // program started, and, while it runs, it is the terminal's foreground
    // job as its shell made it.
    testing::AssertionResult as_found(bool running);
    // Whether it still runs and writes to the terminal.
    testing::AssertionResult still_writing();
    // How the job ended, or nothing if it still runs after the suite's
    // patience; the terminal is read meanwhile, as a person's terminal
    // shows all that comes (an emulator says how its program ended there,
    // and would wait on a terminal left full).
    std::optional<Exit> wait();
    // Keeps reading while the program runs for a while.
    void run_for(std::chrono::milliseconds time);
    // Takes what the terminal shows now, without waiting, into seen(), and
    // gives it.
    std::string drain();

    // All that the terminal has shown; what a '\n' of the program becomes
    // on it.
    [[nodiscard]] const std::string& seen() const { return seen_; }
    [[nodiscard]] const std::string& newline() const { return newline_; }

    // What a person at the terminal does: types keys, resizes its window
    // (the size as_found() expects from then on), closes it.
    void type(const std::string& keys) { term_.type(keys); }
    void resize(unsigned short rows, unsigned short columns);
    void hang_up() { term_.hang_up(); }

private:
    JobOnTerminal(std::unique_ptr<TerminalSink> sink, Launch launch);

    Terminal& term_;
    termios found_{};  // its modes and size before the program starts
    winsize size_{};
    std::string newline_;
    std::string seen_;
    Running run_;
};

}  // namespace test
