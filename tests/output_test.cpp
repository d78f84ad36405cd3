// The program's output into pipes, files and sockets: its text, what it
// ignores, and its flushes.

#include "expect.hpp"
#include "piped.hpp"
#include "proc.hpp"
#include "sinks.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- The stream ------------------------------------------------------------

TEST(Stream, StartsWithTheFirstLineAndNothingBeforeIt)
{
    Piped run;
    const std::string first = "Analyzation initialized" + target().newline;
    EXPECT_EQ(run.read(first.size()), first);
}

TEST(Stream, IsTheSamePassOverAndOverIntoAPipe)
{
    Piped run;
    EXPECT_TRUE(whole_passes(run.read(target().pass().size())));
    constexpr std::size_t many = 50000;
    const std::string text = run.read(many * target().pass().size());
    EXPECT_EQ(text.size(), many * target().pass().size());
    EXPECT_TRUE(whole_passes(text));
}

// Some ten million passes, every byte of them looked at, and the program
// still going at the end.
TEST(Stream, KeepsGoingForTenMillionPasses)
{
    Piped run;
    constexpr std::size_t many = 10'000'000;
    constexpr std::size_t chunk = 1U << 14;  // passes read and checked at a time
    const std::string want = passes(chunk);
    for (std::size_t done = 0; done < many; done += chunk) {
        const std::string got = run.read(want.size());
        ASSERT_TRUE(same_text(got, want)) << "after " << done << " passes";
    }
    EXPECT_TRUE(still_writing(run));
}

// As `status-feed >> log` runs it: what the file held stays, and the
// passes follow it.
TEST(Stream, AppendsToWhatAFileHolds)
{
    const Fd file = temp_file();
    const std::string held = "an earlier line\n";
    ASSERT_EQ(write(file.get(), held.data(), held.size()), static_cast<ssize_t>(held.size()));
    // An open file of its own, at offset 0, as the shell opens it for >>.
    const Fd log =
        open_path(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_WRONLY | O_APPEND);
    Fd err = temp_file();
    Launch launch;
    launch.out = log.get();
    launch.err = err.get();
    Child child(launch);
    ASSERT_TRUE(while_running(
        child, [&] { return file_size(file.get()) > held.size() + 3 * target().pass().size(); }));
    EXPECT_TRUE(still_writing(child, [&] { return file_size(file.get()); }));
    child.signal(SIGKILL);
    child.wait();
    const std::string text = read_all(file.get());
    EXPECT_TRUE(same_text(text.substr(0, held.size()), held));
    EXPECT_TRUE(only_passes(text.substr(held.size()), true));
    EXPECT_NE(fcntl(log.get(), F_GETFL) & O_APPEND, 0) << "O_APPEND was cleared";
    EXPECT_EQ(standard_error(err.get()), "");
}

// Into the null device, which takes everything, it never stops.
TEST(Stream, KeepsGoingIntoTheNullDevice)
{
    const Fd null = open_path("/dev/null", O_WRONLY);
    Fd err = temp_file();
    Launch launch;
    launch.out = null.get();
    launch.err = err.get();
    Child child(launch);
    EXPECT_FALSE(child.wait(3s)) << "it ended by itself";
    EXPECT_TRUE(still_writing(child, [&] { return bytes_written(child.pid()); }));
    EXPECT_EQ(standard_error(err.get()), "");
}

// --- Inputs are ignored ----------------------------------------------------

// What the program is given on standard input, and whether it was left as
// it was given.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    virtual ~Input() = default;
    virtual void attach(Launch& launch) = 0;
    [[nodiscard]] virtual testing::AssertionResult untouched()
    {
        return testing::AssertionSuccess();
    }
};

class NullInput : public Input {
public:
    void attach(Launch& launch) override { launch.in = null_device; }
};

class ClosedInput : public Input {
public:
    void attach(Launch& launch) override { launch.in = closed; }
};

// Keys waiting in a pipe, as typed ahead: still all there once it has run.
class WaitingInput : public Input {
public:
    void attach(Launch& launch) override
    {
        ASSERT_EQ(write(in_.write.get(), keys_.data(), keys_.size()),
                  static_cast<ssize_t>(keys_.size()));
        launch.in = in_.read.get();
    }
    [[nodiscard]] testing::AssertionResult untouched() override
    {
        in_.write.reset();
        const std::string left = read_exact(in_.read.get(), keys_.size() + 1);
        if (left != keys_) {
            return testing::AssertionFailure() << "standard input was read";
        }
        return testing::AssertionSuccess();
    }

private:
    Channel in_ = make_pipe();
    std::string keys_ = "q\nexit\n\x03\x04 --help\n";
};

