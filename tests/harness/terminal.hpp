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

}  // namespace test
