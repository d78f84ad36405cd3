// The program as a container runs it: the first process of a process
// namespace of its own, which the system gives no signal at its default.
// Each signal that ends it anywhere else ends it there too, with the status
// a shell shows for that signal; one ignored when it starts stays ignored.

#include "expect.hpp"
#include "proc.hpp"
#include "running.hpp"
#include "signal_rows.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "waiting.hpp"

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace test {
namespace {

Launch first_process()
{
    Launch launch;
    launch.first_process = true;
    return launch;
}

class EndedAsFirstProcess
    : public SkipsWithout<why_no_first_process, testing::TestWithParam<SignalRow>> {};

// `podman stop` (SIGTERM), Ctrl-C on `podman run -it` (SIGINT), a hang-up,
// a quit, what a program may send and what the system sends for a limit
// or a timer: ended at once, quietly, with 128 and the signal's number,
// what the runtime reports of a process a signal ended. (SIGKILL, and the
// system's word on a fault of the program's own, reach a first process at
// their default anyway.)
TEST_P(EndedAsFirstProcess, EndsWithTheStatusOfTheSignal)
{
    const int sig = GetParam().sig;
    const Fd file = temp_file();
    Running run(output_on(file.get()), first_process());
    ASSERT_TRUE(still_writing(run.child(), [&] { return file_size(file.get()); }));
    run.child().signal(sig);
    ASSERT_EQ(run.wait(), exited(128 + sig));
    EXPECT_TRUE(run.said_nothing());
    EXPECT_TRUE(only_passes(read_all(file.get()), LastPass::may_be_cut));
}

INSTANTIATE_TEST_SUITE_P(
    , EndedAsFirstProcess,
    testing::Values(SignalRow{"terminate", SIGTERM}, SignalRow{"interrupt", SIGINT},
                    SignalRow{"hang_up", SIGHUP}, SignalRow{"quit", SIGQUIT},
                    SignalRow{"user1", SIGUSR1}, SignalRow{"user2", SIGUSR2},
                    SignalRow{"broken_pipe", SIGPIPE}, SignalRow{"alarm", SIGALRM},
                    SignalRow{"file_size_limit", SIGXFSZ}, SignalRow{"cpu_limit", SIGXCPU},
                    SignalRow{"virtual_timer", SIGVTALRM}, SignalRow{"profiling_timer", SIGPROF}),
    by_name);

class AsFirstProcess : public SkipsWithout<why_no_first_process> {};

// A pipeline's reader that goes ends it as SIGPIPE does elsewhere.
TEST_F(AsFirstProcess, EndsQuietlyWhenTheReaderGoes)
{
    Running run(pipe_whose_reader_goes(), first_process());
    ASSERT_TRUE(run.make_it_fail());
    ASSERT_EQ(run.wait(), exited(128 + SIGPIPE));
    EXPECT_TRUE(run.said_nothing());
}

// What its starter had it ignore stays ignored, as `nohup` has it.
TEST_F(AsFirstProcess, LeavesAnIgnoredSignalIgnored)
{
    Launch launch = first_process();
    launch.ignored = {SIGHUP};
    Running run(pipe_sink(), launch);
    ASSERT_TRUE(goes_on_through(run, SIGHUP));
    EXPECT_TRUE(run.still_writing());
}

}  // namespace
}  // namespace test
