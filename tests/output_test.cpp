// The program's output into pipes, files and sockets: its text, what it
// ignores, its flushes and writes, and how it fails.

#include "checks.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

#if !STATUS_FEED_WINDOWS_PROGRAM
// With the file's size capped at n passes (a POSIX resource limit), the
// program writes exactly those n passes and then fails its next write.
TEST(Stream, HoldsExactlyNPassesInAFileCappedAtNPasses)
{
    for (const std::size_t n : {1U, 7U, 20000U}) {
        SCOPED_TRACE(n);
        Fd out = temp_file();
        Fd err = temp_file();
        Launch launch;
        launch.out = out.get();
        launch.err = err.get();
        launch.ignored = {SIGXFSZ};
        launch.file_size_limit = n * target().pass().size();
        Child child(launch);
        EXPECT_EQ(child.wait(), exited(1));
        EXPECT_TRUE(same_text(read_all(out.get()), passes(n)));
        EXPECT_EQ(said(err.get()), failure_line("File too large"));
    }
}
#endif

// Some ten million passes, every byte of them looked at, and the program
// still going at the end.
TEST(Stream, KeepsGoingForTenMillionPasses)
{
    Piped run;
    constexpr std::size_t many = 10'000'000;
    constexpr std::size_t chunk = 1U << 14;  // passes read and checked at a time
    const std::string want = passes(chunk);
    for (std::size_t done = 0; done < many; done += chunk) {
        const std::string got = read_exact(run.reader.get(), want.size());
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
    ASSERT_TRUE(eventually(
        [&] { return file_size(file.get()) > held.size() + 3 * target().pass().size(); }));
    EXPECT_TRUE(still_writing(child, [&] { return file_size(file.get()); }));
    child.signal(SIGKILL);
    child.wait();
    const std::string text = read_all(file.get());
    EXPECT_TRUE(same_text(text.substr(0, held.size()), held));
    EXPECT_TRUE(only_passes(text.substr(held.size()), true));
    EXPECT_NE(fcntl(log.get(), F_GETFL) & O_APPEND, 0) << "O_APPEND was cleared";
    EXPECT_EQ(said(err.get()), "");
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
    EXPECT_EQ(said(err.get()), "");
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
    EXPECT_TRUE(still_writing(run));
    run.child.reset();
    EXPECT_EQ(said(run.err.get()), "");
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
    const std::string sink = GetParam();
    // A pipe, or a stream socket as a service manager's log takes it: what
    // has arrived is read; or a file.
    Pipe reader = sink == "socket" ? socket_pair(SOCK_STREAM) : make_pipe();
    Fd file = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.out = sink == "file" ? file.get() : reader.write.get();
    launch.err = err.get();
    Child child(launch);
    reader.write.reset();

    std::size_t seen = 0;  // bytes checked
    const auto arrived = [&] {
        std::string more =
            sink == "file" ? read_all(file.get(), launch.file_size_limit, static_cast<off_t>(seen))
                           : read_exact(reader.read.get(), bytes_waiting(reader.read.get()));
        seen += more.size();
        return more;
    };
    // Under wine the program may take seconds to start writing.
    ASSERT_TRUE(eventually([&] {
        return (sink == "file" ? file_size(file.get()) : bytes_waiting(reader.read.get())) > 0;
    }));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 7));
        child.signal(SIGSTOP);
        ASSERT_TRUE(eventually([&] { return process_state(child.pid()) == 'T'; }));
        ASSERT_TRUE(whole_passes(arrived())) << "after " << seen << " bytes";
        child.signal(SIGCONT);
    }
    EXPECT_TRUE(still_writing(child, [&] {
        arrived();
        return seen;
    }));
}

INSTANTIATE_TEST_SUITE_P(, Flushes, testing::Values("pipe", "file", "socket"));

