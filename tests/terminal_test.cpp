// The program as a shell's foreground job on a POSIX terminal: what the
// terminal shows, and the keys and hang-ups that pause or end it.

#include "checks.hpp"

#include <termios.h>

#include <cstring>

#include <gtest/gtest.h>

namespace test {
namespace {

using Modes = void (*)(termios&);

void default_modes(termios& /*modes*/) {}
void no_output_processing(termios& modes)
{
    modes.c_oflag &= ~tcflag_t{OPOST};
}
// What reaches the test is then only the program's bytes: no echo of the
// keys typed, no discarding of unread output on Ctrl-C or Ctrl-Z, and no
// output processing (where the kernel can drop a CR LF that races with
// Ctrl-S). Ctrl-S and Ctrl-Q stop and start output, as by default.
void quiet_keys(termios& modes)
{
    modes.c_lflag &= ~tcflag_t{ECHO};
    modes.c_lflag |= NOFLSH;
    modes.c_oflag &= ~tcflag_t{OPOST};
    modes.c_iflag |= IXON;
}

// The program as a shell's foreground job on a terminal that the test reads
// and types into, its modes set first.
struct OnATerminal {
    explicit OnATerminal(Modes set_modes)
    {
        termios modes = term.modes();
        set_modes(modes);
        term.set_modes(modes);
        found = term.modes();
        size = term.size();
        const bool crlf = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
        newline = crlf ? "\r\n" : "\n";
        Launch launch;
        launch.terminal = &term;
        launch.err = err.get();
        child = std::make_unique<Child>(launch);
    }

    [[nodiscard]] std::size_t pass_size() const { return pass_text(newline).size(); }

    // Reads until n more bytes have arrived, or time runs out; whether they
    // have.
    bool read_more(std::size_t n)
    {
        const std::size_t until = seen.size() + n;
        return eventually([&] {
            seen += term.read(100ms);
            return seen.size() >= until;
        });
    }

    // Whether the terminal's modes and size are as they were before the
    // program started, and, while it runs, it is the terminal's foreground
    // job as its shell made it.
    testing::AssertionResult as_found(bool running)
    {
        const termios now = term.modes();
        if (now.c_iflag != found.c_iflag || now.c_oflag != found.c_oflag ||
            now.c_cflag != found.c_cflag || now.c_lflag != found.c_lflag ||
            std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) != 0 ||
            cfgetispeed(&now) != cfgetispeed(&found) || cfgetospeed(&now) != cfgetospeed(&found)) {
            return testing::AssertionFailure()
                   << "the terminal's modes changed: lflag " << std::hex << found.c_lflag << " to "
                   << now.c_lflag << ", iflag " << found.c_iflag << " to " << now.c_iflag
                   << ", oflag " << found.c_oflag << " to " << now.c_oflag;
        }
        const winsize now_size = term.size();
        if (now_size.ws_row != size.ws_row || now_size.ws_col != size.ws_col) {
            return testing::AssertionFailure() << "the terminal's size changed";
        }
        if (running && term.foreground() != child->pid()) {
            return testing::AssertionFailure() << "the foreground group is " << term.foreground()
                                               << ", not the job's " << child->pid();
        }
        return testing::AssertionSuccess();
    }

    // Whether it still runs and writes to the terminal.
    testing::AssertionResult still_writing()
    {
        return test::still_writing(*child, [&] {
            seen += term.read(10ms);
            return seen.size();
        });
    }

    // Keeps reading while the program runs for a while.
    void run_for(std::chrono::milliseconds time)
    {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            seen += term.read(1ms);
        }
    }

    Terminal term;
    termios found{};  // its modes and size before the program starts
    winsize size{};
    Fd err = temp_file();
    std::string newline;
    std::string seen;  // all that the terminal has shown
    std::unique_ptr<Child> child;
};

struct TerminalModes {
    const char* name;
    Modes modes;
};

