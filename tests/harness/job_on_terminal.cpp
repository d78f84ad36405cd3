#include "job_on_terminal.hpp"

#include "expect.hpp"
#include "waiting.hpp"

#include <cstring>

namespace test {

JobOnTerminal::JobOnTerminal(Modes set_modes, Launch launch, bool background)
    : JobOnTerminal(std::make_unique<TerminalSink>(set_modes, background), std::move(launch))
{
}

JobOnTerminal::JobOnTerminal(std::unique_ptr<TerminalSink> sink, Launch launch)
    : term(sink->terminal()),
      found(term.modes()),
      size(term.size()),
      newline((found.c_oflag & OPOST) != 0 && (found.c_oflag & ONLCR) != 0 ? "\r\n" : "\n"),
      run_(std::move(sink), std::move(launch))
{
}

std::size_t JobOnTerminal::pass_size() const
{
    return pass_text(newline).size();
}

testing::AssertionResult JobOnTerminal::read_more(std::size_t n)
{
    const std::size_t until = seen.size() + n;
    return while_running(child(),
                         [&] {
                             seen += term.read(100ms);
                             return seen.size() >= until;
                         })
           << " after " << seen.size() << " bytes";
}

testing::AssertionResult JobOnTerminal::as_found(bool running)
{
    const termios now = term.modes();
    if (now.c_iflag != found.c_iflag || now.c_oflag != found.c_oflag ||
        now.c_cflag != found.c_cflag || now.c_lflag != found.c_lflag ||
        std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) != 0 ||
        cfgetispeed(&now) != cfgetispeed(&found) || cfgetospeed(&now) != cfgetospeed(&found)) {
        return testing::AssertionFailure()
               << "the terminal's modes changed: lflag " << std::hex << found.c_lflag << " to "
               << now.c_lflag << ", iflag " << found.c_iflag << " to " << now.c_iflag << ", oflag "
               << found.c_oflag << " to " << now.c_oflag;
    }
    const winsize now_size = term.size();
    if (now_size.ws_row != size.ws_row || now_size.ws_col != size.ws_col) {
        return testing::AssertionFailure() << "the terminal's size changed";
    }
    if (running && term.foreground() != run_.child().pid()) {
        return testing::AssertionFailure() << "the foreground group is " << term.foreground()
                                           << ", not the job's " << run_.child().pid();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult JobOnTerminal::still_writing()
{
    return test::still_writing(child(), [&] {
        seen += term.read(10ms);
        return seen.size();
    });
}

void JobOnTerminal::run_for(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        seen += term.read(1ms);
    }
}

}  // namespace test
