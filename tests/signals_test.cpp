// The program ended by signals from outside, and going on through those
// whose default is to be ignored or to continue.

#include "checks.hpp"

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
    bool blocked;  // on a full pipe that nobody reads, else writing into a file
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedFromOutside : public testing::TestWithParam<Ending> {};

TEST_P(EndedFromOutside, EndsBySignalWithNoClosingText)
{
    const Ending& ending = GetParam();
    Pipe pipe = make_pipe();
    Fd file = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.out = ending.blocked ? pipe.write.get() : file.get();
    launch.err = err.get();
    Child child(launch);
    pipe.write.reset();
    if (ending.blocked) {
        // Full, a pipe holds less than its size: each page of it takes only
        // whole writes.
        const auto size = static_cast<std::size_t>(fcntl(pipe.read.get(), F_GETPIPE_SZ));
        ASSERT_TRUE(eventually([&] {
            return bytes_waiting(pipe.read.get()) > size / 2 && process_state(child.pid()) == 'S';
        }));
    } else {
        ASSERT_TRUE(still_writing(child, [&] { return file_size(file.get()); }));
    }
    child.signal(ending.sig);
    EXPECT_EQ(child.wait(), killed_by(ending.sig));
    EXPECT_EQ(said(err.get()), "");
    if (ending.blocked) {
        EXPECT_TRUE(whole_passes(read_exact(pipe.read.get(), bytes_waiting(pipe.read.get()))));
    } else {
        // A signal may land inside a write; what is there is still only passes.
        EXPECT_TRUE(only_passes(read_all(file.get()), true));
    }
}

// Every signal whose default is to end a process that a person or another
// program sends it; SIGQUIT's default also leaves a core file, where the
// system keeps them.
INSTANTIATE_TEST_SUITE_P(
    , EndedFromOutside,
    testing::Values(Ending{"interrupt", SIGINT, false}, Ending{"terminate", SIGTERM, false},
                    Ending{"quit", SIGQUIT, false}, Ending{"hang_up", SIGHUP, false},
                    Ending{"alarm", SIGALRM, false}, Ending{"user1", SIGUSR1, false},
                    Ending{"user2", SIGUSR2, false}, Ending{"kill", SIGKILL, false},
                    Ending{"interrupt_while_blocked", SIGINT, true},
                    Ending{"terminate_while_blocked", SIGTERM, true},
                    Ending{"quit_while_blocked", SIGQUIT, true}),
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
    std::string seen = read_exact(run.reader.get(), target().pass().size());
    for (int round = 0; round < 50; ++round) {
        run.child->signal(GetParam().sig);
        seen += read_exact(run.reader.get(), 100 * target().pass().size());
    }
    EXPECT_TRUE(whole_passes(seen));
    EXPECT_EQ(seen.size(), 5001 * target().pass().size());
    EXPECT_TRUE(still_writing(run));
    EXPECT_EQ(said(run.err.get()), "");
}

INSTANTIATE_TEST_SUITE_P(, GoesOnThrough,
                         testing::Values(Ignored{"child", SIGCHLD}, Ignored{"urgent", SIGURG},
                                         Ignored{"window_changed", SIGWINCH},
                                         Ignored{"continue", SIGCONT}),
                         by_name);

}  // namespace
}  // namespace test
