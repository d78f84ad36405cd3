// The program ended by signals from outside, and going on through the
// signals whose default is to be ignored.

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
        ASSERT_TRUE(eventually([&] { return file_size(file.get()) > 0; }));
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

INSTANTIATE_TEST_SUITE_P(, EndedFromOutside,
                         testing::Values(Ending{"interrupt", SIGINT, false},
                                         Ending{"terminate", SIGTERM, false},
                                         Ending{"interrupt_while_blocked", SIGINT, true},
                                         Ending{"terminate_while_blocked", SIGTERM, true}),
                         by_name);

}  // namespace
}  // namespace test
