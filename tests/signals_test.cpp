// The program ended by signals from outside, and going on through those
// whose default is to be ignored or to continue.

#include "expect.hpp"
#include "piped.hpp"
#include "proc.hpp"
#include "skips.hpp"
#include "terminal.hpp"
#include "waiting.hpp"

#include <fcntl.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- Ended from outside ----------------------------------------------------

struct Ending {
    const char* name;
    int sig;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedWhileWriting : public testing::TestWithParam<Ending> {};

// Writing into a file, as fast as it goes.
TEST_P(EndedWhileWriting, EndsBySignalWithNoClosingText)
{
    const Ending& ending = GetParam();
    Fd file = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.out = file.get();
    launch.err = err.get();
    Child child(launch);
    ASSERT_TRUE(still_writing(child, [&] { return file_size(file.get()); }));
    child.signal(ending.sig);
    EXPECT_EQ(child.wait(), killed_by(ending.sig));
    EXPECT_EQ(standard_error(err.get()), "");
    // A signal may land inside a write; what is there is still only passes.
    EXPECT_TRUE(only_passes(read_all(file.get()), true));
}

// Every signal whose default is to end a process that a person or another
// program sends it; SIGQUIT's default also leaves a core file, where the
// system keeps them.
INSTANTIATE_TEST_SUITE_P(, EndedWhileWriting,
                         testing::Values(Ending{"interrupt", SIGINT}, Ending{"terminate", SIGTERM},
                                         Ending{"quit", SIGQUIT}, Ending{"hang_up", SIGHUP},
                                         Ending{"alarm", SIGALRM}, Ending{"user1", SIGUSR1},
                                         Ending{"user2", SIGUSR2}, Ending{"kill", SIGKILL}),
                         by_name);

class EndedWhileBlocked : public testing::TestWithParam<Ending> {};

// Waiting inside a write to a full pipe that nobody reads.
TEST_P(EndedWhileBlocked, EndsBySignalWithNoClosingText)
{
    const Ending& ending = GetParam();
    Channel pipe = make_pipe();
    Fd err = temp_file();
    Launch launch;
    launch.out = pipe.write.get();
    launch.err = err.get();
    Child child(launch);
    pipe.write.reset();
    // Full, a pipe holds less than its size: each page of it takes only
    // whole writes.
    const auto size = static_cast<std::size_t>(fcntl(pipe.read.get(), F_GETPIPE_SZ));
    ASSERT_TRUE(while_running(child, [&] {
        return bytes_waiting(pipe.read.get()) > size / 2 && process_state(child.pid()) == 'S';
    }));
    child.signal(ending.sig);
    EXPECT_EQ(child.wait(), killed_by(ending.sig));
    EXPECT_EQ(standard_error(err.get()), "");
    EXPECT_TRUE(whole_passes(read_waiting(pipe.read.get())));
}

INSTANTIATE_TEST_SUITE_P(, EndedWhileBlocked,
                         testing::Values(Ending{"interrupt", SIGINT}, Ending{"terminate", SIGTERM},
                                         Ending{"quit", SIGQUIT}),
                         by_name);

// --- Signals it goes on through --------------------------------------------

struct Ignored {
    const char* name;
    int sig;
};

void PrintTo(const Ignored& ignored, std::ostream* out)
{
    *out << ignored.name;
}

class GoesOnThrough : public testing::TestWithParam<Ignored> {};

// The signals whose default is to be ignored, and SIGCONT without a stop:
// sent over and over while it writes, they change nothing of what it writes.
TEST_P(GoesOnThrough, SignalsWhoseDefaultIsNotToEndIt)
{
    Piped run;
    std::string seen = run.read(target().pass().size());
    for (int round = 0; round < 50; ++round) {
        run.child->signal(GetParam().sig);
        seen += run.read(100 * target().pass().size());
    }
    EXPECT_TRUE(whole_passes(seen));
    EXPECT_EQ(seen.size(), 5001 * target().pass().size());
    EXPECT_TRUE(still_writing(run));
    EXPECT_EQ(standard_error(run.err.get()), "");
}

INSTANTIATE_TEST_SUITE_P(, GoesOnThrough,
                         testing::Values(Ignored{"child", SIGCHLD}, Ignored{"urgent", SIGURG},
                                         Ignored{"window_changed", SIGWINCH},
                                         Ignored{"continue", SIGCONT}),
                         by_name);

}  // namespace
}  // namespace test
