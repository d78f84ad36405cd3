// A pseudo-terminal for the program to run on, as a person's terminal.
#pragma once

#include "descriptors.hpp"

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>

namespace test {

// The test holds the master side, reads what the program writes and types
// into it; the program runs on the slave side.
class Terminal {
public:
    Terminal();
    [[nodiscard]] int master() const { return master_.get(); }
    [[nodiscard]] const std::string& slave() const { return slave_; }
    [[nodiscard]] termios modes() const;
    void set_modes(const termios& modes) const;
    // What the program has written and the terminal has passed on so far;
    // if nothing yet, what arrives within limit.
    [[nodiscard]] std::string read(std::chrono::milliseconds limit = 0ms) const;
    [[nodiscard]] std::string drain() const;  // all that has arrived, without waiting
    void type(const std::string& keys) const;
    void set_size(unsigned short rows, unsigned short columns) const;
    [[nodiscard]] winsize size() const;
    // The terminal's foreground process group.
    [[nodiscard]] pid_t foreground() const;
    void hang_up() { master_.reset(); }

private:
    Fd master_;
    std::string slave_;
};

// Ways to set a terminal's modes before the program runs on it.
using Modes = void (*)(termios&);

void default_modes(termios& modes);
void no_output_processing(termios& modes);
// What reaches the test is then only the program's bytes: no echo of the
// keys typed, no discarding of unread output on Ctrl-C or Ctrl-Z, and no
// output processing (where the kernel can drop a CR LF that races with
// Ctrl-S). Ctrl-S and Ctrl-Q stop and start output, as by default.
void quiet_keys(termios& modes);
// With `stty tostop`: a background job that writes to it is stopped.
void stop_background_writers(termios& modes);

}  // namespace test