#if !STATUS_FEED_WINDOWS_PROGRAM
// Through a socket of records, each write the program makes arrives as one
// record: every pass must be one, whole and alone. Under wine a redirected
// standard output is written at once whether the program flushes or not, so
// only the POSIX build shows what the program's own flush does; the pass
// is the same code in both.
TEST(Writes, EveryPassIsOneWriteOfItsOwn)
{
    std::array<int, 2> ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()), 0);
    Fd mine(ends[0]);
    Fd theirs(ends[1]);
    Fd err = temp_file();
    Launch launch;
    launch.out = theirs.get();
    launch.err = err.get();
    Child child(launch);
    theirs.reset();

    std::vector<char> record(1 << 16);
    for (int write = 0; write < 5000; ++write) {
        pollfd ready{mine.get(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())), 1)
            << "no write " << write;
        // MSG_TRUNC: the record's whole length, even past the buffer.
        const ssize_t got = recv(mine.get(), record.data(), record.size(), MSG_TRUNC);
        ASSERT_EQ(got, static_cast<ssize_t>(target().pass().size())) << "write " << write;
        ASSERT_EQ(std::string(record.data(), static_cast<std::size_t>(got)), target().pass())
            << "write " << write;
    }
    EXPECT_EQ(said(err.get()), "");
}
#endif

// --- Standard output fails -------------------------------------------------

struct Failure {
    const char* name;
    enum Output {
        full_device,
        closed,
        reader_gone,
        // Stream sockets whose reader closes with data still unread: the
        // system answers the next write with ECONNRESET (or on some runs,
        // for a UNIX socket, EPIPE).
        unix_stream_reader_gone,
        tcp_reader_gone,
        tcp_reader_resets,  // closes with SO_LINGER 0
        hung_up_terminal,
        full_nonblocking_pipe,  // that nobody reads
        file_limit_in_a_pass,   // RLIMIT_FSIZE at 7 passes and 44 bytes
    } out;
    std::vector<int> ignored;  // signals, in what the program inherits
    std::vector<int> blocked;
    Exit posix;
    Exit windows;  // which has no SIGPIPE
    // What standard error then says, from a POSIX program and from a
    // Windows one under wine (whose texts for the system's errors are
    // wine's own, not Windows'); nullptr: nothing at all.
    const char* posix_reason;
    const char* wine_reason;
    bool posix_only = false;  // a case only a POSIX program meets
};

// The rows this build's program meets.
std::vector<Failure> for_this_program(std::vector<Failure> rows)
{
    if (windows_program) {
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const Failure& row) { return row.posix_only; }),
                   rows.end());
    }
    return rows;
}

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class FailingOutput : public testing::TestWithParam<Failure> {};

constexpr std::size_t limit_passes = 7;
constexpr std::size_t limit_bytes = 44;

