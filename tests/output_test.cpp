// The program's output into pipes, files and sockets: its text, what it
// ignores, and its flushes.

#include "child.hpp"
#include "descriptors.hpp"
#include "expect.hpp"
#include "expected.hpp"
#include "proc.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- The stream ------------------------------------------------------------

TEST(Stream, StartsWithTheFirstLineAndNothingBeforeIt)
{
    Running run(pipe_sink());
    const std::string first = expected_lines[0] + target().newline;
    EXPECT_TRUE(same_text(run.read(first.size()), first));
}

TEST(Stream, IsTheSamePassOverAndOverIntoAPipe)
{
    Running run(pipe_sink());
    ASSERT_TRUE(whole_passes(run.read(passes(1).size())));
    constexpr std::size_t many = 50000;
    EXPECT_TRUE(same_text(run.read(many * passes(1).size()), passes(many)));
}

// Some ten million passes, every byte of them looked at, and the program
// still going at the end. They take seconds (some 20 under qemu); a
// program that takes minutes is told so before the suite's limit ends the
// case without a word.
TEST(Stream, KeepsGoingForTenMillionPasses)
{
    Running run(pipe_sink());
    constexpr std::size_t many = 10'000'000;
    constexpr std::size_t chunk = 1U << 14;  // passes read and checked at a time
    const std::string want = passes(chunk);
    const auto deadline = std::chrono::steady_clock::now() + 4 * patience;
    for (std::size_t done = 0; done < many; done += chunk) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < deadline)
            << "only " << done << " passes within " << 4 * patience.count() << " s";
        const std::string got = run.read(want.size());
        ASSERT_TRUE(same_text(got, want)) << "after " << done << " passes";
    }
    EXPECT_TRUE(run.still_writing());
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
    Running run(output_on(log.get()));
    ASSERT_TRUE(while_running(
        run.child(), [&] { return file_size(file.get()) > held.size() + 3 * passes(1).size(); }));
    ASSERT_TRUE(still_writing(run.child(), [&] { return file_size(file.get()); }));
    EXPECT_TRUE(run.said_nothing());
    run.child().signal(SIGKILL);
    ASSERT_EQ(run.wait(), killed_by(SIGKILL));
    const std::string text = read_all(file.get());
    EXPECT_TRUE(same_text(text.substr(0, held.size()), held));
    EXPECT_TRUE(only_passes(text.substr(held.size()), LastPass::may_be_cut));
    EXPECT_NE(fcntl(log.get(), F_GETFL) & O_APPEND, 0) << "O_APPEND was cleared";
}

// Into the null device, which takes everything, it never stops.
TEST(Stream, KeepsGoingIntoTheNullDevice)
{
    Running run(null_device_sink());
    Child& child = run.child();
    const std::optional<Exit> how = child.wait(3s);
    ASSERT_FALSE(how) << because_it_ended(*how, bytes_written(child.pid())).message();
    EXPECT_TRUE(still_writing(child, [&] { return bytes_written(child.pid()); }));
    EXPECT_TRUE(run.said_nothing());
}

// --- Inputs are ignored ----------------------------------------------------

// What its standard input is: the null device; not open; or a pipe with
// keys waiting in it, as typed ahead, which must all still be there once
// it has run.
enum class Stdin { null_device, closed, keys_waiting };

struct Inputs : Named {
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
    Stdin in = Stdin::null_device;
};

class IgnoresInput : public testing::TestWithParam<Inputs> {};

