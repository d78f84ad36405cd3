/*
 * Runs a program as a job on a terminal and gathers all that the terminal shows in seen_. The
 * constructor records the terminal's modes and size before the program starts, and as_found()
 * compares the present state with that record. Reading goes on inside every waiting method, so the
 * program is not held up by a full terminal while the test waits for it.
 */
#include "job_on_terminal.hpp"

#include "expect.hpp"
#include "waiting.hpp"

#include <cstring>

namespace test {

JobOnTerminal::JobOnTerminal(Modes set_modes, Launch launch, bool background)
    : JobOnTerminal(std::make_unique<TerminalSink>(set_modes, background), std::move(launch))
{
}

// The order of the members matters: term_, found_ and size_ are taken while the sink is still here
// and the program has not started, and run_, declared last, then takes the sink over. A '\n'
// becomes "\r\n" only if OPOST and ONLCR are both set.
JobOnTerminal::JobOnTerminal(std::unique_ptr<TerminalSink> sink, Launch launch)
    : term_(sink->terminal()),
      found_(term_.modes()),
      size_(term_.size()),
      newline_((found_.c_oflag & OPOST) != 0 && (found_.c_oflag & ONLCR) != 0 ? "\r\n" : "\n"),
      run_(std::move(sink), std::move(launch))
{
}

std::size_t JobOnTerminal::pass_size() const
{
    return pass_text(newline_).size();
}

testing::AssertionResult JobOnTerminal::read_more(std::size_t n)
{
    // The goal is a total: with 300 bytes seen and n at 100, reading stops at 400 or more.
    const std::size_t until = seen_.size() + n;
    return while_running(child(),
                         [&] {
                             seen_ += term_.read(100ms);
                             return seen_.size() >= until;
                         })
           << " after " << seen_.size() << " bytes";
}

testing::AssertionResult JobOnTerminal::as_found(bool running)
{
    const termios now = term_.modes();
    // Compared field by field, the speeds through their accessors, so padding in the struct cannot
    // make equal modes differ.
    if (now.c_iflag != found_.c_iflag || now.c_oflag != found_.c_oflag ||
        now.c_cflag != found_.c_cflag || now.c_lflag != found_.c_lflag ||
        std::memcmp(now.c_cc, found_.c_cc, sizeof now.c_cc) != 0 ||
        cfgetispeed(&now) != cfgetispeed(&found_) || cfgetospeed(&now) != cfgetospeed(&found_)) {
        return testing::AssertionFailure()
               << "the terminal's modes changed: lflag " << std::hex << found_.c_lflag << " to "
               << now.c_lflag << ", iflag " << found_.c_iflag << " to " << now.c_iflag << ", oflag "
               << found_.c_oflag << " to " << now.c_oflag;
    }
    const winsize now_size = term_.size();
    if (now_size.ws_row != size_.ws_row || now_size.ws_col != size_.ws_col) {
        return testing::AssertionFailure() << "the terminal's size changed";
    }
    // Holds only while the job runs; its process group has the child's pid as its number.
    if (running && term_.foreground() != run_.child().pid()) {
        return testing::AssertionFailure() << "the foreground group is " << term_.foreground()
                                           << ", not the job's " << run_.child().pid();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult JobOnTerminal::still_writing()
{
    // The qualified name reaches the free function, which this method's own name hides. It is
    // handed the running total of bytes seen.
    return test::still_writing(child(), [&] {
        seen_ += term_.read(10ms);
        return seen_.size();
    });
}

std::optional<Exit> JobOnTerminal::wait()
{
    std::optional<Exit> how;
    eventually([&] {
        seen_ += term_.read(10ms);
        // A wait of 0ms only looks, so the loop returns to reading at once.
        how = child().wait(0ms);
        return how.has_value();
    });
    return how;
}

void JobOnTerminal::run_for(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    // Goes by the clock alone: it reads on for the whole time even if the program ends earlier.
    while (std::chrono::steady_clock::now() < until) {
        seen_ += term_.read(1ms);
    }
}

std::string JobOnTerminal::drain()
{
    std::string more = term_.drain();
    seen_ += more;
    return more;
}

void JobOnTerminal::resize(unsigned short rows, unsigned short columns)
{
    term_.set_size(rows, columns);
    // Asked back from the terminal, so as_found() compares against the size really in force.
    size_ = term_.size();
}

}  // namespace test