void PrintTo(const TerminalModes& modes, std::ostream* out)
{
    *out << modes.name;
}

class OnTerminal : public testing::TestWithParam<TerminalModes> {};

// With output processing off the terminal shows the program's own bytes; by
// default it turns each newline into CR LF, as a person sees it.
TEST_P(OnTerminal, ShowsWholePassesFromTheFirstByte)
{
    OnATerminal run(GetParam().modes);
    run.read_more(run.pass_size());
    EXPECT_TRUE(whole_passes(run.seen.substr(0, run.pass_size()), run.newline));
    run.read_more(3000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

// Resized, as a person drags its window, the kernel sends it SIGWINCH: it
// goes on, losing and doubling nothing.
TEST(ResizedTerminal, GoesOnWithNothingLostOrDoubled)
{
    OnATerminal run(quiet_keys);
    run.read_more(10 * run.pass_size());
    for (unsigned short round = 0; round < 20; ++round) {
        run.term.set_size(static_cast<unsigned short>(24 + round),
                          static_cast<unsigned short>(80 - round));
        ASSERT_TRUE(run.read_more(100 * run.pass_size())) << "it stopped writing";
    }
    run.size = run.term.size();
    EXPECT_GE(run.seen.size(), 2010 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

// Paused at any moment and resumed, the program loses and doubles nothing.
// What the terminal holds at a pause need not be whole passes: the C library
// writes to a terminal line-buffered (line by line at first, then the block
// and the newline of std::endl, a write each), and when the terminal is full
// the kernel hands over part of a write that a stop interrupts; the rest
// follows on resuming.
TEST_P(OnTerminal, LosesAndDoublesNothingWhenPausedAtAnyMoment)
{
    OnATerminal run(GetParam().modes);
    run.read_more(1);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        run.run_for(std::chrono::milliseconds(1 + round % 7));
        run.child->signal(SIGSTOP);
        ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
        run.seen += run.term.drain();
        ASSERT_TRUE(only_passes(run.seen, true, run.newline));
        run.child->signal(SIGCONT);
    }
    run.read_more(1000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
}

INSTANTIATE_TEST_SUITE_P(, OnTerminal,
                         testing::Values(TerminalModes{"no_output_processing",
                                                       no_output_processing},
                                         TerminalModes{"default_modes", default_modes}),
                         by_name);

// --- Keys and hang-ups on a terminal ------------------------------------------

// Waits until the program has been in `state` for several samples in a row
// with nothing arriving on the terminal meanwhile.
testing::AssertionResult settles(OnATerminal& run, char state)
{
    int calm = 0;
    const bool settled = eventually([&] {
        std::this_thread::sleep_for(10ms);
        const std::string more = run.term.drain();
        run.seen += more;
        const bool quiet = more.empty();
        calm = quiet && process_state(run.child->pid()) == state ? calm + 1 : 0;
        return calm == 5;
    });
    if (settled) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "never in state " << state << " with output at rest, last "
           << process_state(run.child->pid());
}

struct Pause {
    const char* name;
    const char* keys;    // typed to pause it
    char state;          // it is then T: stopped, or S: waiting inside its write
    const char* resume;  // typed to resume it; none: SIGCONT, as `fg` sends
};

void PrintTo(const Pause& pause, std::ostream* out)
{
    *out << pause.name;
}

class PausedOnTerminal : public testing::TestWithParam<Pause> {};

TEST_P(PausedOnTerminal, StaysPausedThenGoesOnWithNothingLostOrDoubled)
{
    const Pause& pause = GetParam();
    OnATerminal run(quiet_keys);
    run.read_more(10 * run.pass_size());
    run.term.type(pause.keys);
    if (pause.state == 'T') {
        ASSERT_EQ(run.child->stopped_by(), SIGTSTP);
    }
    ASSERT_TRUE(settles(run, pause.state));
    run.seen += run.term.drain();
    const std::size_t paused_at = run.seen.size();
    for (int sample = 0; sample < 10; ++sample) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(process_state(run.child->pid()), pause.state) << "sample " << sample;
    }
    run.seen += run.term.drain();
    EXPECT_EQ(run.seen.size(), paused_at) << "output went on while paused";

    if (pause.resume != nullptr) {
        run.term.type(pause.resume);
    } else {
        run.child->signal(SIGCONT);
    }
    run.read_more(1000 * run.pass_size());
    EXPECT_GE(run.seen.size(), paused_at + 1000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

INSTANTIATE_TEST_SUITE_P(, PausedOnTerminal,
                         testing::Values(Pause{"ctrl_z", "\x1a", 'T', nullptr},
                                         Pause{"ctrl_s", "\x13", 'S', "\x11"}),
                         by_name);

struct TerminalEnding {
    const char* name;
    // Before it is ended: stopped by SIGSTOP, or stopped by Ctrl-Z and
    // then resumed by SIGCONT, as `fg` does.
    enum { running, stopped, suspended_and_resumed } first;
    const char* keys;  // typed to end it; none: the terminal hangs up
    Exit how;
    // Hung up while it runs, its next write can fail before the SIGHUP comes:
    // it then names the failure (which a person's terminal no longer shows)
    // and ends by the SIGHUP or with status 1, whichever comes first.
    bool write_may_fail_first = false;
};

void PrintTo(const TerminalEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedOnTerminal : public testing::TestWithParam<TerminalEnding> {};

TEST_P(EndedOnTerminal, EndsPromptlyWithNoClosingText)
{
    const TerminalEnding& ending = GetParam();
    OnATerminal run(quiet_keys);
    run.read_more(10 * run.pass_size());
    ASSERT_TRUE(run.still_writing());
    if (ending.first == TerminalEnding::stopped) {
        run.child->signal(SIGSTOP);
        ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
    } else if (ending.first == TerminalEnding::suspended_and_resumed) {
        run.term.type("\x1a");
        ASSERT_EQ(run.child->stopped_by(), SIGTSTP);
        EXPECT_TRUE(run.as_found(true));
        run.child->signal(SIGCONT);
        ASSERT_TRUE(run.still_writing());
    }
    EXPECT_TRUE(run.as_found(true));
    if (ending.keys != nullptr) {
        run.term.type(ending.keys);
    } else {
        run.term.hang_up();
    }
    const std::optional<Exit> how = run.child->wait();
    const std::string err = said(run.err.get());
    if (ending.write_may_fail_first && !err.empty()) {
        EXPECT_EQ(err, failure_line("Input/output error"));
        EXPECT_TRUE(how == ending.how || how == exited(1)) << testing::PrintToString(how);
    } else {
        EXPECT_EQ(how, ending.how);
        EXPECT_EQ(err, "");
    }
    if (ending.keys != nullptr) {
        // The terminal outlives it: the person is left with it as it was.
        run.seen += run.term.drain();
        EXPECT_TRUE(only_passes(run.seen, true, run.newline));
        EXPECT_TRUE(run.as_found(false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , EndedOnTerminal,
    testing::Values(TerminalEnding{"ctrl_c", TerminalEnding::running, "\x03", killed_by(SIGINT)},
                    TerminalEnding{"ctrl_backslash", TerminalEnding::running, "\x1c",
                                   killed_by(SIGQUIT)},
                    TerminalEnding{"ctrl_z_fg_ctrl_c", TerminalEnding::suspended_and_resumed,
                                   "\x03", killed_by(SIGINT)},
                    TerminalEnding{"hang_up_while_running", TerminalEnding::running, nullptr,
                                   killed_by(SIGHUP), true},
                    TerminalEnding{"hang_up_while_stopped", TerminalEnding::stopped, nullptr,
                                   killed_by(SIGHUP)}),
    by_name);

}  // namespace
}  // namespace test
