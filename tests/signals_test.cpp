// The program ended by signals from outside, and going on through those
// whose default is to be ignored or to continue.

#include "expect.hpp"
#include "proc.hpp"
#include "running.hpp"
#include "signal_rows.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "waiting.hpp"

#include <fcntl.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- Ended from outside ----------------------------------------------------

class EndedWhileWriting : public testing::TestWithParam<SignalRow> {};

// Writing into a file, as fast as it goes.
TEST_P(EndedWhileWriting, EndsBySignalWithNoClosingText)
{
    const int sig = GetParam().sig;
    const Fd file = temp_file();
    Running run(output_on(file.get()));
    ASSERT_TRUE(still_writing(run.child(), [&] { return file_size(file.get()); }));
    run.child().signal(sig);
    ASSERT_EQ(run.wait(), killed_by(sig));
    EXPECT_TRUE(run.said_nothing());
    // A signal may land inside a write; what is there is still only passes.
    EXPECT_TRUE(only_passes(read_all(file.get()), LastPass::may_be_cut));
}

// Every signal whose default is to end a process that a person or another
// program sends it; SIGQUIT's default also leaves a core file, where the
// system keeps them.
INSTANTIATE_TEST_SUITE_P(, EndedWhileWriting,
                         testing::Values(SignalRow{"interrupt", SIGINT},
                                         SignalRow{"terminate", SIGTERM},
                                         SignalRow{"quit", SIGQUIT}, SignalRow{"hang_up", SIGHUP},
                                         SignalRow{"alarm", SIGALRM}, SignalRow{"user1", SIGUSR1},
                                         SignalRow{"user2", SIGUSR2}, SignalRow{"kill", SIGKILL}),
                         by_name);

class EndedWhileBlocked : public testing::TestWithParam<SignalRow> {};

// Waiting inside a write to a full pipe that nobody reads.
TEST_P(EndedWhileBlocked, EndsBySignalWithNoClosingText)
{
    const int sig = GetParam().sig;
    Running run(pipe_sink());
    Child& child = run.child();
    const int reader = run.sink().reader();
    // Full, a pipe holds less than its size: each page of it takes only
    // whole writes.
    const auto size = static_cast<std::size_t>(fcntl(reader, F_GETPIPE_SZ));
    ASSERT_TRUE(while_running(child, [&] {
        return bytes_waiting(reader) > size / 2 && process_state(child.pid()) == 'S';
    }));
    child.signal(sig);
    ASSERT_EQ(run.wait(), killed_by(sig));
    EXPECT_TRUE(run.said_nothing());
    EXPECT_TRUE(whole_passes(read_waiting(reader)));
}

INSTANTIATE_TEST_SUITE_P(, EndedWhileBlocked,
                         testing::Values(SignalRow{"interrupt", SIGINT},
                                         SignalRow{"terminate", SIGTERM},
                                         SignalRow{"quit", SIGQUIT}),
                         by_name);

// --- Signals it goes on through --------------------------------------------

class GoesOnThrough : public testing::TestWithParam<SignalRow> {};

// The signals whose default is to be ignored, and SIGCONT without a stop.
TEST_P(GoesOnThrough, SignalsWhoseDefaultIsNotToEndIt)
{
    Running run(pipe_sink());
    ASSERT_TRUE(goes_on_through(run, GetParam().sig));
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.said_nothing());
}

INSTANTIATE_TEST_SUITE_P(, GoesOnThrough,
                         testing::Values(SignalRow{"child", SIGCHLD}, SignalRow{"urgent", SIGURG},
                                         SignalRow{"window_changed", SIGWINCH},
                                         SignalRow{"continue", SIGCONT}),
                         by_name);

// What a shell has its job ignore, the program leaves ignored: a shell
// without job control starts `status-feed &` with SIGINT and SIGQUIT
// ignored, so that a Ctrl-C meant for the shell's foreground leaves it be;
// `nohup` ignores SIGHUP.
struct IgnoredRow : Named {
    std::vector<int> ignored;
};

class IgnoredAtStart
    : public SkipsWithout<why_no_ignored_signals, testing::TestWithParam<IgnoredRow>> {};

TEST_P(IgnoredAtStart, StaysIgnored)
{
    Launch launch;
    launch.ignored = GetParam().ignored;
    Running run(pipe_sink(), launch);
    for (const int sig : GetParam().ignored) {
        ASSERT_TRUE(goes_on_through(run, sig)) << strsignal(sig);
    }
    EXPECT_TRUE(run.still_writing());
    EXPECT_TRUE(run.said_nothing());
}

INSTANTIATE_TEST_SUITE_P(, IgnoredAtStart,
                         testing::Values(IgnoredRow{"background_job", {SIGINT, SIGQUIT}},
                                         IgnoredRow{"nohup", {SIGHUP}}),
                         by_name);

}  // namespace
}  // namespace test
