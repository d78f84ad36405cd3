// Runs the built program as a user's shell would and checks what reaches its
// standard output and standard error, and how it ends.

#include "process.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace test {
namespace {

std::string passes(std::size_t n, const std::string& newline = target().newline)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += pass_text(newline);
    }
    return text;
}

// Output is right when it is passes and nothing else; with `cut`, the last
// one may stop short (a signal can end the program inside a write).
testing::AssertionResult only_passes(const std::string& text, bool cut,
                                     const std::string& newline = target().newline)
{
    const std::size_t size = pass_text(newline).size();
    if (!cut && text.size() % size != 0) {
        return testing::AssertionFailure()
               << text.size() << " bytes are not a whole number of " << size << "-byte passes";
    }
    const std::string expected = passes((text.size() + size - 1) / size, newline);
    const auto at = std::mismatch(text.begin(), text.end(), expected.begin());
    if (at.first != text.end()) {
        return testing::AssertionFailure() << "wrong text at byte " << (at.first - text.begin());
    }
    return testing::AssertionSuccess()
           << text.size() << " bytes, " << text.size() / size << " whole passes";
}

testing::AssertionResult whole_passes(const std::string& text,
                                      const std::string& newline = target().newline)
{
    return only_passes(text, false, newline);
}

// The one line on standard error that names why output failed: natively in
// the C library's words, on Windows in the system's own.
std::string failure_line(const std::string& reason)
{
    return "status-feed: cannot write to standard output: " + reason + target().newline;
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

// Names each case of a table after its `name`.
const auto by_name = [](const auto& info) { return std::string(info.param.name); };

#define SKIP_UNLESS_NATIVE(why)                                         \
    if (!target().native()) {                                           \
        GTEST_SKIP() << "needs the program to run natively: " << (why); \
    }

const char* const posix_terminal =
    "the terminal is a POSIX one; under the emulator the program writes to a console of the "
    "emulator's own";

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
        EXPECT_EQ(read_all(err.get()), failure_line("File too large"));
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
    EXPECT_EQ(read_all(run.err.get()), "");
    if (inputs.in == Inputs::data_waiting) {
        in.write.reset();
        EXPECT_EQ(read_exact(in.read.get(), waiting.size() + 1), waiting)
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

INSTANTIATE_TEST_SUITE_P(
    , IgnoresInput,
    testing::Values(Inputs{"help_and_version", {"--help", "-h", "--version", "-v", "/?"}, {}},
                    Inputs{"empty_and_spaced", {"", " ", "a b", "--", "-"}, {}},
                    Inputs{"unusual_bytes",
                           {"\xc3\xa4\xe2\x82\xac", "\t\n\r", "%s%n%x", "\x1b[2J", "\xff\xfe"},
                           {}},
                    Inputs{"long", longest_args(), {}},
                    Inputs{"many", std::vector<std::string>(2000, "arg"), {}},
                    // Under wine it holds what wine needs to start (HOME, PATH, ...).
                    Inputs{"empty_environment", {}, std::vector<std::string>{}},
                    Inputs{"odd_environment",
                           {},
                           std::vector<std::string>{"LANG=tr_TR.UTF-8", "LC_ALL=C", "TERM=dumb",
                                                    "COLUMNS=1", "POSIXLY_CORRECT=1",
                                                    "STATUS_FEED=off", "NOEQUALSIGN", "=x",
                                                    "GLIBCXX_FORCE_NEW=1", "MALLOC_PERTURB_=165"}},
                    Inputs{"stdin_closed", {}, {}, Inputs::closed},
                    Inputs{"stdin_data_waiting", {}, {}, Inputs::data_waiting}),
    by_name);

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

struct Failure {
    const char* name;
    enum { full_device, closed, reader_gone } out;
    bool ignore_sigpipe;
    Exit native;
    Exit windows;  // which has no SIGPIPE
    // What standard error then says, natively and under wine (whose texts
    // for the system's errors are wine's own, not Windows'); nullptr:
    // nothing at all.
    const char* native_reason;
    const char* wine_reason;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class FailingOutput : public testing::TestWithParam<Failure> {};

TEST_P(FailingOutput, EndsItWithStatus1AndSaysWhyUnlessTheReaderHasGone)
{
    const Failure& failure = GetParam();
    Fd err = temp_file();
    Fd full;
    Pipe pipe;
    Launch launch;
    launch.err = err.get();
    launch.ignore_sigpipe = failure.ignore_sigpipe;
    if (failure.out == Failure::full_device) {
        full = open_path("/dev/full", O_WRONLY);
        launch.out = full.get();
    } else if (failure.out == Failure::closed) {
        launch.out = closed;
    } else {
        pipe = make_pipe();
        launch.out = pipe.write.get();
    }
    Child child(launch);
    if (failure.out == Failure::reader_gone) {
        pipe.write.reset();
        EXPECT_TRUE(whole_passes(read_exact(pipe.read.get(), 2 * target().pass().size())));
        pipe.read.reset();
    }
    EXPECT_EQ(child.wait(), target().native() ? failure.native : failure.windows);
    const char* reason = target().native() ? failure.native_reason : failure.wine_reason;
    EXPECT_EQ(read_all(err.get()), reason == nullptr ? "" : failure_line(reason));
}

INSTANTIATE_TEST_SUITE_P(
    , FailingOutput,
    testing::Values(Failure{"full_device", Failure::full_device, false, exited(1), exited(1),
                            "No space left on device", "Disk full."},
                    Failure{"closed", Failure::closed, false, exited(1), exited(1),
                            "Bad file descriptor", "Invalid handle."},
                    Failure{"reader_gone", Failure::reader_gone, false, killed_by(SIGPIPE),
                            exited(1), nullptr, nullptr},
                    Failure{"reader_gone_sigpipe_ignored", Failure::reader_gone, true, exited(1),
                            exited(1), nullptr, nullptr}),
    by_name);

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
    EXPECT_EQ(read_all(err.get()), "");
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

// --- On a terminal -----------------------------------------------------------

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
// and types into, its modes set first.
struct OnATerminal {
    explicit OnATerminal(Modes set_modes)
    {
        termios modes = term.modes();
        set_modes(modes);
        term.set_modes(modes);
        const bool crlf = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
        newline = crlf ? "\r\n" : "\n";
        Launch launch;
        launch.terminal = &term;
        launch.err = err.get();
        child = std::make_unique<Child>(launch);
    }

    [[nodiscard]] std::size_t pass_size() const { return pass_text(newline).size(); }

    // Reads until n more bytes have arrived, or time runs out.
    void read_more(std::size_t n)
    {
        const std::size_t until = seen.size() + n;
        eventually([&] {
            seen += term.read(100ms);
            return seen.size() >= until;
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
    Fd err = temp_file();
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
    SKIP_UNLESS_NATIVE(posix_terminal);
    OnATerminal run(GetParam().modes);
    run.read_more(run.pass_size());
    EXPECT_TRUE(whole_passes(run.seen.substr(0, run.pass_size()), run.newline));
    run.read_more(3000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
}

// Paused at any moment and resumed, the program loses and doubles nothing.
// What the terminal holds at a pause need not be whole passes: the C library
// writes to a terminal line-buffered (line by line at first, then the block
// and the newline of std::endl, a write each), and when the terminal is full
// the kernel hands over part of a write that a stop interrupts; the rest
// follows on resuming.
TEST_P(OnTerminal, LosesAndDoublesNothingWhenPausedAtAnyMoment)
{
    SKIP_UNLESS_NATIVE(posix_terminal);
    OnATerminal run(GetParam().modes);
    run.read_more(1);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        run.run_for(std::chrono::milliseconds(1 + round % 7));
        run.child->signal(SIGSTOP);
        ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
        run.seen += run.term.drain();
        ASSERT_TRUE(only_passes(run.seen, true, run.newline));
        run.child->signal(SIGCONT);
    }
    run.read_more(1000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
}

INSTANTIATE_TEST_SUITE_P(, OnTerminal,
                         testing::Values(TerminalModes{"no_output_processing",
                                                       no_output_processing},
                                         TerminalModes{"default_modes", default_modes}),
                         by_name);

// --- Keys and hang-ups on a terminal ------------------------------------------

// Waits until the program has been in `state` for several samples in a row
// with nothing arriving on the terminal meanwhile.
testing::AssertionResult settles(OnATerminal& run, char state)
{
    int calm = 0;
    const bool settled = eventually([&] {
        std::this_thread::sleep_for(10ms);
        const std::string more = run.term.drain();
        run.seen += more;
        const bool quiet = more.empty();
        calm = quiet && process_state(run.child->pid()) == state ? calm + 1 : 0;
        return calm == 5;
    });
    if (settled) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "never in state " << state << " with output at rest, last "
           << process_state(run.child->pid());
}

struct Pause {
    const char* name;
    const char* keys;    // typed to pause it
    char state;          // it is then T: stopped, or S: waiting inside its write
    const char* resume;  // typed to resume it; none: SIGCONT, as `fg` sends
};

void PrintTo(const Pause& pause, std::ostream* out)
{
    *out << pause.name;
}

class PausedOnTerminal : public testing::TestWithParam<Pause> {};

TEST_P(PausedOnTerminal, StaysPausedThenGoesOnWithNothingLostOrDoubled)
{
    SKIP_UNLESS_NATIVE(posix_terminal);
    const Pause& pause = GetParam();
    OnATerminal run(quiet_keys);
    run.read_more(10 * run.pass_size());
    run.term.type(pause.keys);
    if (pause.state == 'T') {
        ASSERT_EQ(run.child->stopped_by(), SIGTSTP);
    }
    ASSERT_TRUE(settles(run, pause.state));
    run.seen += run.term.drain();
    const std::size_t paused_at = run.seen.size();
    for (int sample = 0; sample < 10; ++sample) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(process_state(run.child->pid()), pause.state) << "sample " << sample;
    }
    run.seen += run.term.drain();
    EXPECT_EQ(run.seen.size(), paused_at) << "output went on while paused";

    if (pause.resume != nullptr) {
        run.term.type(pause.resume);
    } else {
        run.child->signal(SIGCONT);
    }
    run.read_more(1000 * run.pass_size());
    EXPECT_GE(run.seen.size(), paused_at + 1000 * run.pass_size());
    EXPECT_TRUE(only_passes(run.seen, true, run.newline));
}

INSTANTIATE_TEST_SUITE_P(, PausedOnTerminal,
                         testing::Values(Pause{"ctrl_z", "\x1a", 'T', nullptr},
                                         Pause{"ctrl_s", "\x13", 'S', "\x11"}),
                         by_name);

struct TerminalEnding {
    const char* name;
    bool stopped_first;  // by SIGSTOP
    const char* keys;    // typed to end it; none: the terminal hangs up
    Exit how;
    // Hung up while it runs, its next write can fail before the SIGHUP comes:
    // it then names the failure (which a person's terminal no longer shows)
    // and ends by the SIGHUP or with status 1, whichever comes first.
    bool write_may_fail_first = false;
};

void PrintTo(const TerminalEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedOnTerminal : public testing::TestWithParam<TerminalEnding> {};

TEST_P(EndedOnTerminal, EndsPromptlyWithNoClosingText)
{
    SKIP_UNLESS_NATIVE(posix_terminal);
    const TerminalEnding& ending = GetParam();
    OnATerminal run(quiet_keys);
    run.read_more(10 * run.pass_size());
    if (ending.stopped_first) {
        run.child->signal(SIGSTOP);
        ASSERT_EQ(run.child->stopped_by(), SIGSTOP);
    }
    if (ending.keys != nullptr) {
        run.term.type(ending.keys);
    } else {
        run.term.hang_up();
    }
    const std::optional<Exit> how = run.child->wait();
    const std::string err = read_all(run.err.get());
    if (ending.write_may_fail_first && !err.empty()) {
        EXPECT_EQ(err, failure_line("Input/output error"));
        EXPECT_TRUE(how == ending.how || how == exited(1)) << testing::PrintToString(how);
    } else {
        EXPECT_EQ(how, ending.how);
        EXPECT_EQ(err, "");
    }
    if (ending.keys != nullptr) {
        run.seen += run.term.drain();
        EXPECT_TRUE(only_passes(run.seen, true, run.newline));
    }
}

INSTANTIATE_TEST_SUITE_P(, EndedOnTerminal,
                         testing::Values(TerminalEnding{"ctrl_c", false, "\x03", killed_by(SIGINT)},
                                         TerminalEnding{"hang_up_while_running", false, nullptr,
                                                        killed_by(SIGHUP), true},
                                         TerminalEnding{"hang_up_while_stopped", true, nullptr,
                                                        killed_by(SIGHUP)}),
                         by_name);

// --- On a Windows console ----------------------------------------------------

#define SKIP_UNLESS_WINDOWS(why)                                              \
    if (target().console_probe.empty()) {                                     \
        GTEST_SKIP() << "needs the Windows build, run under wine: " << (why); \
    }

const char* const windows_console =
    "the console is a Windows one, as wine gives a program on a terminal";

// How a Windows program under wine names a file: wine's drive Z: is /.
std::string windows_path(const std::string& path)
{
    std::string result = "Z:" + path;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

// A Windows program under wine on a terminal. Wine gives it a console of
// its own and draws that on the terminal, cell by cell with escape
// sequences around each, so the terminal's bytes are not the program's;
// and it waits while the terminal is full, so the terminal is read all
// along.
struct OnAConsole {
    explicit OnAConsole(Launch launch)
    {
        term.set_size(25, 80);
        launch.terminal = &term;
        child = std::make_unique<Child>(launch);
    }

    void read_terminal()
    {
        if (!hung_up) {
            shown += term.read(10ms);
        }
    }

    // Whether wine has drawn that many rows on the terminal within limit.
    bool drawn(std::ptrdiff_t rows, std::chrono::milliseconds limit = patience)
    {
        return eventually(
            [&] {
                read_terminal();
                return std::count(shown.begin(), shown.end(), '\n') >= rows;
            },
            limit);
    }

    // How the job ended, or nothing if it still runs after limit.
    std::optional<Exit> wait(std::chrono::milliseconds limit = patience)
    {
        std::optional<Exit> how;
        eventually(
            [&] {
                read_terminal();
                how = child->wait(0ms);
                return how.has_value();
            },
            limit);
        return how;
    }

    void hang_up()
    {
        term.hang_up();
        hung_up = true;
    }

    Terminal term;
    bool hung_up = false;
    std::string shown;
    std::unique_ptr<Child> child;
};

// What the console probe saw (see console_probe.cpp).
struct ConsoleReport {
    std::map<std::string, std::string> before;   // the console's state
    std::map<std::string, std::string> running;  // the same, while it runs
    std::vector<std::string> rows;
    std::string ended;  // its exit code in hex, or "running"
    std::string errors;
};

constexpr int probe_rows = 4 * 6;  // four passes

// Runs the program on the probe's console; once the screen shows four
// passes, the probe does `action` and waits up to `seconds` for it to end.
ConsoleReport probe(const std::string& action, int seconds)
{
    std::string name = "/tmp/status-feed-console-XXXXXX";
    const Fd file(mkostemp(name.data(), O_CLOEXEC));
    if (file.get() < 0) {
        ADD_FAILURE() << "mkostemp failed";
        return {};
    }
    Launch launch;
    launch.program = target().console_probe;
    launch.args = {windows_path(target().program), windows_path(name), std::to_string(probe_rows),
                   action, std::to_string(seconds)};
    OnAConsole run(launch);
    const std::optional<Exit> how = run.wait(2 * patience + std::chrono::seconds(seconds));
    unlink(name.c_str());
    EXPECT_EQ(how, exited(0)) << "the probe did not finish";

    ConsoleReport report;
    std::istringstream lines(read_all(file.get()));
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        const auto item = value.find(' ');
        if (key == "before" || key == "running") {
            (key == "before" ? report.before : report.running)[value.substr(0, item)] =
                item == std::string::npos ? "" : value.substr(item + 1);
        } else if (key == "row") {
            report.rows.push_back(value);
        } else if (key == "ended") {
            report.ended = value;
        } else {
            report.errors += line + "\n";
        }
    }
    return report;
}

TEST(OnConsole, ShowsOnlyPassesFromTheTopRow)
{
    SKIP_UNLESS_WINDOWS(windows_console);
    const ConsoleReport report = probe("none", 0);
    EXPECT_EQ(report.errors, "");
    ASSERT_GE(report.rows.size(), std::size_t{probe_rows});
    EXPECT_EQ(report.rows[0], "Analyzation initialized");
    std::string screen;
    for (const std::string& row : report.rows) {
        screen += row + "\n";
    }
    EXPECT_TRUE(only_passes(screen, true, "\n")) << screen;
    EXPECT_EQ(report.ended, "running") << "it ended by itself";
}

TEST(OnConsole, LeavesTheConsoleAsItFoundIt)
{
    SKIP_UNLESS_WINDOWS(windows_console);
    const ConsoleReport report = probe("none", 0);
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(report.before.size(), 6U);  // modes, attributes, code pages, title
    EXPECT_EQ(report.running, report.before);
}

struct ConsoleEnding {
    const char* name;
    enum { ctrl_c_event, ctrl_c_typed, closed } how;
};

void PrintTo(const ConsoleEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

class EndedOnConsole : public testing::TestWithParam<ConsoleEnding> {};

// Under wine a Ctrl-C ends a program with exit code 0; Windows gives
// STATUS_CONTROL_C_EXIT, 0xC000013A. Closing wine's console, the terminal
// hanging up, ends it by the SIGHUP that the terminal's shell passes on, not
// by a console event: no handler of the program's could keep it alive here,
// as one can on Windows, where the console ends its programs itself.
TEST_P(EndedOnConsole, EndsPromptly)
{
    SKIP_UNLESS_WINDOWS(windows_console);
    const ConsoleEnding& ending = GetParam();
    if (ending.how == ConsoleEnding::ctrl_c_event) {
        const ConsoleReport report = probe("ctrl_c", 20);
        EXPECT_EQ(report.errors, "");
        EXPECT_TRUE(report.ended == "0" || report.ended == "c000013a")
            << "after the Ctrl-C: " << report.ended;
        return;
    }
    // Wine straight on the terminal, as a person runs it.
    OnAConsole run{Launch{}};
    ASSERT_TRUE(run.drawn(12));  // two passes
    if (ending.how == ConsoleEnding::ctrl_c_typed) {
        run.term.type("\x03");
    } else {
        run.hang_up();
    }
    const std::optional<Exit> how = run.wait();
    EXPECT_TRUE(how.has_value()) << "still running";
}

INSTANTIATE_TEST_SUITE_P(, EndedOnConsole,
                         testing::Values(ConsoleEnding{"ctrl_c_event", ConsoleEnding::ctrl_c_event},
                                         ConsoleEnding{"ctrl_c_typed", ConsoleEnding::ctrl_c_typed},
                                         ConsoleEnding{"closed", ConsoleEnding::closed}),
                         by_name);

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
