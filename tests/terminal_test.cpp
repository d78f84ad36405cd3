// The program as a shell's foreground job on a POSIX terminal: what the
// terminal shows, and the keys and hang-ups that pause or end it.

#include "descriptors.hpp"
#include "expect.hpp"
#include "job_on_terminal.hpp"
#include "proc.hpp"
#include "waiting.hpp"

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace test {
namespace {

struct TerminalModes : Named {
    Modes modes;
};

class OnTerminal : public testing::TestWithParam<TerminalModes> {};

// With output processing off the terminal shows the program's own bytes; by
// default it turns each newline into CR LF, as a person sees it.
TEST_P(OnTerminal, ShowsWholePassesFromTheFirstByte)
{
    JobOnTerminal run(GetParam().modes);
    ASSERT_TRUE(run.read_more(run.pass_size()));
    ASSERT_TRUE(whole_passes(run.seen().substr(0, run.pass_size()), run.newline()));
    EXPECT_TRUE(run.read_more(3000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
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
        run.child().signal(SIGSTOP);
        ASSERT_EQ(run.child().stopped_by(), SIGSTOP);
        run.drain();
        ASSERT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
        run.child().signal(SIGCONT);
    }
    EXPECT_TRUE(run.read_more(1000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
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
        run.resize(static_cast<unsigned short>(24 + round),
                   static_cast<unsigned short>(80 - round));
        ASSERT_TRUE(run.read_more(100 * run.pass_size())) << "round " << round;
    }
    EXPECT_GE(run.seen().size(), 2010 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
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
        const std::string more = run.drain();
        const bool quiet = more.empty();
        calm = quiet && process_state(run.child().pid()) == state ? calm + 1 : 0;
        return calm == 5 || run.child().wait(0ms);
    });
    if (settled && calm == 5) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "never in state " << state << " with output at rest, last "
           << process_state(run.child().pid());
}

// What is typed to pause it, with the state it is then in and how the test
// sees it get there; and how it is resumed.
struct Pause : Named {
    testing::AssertionResult (*pause)(JobOnTerminal& run);
    void (*resume)(JobOnTerminal& run);
};

// Whether the job stops by `sig` next.
testing::AssertionResult stops_by(JobOnTerminal& run, int sig)
{
    const std::optional<int> stop = run.child().stopped_by();
    if (stop == sig) {
        return testing::AssertionSuccess();
    }
    if (!stop) {
        return testing::AssertionFailure() << "it did not stop by " << strsignal(sig);
    }
    return testing::AssertionFailure()
           << "it stopped by " << strsignal(*stop) << ", not by " << strsignal(sig);
}

// Ctrl-Z stops the job (state T); `fg` resumes it with SIGCONT.
testing::AssertionResult ctrl_z(JobOnTerminal& run)
{
    run.type("\x1a");
    testing::AssertionResult stopped = stops_by(run, SIGTSTP);
    return stopped ? settles(run, 'T') : stopped;
}
void fg(JobOnTerminal& run)
{
    run.child().signal(SIGCONT);
}
// Ctrl-S stops the terminal's output: the job waits inside its write
// (state S) until Ctrl-Q.
testing::AssertionResult ctrl_s(JobOnTerminal& run)
{
    run.type("\x13");
    return settles(run, 'S');
}
void ctrl_q(JobOnTerminal& run)
{
    run.type("\x11");
}

class PausedOnTerminal : public testing::TestWithParam<Pause> {};

TEST_P(PausedOnTerminal, StaysPausedThenGoesOnWithNothingLostOrDoubled)
{
    const Pause& pause = GetParam();
    JobOnTerminal run(quiet_keys);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    ASSERT_TRUE(pause.pause(run));
    run.drain();
    const std::size_t paused_at = run.seen().size();
    const char state = process_state(run.child().pid());
    for (int sample = 0; sample < 10; ++sample) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(process_state(run.child().pid()), state) << "sample " << sample;
    }
    run.drain();
    EXPECT_EQ(run.seen().size(), paused_at) << "output went on while paused";

    pause.resume(run);
    EXPECT_TRUE(run.read_more(1000 * run.pass_size()));
    EXPECT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.as_found(true));
}

INSTANTIATE_TEST_SUITE_P(, PausedOnTerminal,
                         testing::Values(Pause{"ctrl_z_then_fg", ctrl_z, fg},
                                         Pause{"ctrl_s_then_ctrl_q", ctrl_s, ctrl_q}),
                         by_name);

// What is done to the job before it is ended.
using Before = testing::AssertionResult (*)(JobOnTerminal& run);
testing::AssertionResult nothing(JobOnTerminal& /*run*/)
{
    return testing::AssertionSuccess();
}
// Stopped by Ctrl-Z, then resumed by SIGCONT, as `fg` does.
testing::AssertionResult suspend_and_resume(JobOnTerminal& run)
{
    run.type("\x1a");
    testing::AssertionResult fine = stops_by(run, SIGTSTP);
    if (fine) {
        fine = run.as_found(true);
    }
    run.child().signal(SIGCONT);
    return fine ? run.still_writing() : fine;
}
testing::AssertionResult stop(JobOnTerminal& run)
{
    run.child().signal(SIGSTOP);
    return stops_by(run, SIGSTOP);
}

struct KeyEnding : Named {
    Before first;
    const char* keys;
    Exit how;
};

class EndedOnTerminal : public testing::TestWithParam<KeyEnding> {};

// The terminal outlives it: the person is left with passes and nothing
// after them, and the terminal as it was.
TEST_P(EndedOnTerminal, ByKeysWithNoClosingText)
{
    const KeyEnding& ending = GetParam();
    JobOnTerminal run(quiet_keys);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    ASSERT_TRUE(run.still_writing());
    ASSERT_TRUE(ending.first(run));
    EXPECT_TRUE(run.as_found(true));
    run.type(ending.keys);
    const std::optional<Exit> how = run.wait();
    ASSERT_EQ(how, ending.how) << (how ? "" : "its threads: " + threads_of(run.child().pid()));
    run.drain();
    EXPECT_TRUE(
        only_passes(without_emulators_line(run.seen()), LastPass::may_be_cut, run.newline()));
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

struct HangUp : Named {
    Before first;
    std::vector<Outcome> outcomes;  // any one of them
};

class HungUpTerminal : public testing::TestWithParam<HangUp> {};

// Standard error in a file, where the test can read what it says once the
// terminal has gone.
TEST_P(HungUpTerminal, EndsItBySighup)
{
    const HangUp& hang_up = GetParam();
    Launch launch;
    launch.err = run_file;
    JobOnTerminal run(quiet_keys, launch);
    ASSERT_TRUE(run.read_more(10 * run.pass_size()));
    ASSERT_TRUE(only_passes(run.seen(), LastPass::may_be_cut, run.newline()));
    ASSERT_TRUE(run.still_writing());
    ASSERT_TRUE(hang_up.first(run));
    run.hang_up();
    const std::optional<Exit> how = run.child().wait();
    ASSERT_TRUE(how.has_value()) << "still running";
    const std::string said = run.run().standard_error();
    const Outcome outcome{*how, !said.empty()};
    EXPECT_NE(std::find(hang_up.outcomes.begin(), hang_up.outcomes.end(), outcome),
              hang_up.outcomes.end())
        << testing::PrintToString(outcome);
    if (outcome.failure_line) {
        EXPECT_TRUE(run.run().said(failure_line("Input/output error")));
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
    ASSERT_TRUE(test::still_writing(run.child(), drain));
    ASSERT_TRUE(only_passes(text, LastPass::may_be_cut));
    run.type("\x03");
    ASSERT_EQ(run.child().wait(), killed_by(SIGINT));
    // Every writer into the pipe has gone with the job.
    EXPECT_TRUE(eventually([&] {
        drain();
        pollfd p{pipe.read.get(), POLLIN, 0};
        return poll(&p, 1, 10) == 1 && (p.revents & POLLHUP) != 0 &&
               bytes_waiting(pipe.read.get()) == 0;
    })) << "something still writes into the pipe after "
        << read << " bytes";
    run.drain();
    EXPECT_TRUE(same_text(run.seen(), "")) << "it wrote to the terminal";
    EXPECT_TRUE(run.as_found(false));
}

// `status-feed &` at a terminal set `stty tostop`: the background job
// that writes to it is stopped by SIGTTOU before any of its output shows.
TEST(InTheBackground, WithTostopItStopsBeforeWriting)
{
    JobOnTerminal run(stop_background_writers, Launch{}, true);
    ASSERT_TRUE(stops_by(run, SIGTTOU));
    run.drain();
    EXPECT_TRUE(same_text(run.seen(), "")) << "it wrote to the terminal from the background";
}

}  // namespace
}  // namespace test
