// Runs the built program as a user's shell would and checks what reaches its
// standard output and standard error, and how it ends.

#include "process.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace test {
namespace {

std::string passes(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += target().pass();
    }
    return text;
}

// Output is right when it is a whole number of passes and nothing else.
testing::AssertionResult whole_passes(const std::string& text)
{
    const std::size_t size = target().pass().size();
    if (text.size() % size != 0) {
        return testing::AssertionFailure()
               << text.size() << " bytes are not a whole number of " << size << "-byte passes";
    }
    const std::string expected = passes(text.size() / size);
    if (text != expected) {
        const auto at = std::mismatch(text.begin(), text.end(), expected.begin());
        return testing::AssertionFailure() << "wrong text at byte " << (at.first - text.begin());
    }
    return testing::AssertionSuccess() << text.size() / size << " passes";
}

// Standard error holds one line naming the failure: natively with the C
// library's words for it, on Windows with the system's own.
testing::AssertionResult names_failure(const std::string& err, const std::string& native_reason)
{
    const std::string start = "status-feed: cannot write to standard output: ";
    const std::string& nl = target().newline;
    const bool one_line = err.size() > start.size() + nl.size() && err.rfind(start, 0) == 0 &&
                          err.find('\n') == err.size() - 1 &&
                          err.compare(err.size() - nl.size(), nl.size(), nl) == 0;
    const bool reason_ok = !target().native() || err == start + native_reason + nl;
    if (one_line && reason_ok) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "standard error was \"" << err << "\"";
}

// The program writing into a pipe the test reads.
struct Piped {
    explicit Piped(Launch launch = {})
    {
        Pipe out = make_pipe();
        launch.out = out.write.get();
        launch.err = err.get();
        child = std::make_unique<Child>(launch);
        reader = std::move(out.read);
    }
    Fd err = temp_file();
    Fd reader;
    std::unique_ptr<Child> child;
};

std::size_t bytes_waiting(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) {
        ADD_FAILURE() << "FIONREAD failed";
    }
    return static_cast<std::size_t>(n);
}

// The state letter of a process: R running, S sleeping, T stopped, ...
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

#define SKIP_UNLESS_NATIVE(why)                                         \
    if (!target().native()) {                                           \
        GTEST_SKIP() << "needs the program to run natively: " << (why); \
    }

// --- The stream ------------------------------------------------------------

TEST(Stream, StartsWithTheFirstLineAndNothingBeforeIt)
{
    Piped run;
    const std::string first = "Analyzation initialized" + target().newline;
    EXPECT_EQ(read_exact(run.reader.get(), first.size()), first);
}

TEST(Stream, IsTheSamePassOverAndOverIntoAPipe)
{
    Piped run;
    EXPECT_TRUE(whole_passes(read_exact(run.reader.get(), target().pass().size())));
    constexpr std::size_t many = 50000;
    const std::string text = read_exact(run.reader.get(), many * target().pass().size());
    EXPECT_EQ(text.size(), many * target().pass().size());
    EXPECT_TRUE(whole_passes(text));
}

// With the file's size capped at n passes, the program writes exactly those
// n passes and then fails its next write.
TEST(Stream, HoldsExactlyNPassesInAFileCappedAtNPasses)
{
    SKIP_UNLESS_NATIVE("the cap is a Linux resource limit");
    for (const std::size_t n : {1U, 7U, 20000U}) {
        SCOPED_TRACE(n);
        Fd out = temp_file();
        Fd err = temp_file();
        Launch launch;
        launch.out = out.get();
        launch.err = err.get();
        launch.ignore_sigxfsz = true;
        launch.file_size_limit = n * target().pass().size();
        Child child(launch);
        EXPECT_EQ(child.wait(), exited(1));
        EXPECT_EQ(read_all(out.get()), passes(n));
        EXPECT_TRUE(names_failure(read_all(err.get()), "File too large"));
    }
}

// --- Inputs are ignored ----------------------------------------------------

struct Inputs {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
    enum { null, closed, data_waiting } in = null;
};

void PrintTo(const Inputs& inputs, std::ostream* out)
{
    *out << inputs.name;
}

class IgnoresInput : public testing::TestWithParam<Inputs> {};

