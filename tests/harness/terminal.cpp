#include "terminal.hpp"

#include "limits.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace test {

Terminal::Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    if (master_.get() < 0) {
        fail_with_errno("posix_openpt");
    }
    std::array<char, 128> name{};
    if (grantpt(master()) != 0 || unlockpt(master()) != 0 ||
        ptsname_r(master(), name.data(), name.size()) != 0) {
        fail_with_errno("pseudo-terminal slave");
    }
    slave_ = name.data();
    // Reads return what has arrived and do not wait (see read()).
    if (fcntl(master(), F_SETFL, O_NONBLOCK) != 0) {
        fail_with_errno("fcntl");
    }
}

termios Terminal::modes() const
{
    const Fd tty = open_path(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    if (tcgetattr(tty.get(), &modes) != 0) {
        fail_with_errno("tcgetattr");
    }
    return modes;
}

void Terminal::set_modes(const termios& modes) const
{
    const Fd tty = open_path(slave_.c_str(), O_RDWR | O_NOCTTY);
    if (tcsetattr(tty.get(), TCSANOW, &modes) != 0) {
        fail_with_errno("tcsetattr");
    }
}

std::string Terminal::read(std::chrono::milliseconds limit) const
{
    std::string result = drain();
    if (result.empty() && limit.count() > 0) {
        pollfd p{master(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno != EINTR) {
            fail_with_errno("poll");
        }
        result = drain();
    }
    return result;
}

std::string Terminal::drain() const
{
    // A read that finds nothing waiting first waits for the kernel to hand
    // over what the slave side has written, so reading until EAGAIN gets all
    // of it. EIO: the slave side is closed by everyone.
    std::string result;
    std::array<char, 65536> buffer{};
    // Bounded, as the program may write as fast as this reads.
    while (result.size() < terminal_read_limit) {
        const ssize_t got = ::read(master(), buffer.data(), buffer.size());
        if (got > 0) {
            result.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno == EAGAIN || errno == EIO) {
            return result;
        } else if (errno != EINTR) {
            fail_with_errno("read");
        }
    }
    return result;
}

void Terminal::set_size(unsigned short rows, unsigned short columns) const
{
    const winsize size{rows, columns, 0, 0};
    if (ioctl(master(), TIOCSWINSZ, &size) != 0) {
        fail_with_errno("TIOCSWINSZ");
    }
}

winsize Terminal::size() const
{
    winsize size{};
    if (ioctl(master(), TIOCGWINSZ, &size) != 0) {
        fail_with_errno("TIOCGWINSZ");
    }
    return size;
}

pid_t Terminal::foreground() const
{
    return tcgetpgrp(master());
}

void Terminal::type(const std::string& keys) const
{
    if (write(master(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        fail_with_errno("write");
    }
}

void default_modes(termios& /*modes*/) {}

void no_output_processing(termios& modes)
{
    modes.c_oflag &= ~tcflag_t{OPOST};
}

void quiet_keys(termios& modes)
{
    modes.c_lflag &= ~tcflag_t{ECHO};
    modes.c_lflag |= NOFLSH;
    modes.c_oflag &= ~tcflag_t{OPOST};
    modes.c_iflag |= IXON;
}

void stop_background_writers(termios& modes)
{
    quiet_keys(modes);
    modes.c_lflag |= TOSTOP;
}

}  // namespace test
