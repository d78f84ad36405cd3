// The program as a shell's foreground job on a POSIX terminal: what the
// terminal shows, and the keys and hang-ups that pause or end it.

#include "terminal.hpp"
#include "descriptors.hpp"
#include "expect.hpp"
#include "proc.hpp"
#include "waiting.hpp"

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
// and types into, its modes set first. Its standard streams are on the
// terminal, as a shell gives them, unless `launch` gives them elsewhere.
struct JobOnTerminal {
    explicit JobOnTerminal(Modes set_modes, Launch launch = {})
    {
        termios modes = term.modes();
        set_modes(modes);
        term.set_modes(modes);
        found = term.modes();
        size = term.size();
        const bool crlf = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
        newline = crlf ? "\r\n" : "\n";
        launch.terminal = &term;
        child = std::make_unique<Child>(launch);
    }

    [[nodiscard]] std::size_t pass_size() const { return pass_text(newline).size(); }

    // Reads until n more bytes have arrived; fails if the program ends or
    // stalls first, or time runs out.
    testing::AssertionResult read_more(std::size_t n)
    {
        const std::size_t until = seen.size() + n;
        return while_running(*child,
                             [&] {
                                 seen += term.read(100ms);
                                 return seen.size() >= until;
                             })
               << " after " << seen.size() << " bytes";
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
    JobOnTerminal run(GetParam().modes);
    ASSERT_TRUE(run.read_more(run.pass_size()));
    EXPECT_TRUE(whole_passes(run.seen.substr(0, run.pass_size()), run.newline));
    EXPECT_TRUE(run.read_more(3000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

// Paused at any moment and resumed, the program loses and doubles nothing.
// What the terminal holds at a pause need not be whole passes: the C library
// writes to a terminal line-buffered, and when the terminal is full the
// kernel hands over part of a write that a stop interrupts; the rest
// follows on resuming.
TEST_P(OnTerminal, LosesAndDoublesNothingWhenPausedAtAnyMoment)
{
    JobOnTerminal run(GetParam().modes);
    ASSERT_TRUE(run.read_more(1));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        run.run_for(std::chrono::milliseconds(1 + round % 7));
        run.child->signal(SIGSTOP);
        ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
        run.seen += run.term.drain();
        ASSERT_TRUE(only_passes(run.seen, true, run.newline));
        run.child->signal(SIGCONT);
    }
    EXPECT_TRUE(run.read_more(1000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
}

INSTANTIATE_TEST_SUITE_P(, OnTerminal,
                         testing::Values(TerminalModes{"no_output_processing",
                                                       no_output_processing},
                                         TerminalModes{"default_modes", default_modes}),
                         by_name);

// Resized, as a person drags its window, the kernel sends it SIGWINCH: it
// goes on, losing and doubling nothing.
TEST(ResizedTerminal, GoesOnWithNothingLostOrDoubled)
{
    JobOnTerminal run(quiet_keys);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    for (unsigned short round = 0; round < 20; ++round) {
        run.term.set_size(static_cast<unsigned short>(24 + round),
                          static_cast<unsigned short>(80 - round));
        ASSERT_TRUE(run.read_more(100 * run.pass_size())) << "round " << round;
    }
    run.size = run.term.size();
    EXPECT_GE(run.seen.size(), 2010 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

// --- Keys and hang-ups on a terminal ------------------------------------------

// Waits until the program has been in `state` for several samples in a row
// with nothing arriving on the terminal meanwhile.
testing::AssertionResult settles(JobOnTerminal& run, char state)
{
    int calm = 0;
    const bool settled = eventually([&] {
        std::this_thread::sleep_for(10ms);
        const std::string more = run.term.drain();
        run.seen += more;
        const bool quiet = more.empty();
        calm = quiet && process_state(run.child->pid()) == state ? calm + 1 : 0;
        return calm == 5 || run.child->wait(0ms);
    });
    if (settled && calm == 5) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "never in state " << state << " with output at rest, last "
           << process_state(run.child->pid());
}

// What is typed to pause it, with the state it is then in and how the test
// sees it get there; and how it is resumed.
struct Pause {
    const char* name;
    void (*pause)(JobOnTerminal& run);
    void (*resume)(JobOnTerminal& run);
};

void PrintTo(const Pause& pause, std::ostream* out)
{
    *out << pause.name;
}

// Ctrl-Z stops the job (state T); `fg` resumes it with SIGCONT.
void ctrl_z(JobOnTerminal& run)
{
    run.term.type("\x1a");
    ASSERT_EQ(run.child->stopped_by(), SIGTSTP);
    ASSERT_TRUE(settles(run, 'T'));
}
void fg(JobOnTerminal& run)
{
    run.child->signal(SIGCONT);
}
// Ctrl-S stops the terminal's output: the job waits inside its write
// (state S) until Ctrl-Q.
void ctrl_s(JobOnTerminal& run)
{
    run.term.type("\x13");
    ASSERT_TRUE(settles(run, 'S'));
}
void ctrl_q(JobOnTerminal& run)
{
    run.term.type("\x11");
}

class PausedOnTerminal : public testing::TestWithParam<Pause> {};

TEST_P(PausedOnTerminal, StaysPausedThenGoesOnWithNothingLostOrDoubled)
{
    const Pause& pause = GetParam();
    JobOnTerminal run(quiet_keys);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    pause.pause(run);
    if (HasFatalFailure()) {
        return;
    }
    run.seen += run.term.drain();
    const std::size_t paused_at = run.seen.size();
    const char state = process_state(run.child->pid());
    for (int sample = 0; sample < 10; ++sample) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(process_state(run.child->pid()), state) << "sample " << sample;
    }
    run.seen += run.term.drain();
    EXPECT_EQ(run.seen.size(), paused_at) << "output went on while paused";

    pause.resume(run);
    EXPECT_TRUE(run.read_more(1000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

INSTANTIATE_TEST_SUITE_P(, PausedOnTerminal,
                         testing::Values(Pause{"ctrl_z_then_fg", ctrl_z, fg},
                                         Pause{"ctrl_s_then_ctrl_q", ctrl_s, ctrl_q}),
                         by_name);

// What is done to the job before it is ended.
void nothing(JobOnTerminal& /*run*/) {}
// Stopped by Ctrl-Z, then resumed by SIGCONT, as `fg` does.
void suspend_and_resume(JobOnTerminal& run)
{
    run.term.type("\x1a");
    ASSERT_EQ(run.child->stopped_by(), SIGTSTP);
    EXPECT_TRUE(run.as_found(true));
    run.child->signal(SIGCONT);
    ASSERT_TRUE(run.still_writing());
}
void stop(JobOnTerminal& run)
{
    run.child->signal(SIGSTOP);
    ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
}

struct KeyEnding {
    const char* name;
    void (*first)(JobOnTerminal& run);
    const char* keys;
    Exit how;
};

void PrintTo(const KeyEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedOnTerminal : public testing::TestWithParam<KeyEnding> {};

// The terminal outlives it: the person is left with passes and nothing
// after them, and the terminal as it was.
TEST_P(EndedOnTerminal, ByKeysWithNoClosingText)
{
    const KeyEnding& ending = GetParam();
    JobOnTerminal run(quiet_keys);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    ASSERT_TRUE(run.still_writing());
    ending.first(run);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(run.as_found(true));
    run.term.type(ending.keys);
    EXPECT_EQ(run.child->wait(), ending.how);
    run.seen += run.term.drain();
    EXPECT_TRUE(only_passes(without_emulators_line(run.seen), true, run.newline));
    EXPECT_TRUE(run.as_found(false));
}

INSTANTIATE_TEST_SUITE_P(
    , EndedOnTerminal,
    testing::Values(KeyEnding{"ctrl_c", nothing, "\x03", killed_by(SIGINT)},
                    KeyEnding{"ctrl_backslash", nothing, "\x1c", killed_by(SIGQUIT)},
                    KeyEnding{"ctrl_z_fg_ctrl_c", suspend_and_resume, "\x03", killed_by(SIGINT)}),
    by_name);

// How a job ends when its terminal hangs up: how, and whether the failure
// line came first.
struct Outcome {
    Exit how;
    bool failure_line;
    bool operator==(const Outcome& other) const
    {
        return how == other.how && failure_line == other.failure_line;
    }
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    PrintTo(outcome.how, out);
    *out << (outcome.failure_line ? " after the failure line" : ", nothing said");
}

struct HangUp {
    const char* name;
    void (*first)(JobOnTerminal& run);
    std::vector<Outcome> outcomes;  // any one of them
};

void PrintTo(const HangUp& hang_up, std::ostream* out)
{
    *out << hang_up.name;
}

class HungUpTerminal : public testing::TestWithParam<HangUp> {};

// Standard error in a file, where the test can read what it says once the
// terminal has gone.
TEST_P(HungUpTerminal, EndsItBySighup)
{
    const HangUp& hang_up = GetParam();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    JobOnTerminal run(quiet_keys, launch);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    ASSERT_TRUE(run.still_writing());
    hang_up.first(run);
    if (HasFatalFailure()) {
        return;
    }
    run.term.hang_up();
    const std::optional<Exit> how = run.child->wait();
    ASSERT_TRUE(how.has_value()) << "still running";
    const std::string said = standard_error(err.get());
    const Outcome outcome{*how, !said.empty()};
    EXPECT_NE(std::find(hang_up.outcomes.begin(), hang_up.outcomes.end(), outcome),
              hang_up.outcomes.end())
        << testing::PrintToString(outcome);
    if (outcome.failure_line) {
        EXPECT_EQ(said, failure_line("Input/output error"));
    }
}

// Hung up while it runs, its next write can meet the closed terminal
// before the SIGHUP comes: it then names the failure (which a person's
// terminal no longer shows) and ends with status 1, or by the SIGHUP that
// arrives meanwhile.
INSTANTIATE_TEST_SUITE_P(, HungUpTerminal,
                         testing::Values(HangUp{"while_running",
                                                nothing,
                                                {{killed_by(SIGHUP), false},
                                                 {exited(1), true},
                                                 {killed_by(SIGHUP), true}}},
                                         HangUp{
                                             "while_stopped", stop, {{killed_by(SIGHUP), false}}}),
                         by_name);

// `status-feed | grep x` in a script run at a terminal: Ctrl-C ends the
// whole job, the program with it, though its output is not the terminal
// and it is one of the job's processes, not its leader (the script is).
TEST(InAPipeline, CtrlCEndsItWithItsJob)
{
    Channel pipe = make_pipe();
    Launch launch;
    launch.wrapper = {"/bin/sh", "-c", R"("$0" "$@"; exit $?)"};
    launch.out = pipe.write.get();
    JobOnTerminal run(quiet_keys, launch);
    pipe.write.reset();
    std::size_t read = 0;
    std::string text;
    const auto drain = [&] {
        const std::string more = read_waiting(pipe.read.get());
        if (text.size() < (std::size_t{1} << 16)) {
            text += more;
        }
        return read += more.size();
    };
    ASSERT_TRUE(test::still_writing(*run.child, drain));
    EXPECT_TRUE(only_passes(text, true));
    run.term.type("\x03");
    EXPECT_EQ(run.child->wait(), killed_by(SIGINT));
    // Every writer into the pipe has gone with the job.
    EXPECT_TRUE(eventually([&] {
        drain();
        pollfd p{pipe.read.get(), POLLIN, 0};
        return poll(&p, 1, 10) == 1 && (p.revents & POLLHUP) != 0 &&
               bytes_waiting(pipe.read.get()) == 0;
    })) << "something still writes into the pipe after "
        << read << " bytes";
    run.seen += run.term.drain();
    EXPECT_TRUE(same_text(run.seen, "")) << "it wrote to the terminal";
    EXPECT_TRUE(run.as_found(false));
}

}  // namespace
}  // namespace test