TEST_P(FailingOutput, EndsItWithStatus1AndSaysWhyUnlessTheReaderHasGone)
{
    const Failure& failure = GetParam();
    Fd err = temp_file();
    Fd file;
    Pipe pipe;
    std::optional<Terminal> term;  // a pseudo-terminal only where it is the output
    Launch launch;
    launch.err = err.get();
    launch.ignored = failure.ignored;
    launch.blocked = failure.blocked;
    switch (failure.out) {
        case Failure::full_device:
            file = open_path("/dev/full", O_WRONLY);
            launch.out = file.get();
            break;
        case Failure::closed:
            launch.out = closed;
            break;
        case Failure::unix_stream_reader_gone:
            pipe = socket_pair(SOCK_STREAM);
            launch.out = pipe.write.get();
            break;
        case Failure::tcp_reader_gone:
        case Failure::tcp_reader_resets:
            pipe = tcp_connection();
            launch.out = pipe.write.get();
            break;
        case Failure::reader_gone:
        case Failure::full_nonblocking_pipe:
            pipe = make_pipe();
            if (failure.out == Failure::full_nonblocking_pipe) {
                ASSERT_EQ(fcntl(pipe.write.get(), F_SETFL, O_NONBLOCK), 0);
            }
            launch.out = pipe.write.get();
            break;
        case Failure::hung_up_terminal: {
            termios modes = term.emplace().modes();
            modes.c_oflag &= ~tcflag_t{OPOST};  // the program's own bytes
            term->set_modes(modes);
            launch.terminal = &*term;
            break;
        }
        case Failure::file_limit_in_a_pass:
            file = temp_file();
            launch.out = file.get();
            launch.file_size_limit = limit_passes * target().pass().size() + limit_bytes;
            break;
    }
    Child child(launch);
    pipe.write.reset();

    // What arrives before the failure.
    const bool to_socket = failure.out == Failure::unix_stream_reader_gone ||
                           failure.out == Failure::tcp_reader_gone ||
                           failure.out == Failure::tcp_reader_resets;
    if (failure.out == Failure::reader_gone || to_socket) {
        EXPECT_TRUE(whole_passes(read_exact(pipe.read.get(), 2 * target().pass().size())));
        if (to_socket) {
            // Its reader goes with data still unread.
            ASSERT_TRUE(eventually([&] { return bytes_waiting(pipe.read.get()) > 0; }));
        }
        if (failure.out == Failure::tcp_reader_resets) {
            const linger now{1, 0};
            ASSERT_EQ(setsockopt(pipe.read.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
        }
        pipe.read.reset();
    } else if (failure.out == Failure::hung_up_terminal) {
        std::string seen;
        eventually([&] {
            seen += term->read(100ms);
            return seen.size() >= 10 * target().pass().size();
        });
        EXPECT_TRUE(only_passes(seen, true));
        term->hang_up();
    }
    EXPECT_EQ(child.wait(), windows_program ? failure.windows : failure.posix);
    const char* reason = windows_program ? failure.wine_reason : failure.posix_reason;
    const std::string line = said(err.get());
    // qemu catches the SIGHUP that the program ignores with a handler of
    // its own, which now and then interrupts the write that meets the
    // closed terminal: qemu's EINTR, which no ignored signal gives natively.
    const bool qemu_interrupted = failure.out == Failure::hung_up_terminal && !windows_program &&
                                  !target().native() &&
                                  line == failure_line("Interrupted system call");
    if (!qemu_interrupted) {
        EXPECT_EQ(line, reason == nullptr ? "" : failure_line(reason));
    }
    if (failure.out == Failure::full_nonblocking_pipe) {
        const std::string held = read_exact(pipe.read.get(), bytes_waiting(pipe.read.get()));
        EXPECT_FALSE(held.empty());
        EXPECT_TRUE(whole_passes(held));
    } else if (failure.out == Failure::file_limit_in_a_pass) {
        // The write that meets the limit hands over what fits of the pass.
        EXPECT_TRUE(same_text(read_all(file.get()),
                              passes(limit_passes) + target().pass().substr(0, limit_bytes)));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, FailingOutput, testing::ValuesIn(for_this_program({
    //      name                               output                          ignored    blocked
    //      posix               windows    posix reason                        wine reason
    //      posix only
    Failure{"full_device",                     Failure::full_device,           {},        {},
            exited(1),          exited(1), "No space left on device",          "Disk full."},
    Failure{"closed",                          Failure::closed,                {},        {},
            exited(1),          exited(1), "Bad file descriptor",              "Invalid handle."},
    Failure{"reader_gone",                     Failure::reader_gone,           {},        {},
            killed_by(SIGPIPE), exited(1), nullptr,                            nullptr},
    Failure{"reader_gone_sigpipe_ignored",     Failure::reader_gone,           {SIGPIPE}, {},
            exited(1),          exited(1), nullptr,                            nullptr},
    Failure{"reader_gone_sigpipe_blocked",     Failure::reader_gone,           {},        {SIGPIPE},
            exited(1),          exited(1), nullptr,                            nullptr},
    // A stream socket's reader that goes has gone as a pipe's does.
    Failure{"unix_stream_reader_gone",         Failure::unix_stream_reader_gone, {},      {},
            killed_by(SIGPIPE), exited(1), nullptr,                            nullptr},
    Failure{"unix_stream_reader_gone_sigpipe_ignored", Failure::unix_stream_reader_gone, {SIGPIPE}, {},
            exited(1),          exited(1), nullptr,                            nullptr},
    Failure{"tcp_reader_gone",                 Failure::tcp_reader_gone,       {},        {},
            killed_by(SIGPIPE), exited(1), nullptr,                            nullptr},
    Failure{"tcp_reader_gone_sigpipe_ignored", Failure::tcp_reader_gone,       {SIGPIPE}, {},
            exited(1),          exited(1), nullptr,                            nullptr},
    Failure{"tcp_reader_resets",               Failure::tcp_reader_resets,     {},        {},
            killed_by(SIGPIPE), exited(1), nullptr,                            nullptr},
    Failure{"tcp_reader_resets_sigpipe_ignored", Failure::tcp_reader_resets,   {SIGPIPE}, {},
            exited(1),          exited(1), nullptr,                            nullptr},
    // Every write then meets the closed terminal: a failure to name, not a
    // reader that has gone. Under wine the program writes to a console of
    // wine's own, not to the terminal.
    Failure{"hung_up_terminal_sighup_ignored", Failure::hung_up_terminal,      {SIGHUP},  {},
            exited(1),          exited(1), "Input/output error",               nullptr,
            true},
    // Wine waits on a full pipe whatever its flags.
    Failure{"full_nonblocking_pipe",           Failure::full_nonblocking_pipe, {},        {},
            exited(1),          exited(1), "Resource temporarily unavailable", nullptr,
            true},
    // A POSIX resource limit: at its default, SIGXFSZ ends the program.
    Failure{"file_limit_in_a_pass",            Failure::file_limit_in_a_pass,  {},        {},
            killed_by(SIGXFSZ), exited(1), nullptr,                            nullptr,
            true},
    Failure{"file_limit_in_a_pass_sigxfsz_ignored", Failure::file_limit_in_a_pass, {SIGXFSZ}, {},
            exited(1),          exited(1), "File too large",                   nullptr,
            true}})),
    by_name);
// clang-format on

#if !STATUS_FEED_WINDOWS_PROGRAM
// The line gives the reason in the C library's own words whatever language
// the environment asks for, as the program reads no environment.
TEST(FailureLine, IsTheSameWhateverLanguageTheEnvironmentAsksFor)
{
    if (access((target().locales + "/de_DE.UTF-8").c_str(), F_OK) != 0) {
        GTEST_SKIP() << "the German locale was not built: install the locale definitions "
                        "(Debian: locales)";
    }
    const Fd full = open_path("/dev/full", O_WRONLY);
    Fd err = temp_file();
    Launch launch;
    launch.out = full.get();
    launch.err = err.get();
    launch.env = std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LANGUAGE=de",
                                          "LOCPATH=" + target().locales};
    Child child(launch);
    EXPECT_EQ(child.wait(), exited(1));
    EXPECT_EQ(said(err.get()), failure_line("No space left on device"));
}
#endif

// A file whose disk fills, at sizes that leave room for part of a pass: the
// system takes what fits of the write that meets the end, and refuses the
// rest.
class FillingDisk : public testing::TestWithParam<std::size_t> {};

TEST_P(FillingDisk, EndsItWithStatus1AndSaysSoAfterWholePasses)
{
    std::string why_not;
    std::optional<Fd> out = file_on_small_disk(GetParam(), why_not);
    if (!out) {
        GTEST_SKIP() << why_not;
    }
    Fd err = temp_file();
    Launch launch;
    launch.out = out->get();
    launch.err = err.get();
    Child child(launch);
    EXPECT_EQ(child.wait(), exited(1));
    EXPECT_EQ(said(err.get()),
              failure_line(windows_program ? "Disk full." : "No space left on device"));
    const std::string held = read_all(out->get());
    EXPECT_EQ(held.size(), GetParam());
    EXPECT_TRUE(only_passes(held, true));
}

INSTANTIATE_TEST_SUITE_P(, FillingDisk, testing::Values(16U << 10, 64U << 10, 1U << 20),
                         [](const auto& size) { return std::to_string(size.param >> 10) + "k"; });

}  // namespace
}  // namespace test