struct Inputs {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
    std::unique_ptr<Input> (*in)() = [] { return std::unique_ptr<Input>(new NullInput); };
};

void PrintTo(const Inputs& inputs, std::ostream* out)
{
    *out << inputs.name;
}

class IgnoresInput : public testing::TestWithParam<Inputs> {};

TEST_P(IgnoresInput, AndWritesTheSamePasses)
{
    const Inputs& inputs = GetParam();
    const std::unique_ptr<Input> in = inputs.in();
    Launch launch;
    launch.args = inputs.args;
    launch.env = inputs.env;
    in->attach(launch);
    Piped run(launch);
    EXPECT_EQ(run.read(3 * target().pass().size()), passes(3));
    EXPECT_TRUE(still_writing(run));
    run.child.reset();
    EXPECT_EQ(standard_error(run.err.get()), "");
    EXPECT_TRUE(in->untouched());
}

// Two arguments as long as a Windows command line allows: 32767 characters
// with its closing NUL, the program's own path (under wine a drive letter
// and colon in front, maybe quoted) and the spaces between counted.
std::vector<std::string> longest_args()
{
    const std::size_t room = 32767 - 1 - (2 + target().program.size() + 2) - 2;
    return {std::string(room / 2, 'x'), std::string(room / 2, 'y')};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    , IgnoresInput,
    testing::Values(
        // One common option alone, as a user tries first, and all at once.
        Inputs{"help", {"--help"}, {}}, Inputs{"version", {"--version"}, {}},
        Inputs{"h", {"-h"}, {}}, Inputs{"capital_v", {"-V"}, {}},
        Inputs{"windows_help", {"/?"}, {}},
        Inputs{"help_and_version", {"--help", "-h", "--version", "-v", "/?"}, {}},
        Inputs{"empty_and_spaced", {"", " ", "a b", "--", "-"}, {}},
        Inputs{"unusual_bytes",
               {"\xc3\xa4\xe2\x82\xac", "\t\n\r", "%s%n%x", "\x1b[2J", "\xff\xfe"}, {}},
        Inputs{"long", longest_args(), {}},
        Inputs{"many", std::vector<std::string>(2000, "arg"), {}},
        // Under wine it holds what wine needs to start (HOME, PATH, ...).
        Inputs{"empty_environment", {}, std::vector<std::string>{}},
        Inputs{"odd_environment", {},
               std::vector<std::string>{"LANG=tr_TR.UTF-8", "LC_ALL=C", "TERM=dumb", "COLUMNS=1",
                                        "POSIXLY_CORRECT=1", "STATUS_FEED=off", "NOEQUALSIGN",
                                        "=x", "GLIBCXX_FORCE_NEW=1", "MALLOC_PERTURB_=165"}},
        Inputs{"stdin_closed", {}, {}, [] { return std::unique_ptr<Input>(new ClosedInput); }},
        Inputs{"stdin_data_waiting", {}, {},
               [] { return std::unique_ptr<Input>(new WaitingInput); }}),
    by_name);
// clang-format on

// --- Nothing of a finished pass stays inside the program --------------------

struct Flushed {
    const char* name;
    MakeSink sink;
};

void PrintTo(const Flushed& row, std::ostream* out)
{
    *out << row.name;
}

class Flushes : public testing::TestWithParam<Flushed> {};

// Paused at any moment, the program has handed over every pass it finished.
TEST_P(Flushes, WholePassesWheneverPaused)
{
    const std::unique_ptr<Sink> sink = GetParam().sink();
    Fd err = temp_file();
    Launch launch;
    launch.err = err.get();
    const std::unique_ptr<Child> running = start_into(*sink, launch);
    Child& child = *running;

    std::size_t seen = 0;  // bytes checked
    // Under wine the program may take seconds to start writing.
    ASSERT_TRUE(while_running(child, [&] { return sink->unread() > 0; }));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
        child.signal(SIGSTOP);
        ASSERT_TRUE(while_running(child, [&] { return process_state(child.pid()) == 'T'; }));
        const std::string more = sink->arrived();
        seen += more.size();
        ASSERT_TRUE(whole_passes(more)) << "after " << seen << " bytes";
        child.signal(SIGCONT);
    }
    EXPECT_TRUE(still_writing(child, [&] { return seen += sink->arrived().size(); }));
}

INSTANTIATE_TEST_SUITE_P(, Flushes,
                         testing::Values(Flushed{"pipe", pipe_sink}, Flushed{"file", file_sink},
                                         Flushed{"stream_socket", stream_socket_sink}),
                         by_name);

}  // namespace
}  // namespace test