TEST_P(IgnoresInput, AndWritesTheSamePasses)
{
    const Inputs& inputs = GetParam();
    Launch launch;
    launch.args = inputs.args;
    launch.env = inputs.env;
    launch.in = inputs.in == Stdin::closed ? closed : null_device;
    const std::string keys = "q\nexit\n\x03\x04 --help\n";
    Channel typed = make_pipe();
    if (inputs.in == Stdin::keys_waiting) {
        ASSERT_EQ(write(typed.write.get(), keys.data(), keys.size()),
                  static_cast<ssize_t>(keys.size()));
        launch.in = typed.read.get();
    }
    Running run(pipe_sink(), launch);
    ASSERT_TRUE(same_text(run.read(3 * passes(1).size()), passes(3)));
    ASSERT_TRUE(run.still_writing());
    EXPECT_TRUE(run.said_nothing());
    run.end();
    if (inputs.in == Stdin::keys_waiting) {
        typed.write.reset();
        EXPECT_EQ(read_exact(typed.read.get(), keys.size() + 1, patience, writer_silence), keys)
            << "standard input was read";
    }
}

// Two arguments as long as a Windows command line allows: 32767 characters
// with its closing NUL, the program's own path (under wine a drive letter
// and colon in front, maybe quoted) and the spaces between counted.
std::vector<std::string> longest_args()
{
    const std::size_t room = 32767 - 1 - (2 + target().program.size() + 2) - 2;
    return {std::string(room / 2, 'x'), std::string(room / 2, 'y')};
}

// Every common spelling of help and of version, each alone, as a user
// tries one first, and all of them at once.
const std::vector<std::pair<const char*, const char*>> options = {
    {"dash_dash_help", "--help"},
    {"dash_help", "-help"},
    {"dash_h", "-h"},
    {"dash_capital_h", "-H"},
    {"dash_question", "-?"},
    {"slash_question", "/?"},
    {"slash_h", "/h"},
    {"slash_help", "/help"},
    {"help", "help"},
    {"dash_dash_usage", "--usage"},
    {"dash_dash_version", "--version"},
    {"dash_version", "-version"},
    {"dash_v", "-v"},
    {"dash_capital_v", "-V"},
    {"slash_v", "/v"},
    {"slash_version", "/version"},
    {"version", "version"}};

std::vector<Inputs> option_rows()
{
    std::vector<Inputs> rows;
    std::vector<std::string> all;
    for (const auto& [name, option] : options) {
        rows.push_back(Inputs{name, {option}, {}});
        all.emplace_back(option);
    }
    rows.push_back(Inputs{"every_help_and_version_option", all, {}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(options, IgnoresInput, testing::ValuesIn(option_rows()), by_name);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    , IgnoresInput,
    testing::Values(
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
        Inputs{"stdin_closed", {}, {}, Stdin::closed},
        Inputs{"stdin_data_waiting", {}, {}, Stdin::keys_waiting}),
    by_name);
// clang-format on

// --- Nothing of a finished pass stays inside the program --------------------

struct Flushed : Named {
    MakeSink sink;
};

class Flushes : public testing::TestWithParam<Flushed> {};

// Paused at any moment, the program has handed over every pass it finished.
TEST_P(Flushes, WholePassesWheneverPaused)
{
    Running run(GetParam().sink());
    Sink& sink = run.sink();
    Child& child = run.child();

    std::size_t seen = 0;  // bytes checked
    // Under wine the program may take seconds to start writing. What came
    // first is checked with the first pause's.
    std::string first;
    ASSERT_TRUE(while_running(child, [&] { return !(first += sink.arrived()).empty(); }));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
        child.signal(SIGSTOP);
        ASSERT_TRUE(while_running(child, [&] { return process_state(child.pid()) == 'T'; }));
        const std::string more = std::exchange(first, {}) + sink.arrived();
        seen += more.size();
        ASSERT_TRUE(whole_passes(more)) << "after " << seen << " bytes";
        child.signal(SIGCONT);
    }
    EXPECT_TRUE(still_writing(child, [&] { return seen += sink.arrived().size(); }));
}

INSTANTIATE_TEST_SUITE_P(, Flushes,
                         testing::Values(Flushed{"pipe", pipe_sink}, Flushed{"file", file_sink},
                                         Flushed{"stream_socket", stream_socket_sink}),
                         by_name);

}  // namespace
}  // namespace test