TEST_P(IgnoresInput, AndWritesTheSamePasses)
{
    const Inputs& inputs = GetParam();
    Launch launch;
    launch.args = inputs.args;
    launch.env = inputs.env;
    Pipe in = make_pipe();
    const std::string waiting = "q\nexit\n\x03\x04 --help\n";
    if (inputs.in == Inputs::closed) {
        launch.in = -1;
    } else if (inputs.in == Inputs::data_waiting) {
        launch.in = in.read.get();
        ASSERT_EQ(write(in.write.get(), waiting.data(), waiting.size()),
                  static_cast<ssize_t>(waiting.size()));
    }
    Piped run(launch);
    EXPECT_EQ(read_exact(run.reader.get(), 3 * target().pass().size()), passes(3));
    run.child.reset();
    if (inputs.in == Inputs::data_waiting) {
        in.write.reset();
        EXPECT_EQ(read_exact(in.read.get(), waiting.size() + 1), waiting)
            << "standard input was read";
    }
}

// Long, yet within the 32767 characters of a Windows command line.
const std::string long_arg(16000, 'x');

INSTANTIATE_TEST_SUITE_P(
    , IgnoresInput,
    testing::Values(Inputs{"help_and_version", {"--help", "-h", "--version", "-v", "/?"}, {}},
                    Inputs{"empty_and_spaced", {"", " ", "a b", "--", "-"}, {}},
                    Inputs{"unusual_bytes",
                           {"\xc3\xa4\xe2\x82\xac", "\t\n\r", "%s%n%x", "\x1b[2J", "\xff\xfe"},
                           {}},
                    Inputs{"long", {long_arg, long_arg}, {}},
                    Inputs{"many", std::vector<std::string>(2000, "arg"), {}},
                    Inputs{"empty_environment", {}, std::vector<std::string>{}},
                    Inputs{"odd_environment",
                           {},
                           std::vector<std::string>{"LANG=tr_TR.UTF-8", "LC_ALL=C", "TERM=dumb",
                                                    "COLUMNS=1", "POSIXLY_CORRECT=1",
                                                    "STATUS_FEED=off", "NOEQUALSIGN", "=x",
                                                    "GLIBCXX_FORCE_NEW=1", "MALLOC_PERTURB_=165"}},
                    Inputs{"stdin_closed", {}, {}, Inputs::closed},
                    Inputs{"stdin_data_waiting", {}, {}, Inputs::data_waiting}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Nothing of a finished pass stays inside the program --------------------

class Flushes : public testing::TestWithParam<const char*> {};

// Paused at any moment, the program has handed over every pass it finished.
TEST_P(Flushes, WholePassesWheneverPaused)
{
    const bool to_pipe = std::string(GetParam()) == "pipe";
    Pipe pipe = make_pipe();
    Fd file = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.out = to_pipe ? pipe.write.get() : file.get();
    launch.err = err.get();
    Child child(launch);
    pipe.write.reset();

    // Under an emulator the program may take seconds to start writing.
    ASSERT_TRUE(eventually(
        [&] { return (to_pipe ? bytes_waiting(pipe.read.get()) : file_size(file.get())) > 0; }));
    std::string seen;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
        child.signal(SIGSTOP);
        ASSERT_TRUE(eventually([&] { return process_state(child.pid()) == 'T'; }));
        if (to_pipe) {
            seen += read_exact(pipe.read.get(), bytes_waiting(pipe.read.get()));
        } else {
            seen = read_all(file.get());
        }
        ASSERT_TRUE(whole_passes(seen));
        child.signal(SIGCONT);
    }
    EXPECT_FALSE(seen.empty());
}

INSTANTIATE_TEST_SUITE_P(, Flushes, testing::Values("pipe", "file"));

// --- Standard output fails -------------------------------------------------

TEST(FailingOutput, FullDeviceEndsItWithStatus1)
{
    Fd full = open_path("/dev/full", O_WRONLY);
    Fd err = temp_file();
    Launch launch;
    launch.out = full.get();
    launch.err = err.get();
    Child child(launch);
    EXPECT_EQ(child.wait(), exited(1));
    EXPECT_TRUE(names_failure(read_all(err.get()), "No space left on device"));
}

TEST(FailingOutput, ClosedStandardOutputEndsItWithStatus1)
{
    Fd err = temp_file();
    Launch launch;
    launch.out = -1;
    launch.err = err.get();
    Child child(launch);
    EXPECT_EQ(child.wait(), exited(1));
    EXPECT_TRUE(names_failure(read_all(err.get()), "Bad file descriptor"));
}

// Windows has no SIGPIPE; the Linux program meets the same failure when
// SIGPIPE is ignored.
TEST(FailingOutput, ReaderGoneEndsItWithStatus1)
{
    Launch launch;
    launch.ignore_sigpipe = true;
    Piped run(launch);
    EXPECT_TRUE(whole_passes(read_exact(run.reader.get(), 2 * target().pass().size())));
    run.reader.reset();
    EXPECT_EQ(run.child->wait(), exited(1));
    EXPECT_TRUE(names_failure(read_all(run.err.get()), "Broken pipe"));
}

TEST(FailingOutput, ReaderGoneWithDefaultSigpipeEndsItBySignal)
{
    SKIP_UNLESS_NATIVE("SIGPIPE is a POSIX signal");
    Piped run;
    EXPECT_TRUE(whole_passes(read_exact(run.reader.get(), 2 * target().pass().size())));
    run.reader.reset();
    EXPECT_EQ(run.child->wait(), killed_by(SIGPIPE));
    EXPECT_EQ(read_all(run.err.get()), "");
}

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
    SKIP_UNLESS_NATIVE("the signals are POSIX signals");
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
        ASSERT_TRUE(eventually([&] {
            return bytes_waiting(pipe.read.get()) > 60000 && process_state(child.pid()) == 'S';
        }));
    } else {
        ASSERT_TRUE(eventually([&] { return file_size(file.get()) > 0; }));
    }
    child.signal(ending.sig);
    EXPECT_EQ(child.wait(), killed_by(ending.sig));
    EXPECT_EQ(read_all(err.get()), "");
    if (ending.blocked) {
        EXPECT_TRUE(whole_passes(read_exact(pipe.read.get(), bytes_waiting(pipe.read.get()))));
    } else {
        // A signal may land inside a write; what is there is still only passes.
        const std::string text = read_all(file.get());
        EXPECT_EQ(text, passes(text.size() / target().pass().size() + 1).substr(0, text.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(, EndedFromOutside,
                         testing::Values(Ending{"interrupt", SIGINT, false},
                                         Ending{"terminate", SIGTERM, false},
                                         Ending{"interrupt_while_blocked", SIGINT, true},
                                         Ending{"terminate_while_blocked", SIGTERM, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Memory ----------------------------------------------------------------

// Runs the program under memcheck until its output, capped at n passes,
// fails; returns the number of heap allocations it made.
long heap_allocations(std::size_t n)
{
    Fd out = temp_file();
    Pipe err = make_pipe();
    Launch launch;
    launch.wrapper = {target().valgrind, "--leak-check=full", "--error-exitcode=99", "--vgdb=no"};
    launch.out = out.get();
    launch.err = err.write.get();
    launch.ignore_sigxfsz = true;
    launch.file_size_limit = n * target().pass().size();
    Child child(launch);
    err.write.reset();
    const std::string log = read_exact(err.read.get(), ~std::size_t{0});
    // Status 1 is the program's own; memcheck's errors and leaks give 99.
    EXPECT_EQ(child.wait(), exited(1)) << log;
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
    EXPECT_EQ(file_size(out.get()), n * target().pass().size());
    const std::string summary = "total heap usage: ";
    const auto at = log.find(summary);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no heap summary in:\n" << log;
        return -1;
    }
    long allocs = 0;
    for (auto c = log.begin() + static_cast<std::ptrdiff_t>(at + summary.size());
         c != log.end() && (std::isdigit(static_cast<unsigned char>(*c)) != 0 || *c == ','); ++c) {
        if (*c != ',') {
            allocs = allocs * 10 + (*c - '0');
        }
    }
    return allocs;
}

TEST(Memory, AllocatesNothingPerPassAndLeavesNothingBehind)
{
    if (target().valgrind.empty()) {
        GTEST_SKIP() << "valgrind cannot count this build's allocations: "
                     << (target().sanitized  ? "it is sanitized"
                         : target().native() ? "valgrind was not found"
                                             : "it runs under an emulator");
    }
    EXPECT_EQ(heap_allocations(10), heap_allocations(10000));
}

}  // namespace
}  // namespace test

int main(int argc, char** argv)
{
    // Keep 0, 1 and 2 taken, so no pipe or file of a test lands on them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", O_RDWR);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
