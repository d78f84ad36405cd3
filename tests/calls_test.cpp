// The system calls the program makes, as the system's tracer sees them:
// once its first pass has begun, its writes and nothing else.

#include "checks.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

#define SKIP_UNLESS_TRACEABLE()                                                                  \
    if (target().strace.empty() || !target().native() || target().sanitized) {                   \
        GTEST_SKIP() << "strace cannot show this build's own calls: "                            \
                     << (!target().native()   ? "it would trace qemu's calls"                    \
                         : target().sanitized ? "the sanitizers' runtime makes calls of its own" \
                                              : "strace was not found");                         \
    }

// A file strace writes its trace to, removed when done.
struct TraceFile {
    TraceFile() : fd(mkostemp(path.data(), O_CLOEXEC)) {}
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    ~TraceFile() { unlink(path.c_str()); }

    std::string path = "/tmp/status-feed-trace-XXXXXX";
    Fd fd;
};

// The program run by strace, which writes each call it makes to `trace`.
// The program dies with strace, as strace does with the test.
Launch traced(const TraceFile& trace)
{
    Launch launch;
    launch.wrapper = {target().strace, "-f", "-s",      "0",           "-o",
                      trace.path,      "--", "setpriv", "--pdeathsig", "KILL"};
    return launch;
}

// The calls from the program's first write to standard output on, without
// the process id strace puts in front or the spaces it lines results up
// with; a call that another process or thread makes says so.
std::vector<std::string> calls_from_first_write(const TraceFile& trace)
{
    std::istringstream lines(read_all(trace.fd.get()));
    std::vector<std::string> calls;
    std::string line;
    std::string program;  // its process id
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        const std::string pid = line.substr(0, space);
        std::string call;
        for (const char c : line.substr(space + 1)) {
            if (c != ' ' || (!call.empty() && call.back() != ' ')) {
                call += c;
            }
        }
        if (program.empty() && call.rfind("write(1, ", 0) == 0) {
            program = pid;
        }
        if (!program.empty()) {
            calls.push_back(pid == program ? call : "another process or thread: " + call);
        }
    }
    return calls;
}

// The one strace started: the program, once setpriv has run it.
pid_t tracee(const Child& strace)
{
    const std::string children = "/proc/" + std::to_string(strace.pid()) + "/task/" +
                                 std::to_string(strace.pid()) + "/children";
    pid_t pid = 0;
    std::ifstream(children) >> pid;
    return pid;
}

// Lets the traced program run until the trace holds more than `lines`
// lines, whatever came before its first write (`drain` takes what it writes
// meanwhile), then kills it.
testing::AssertionResult kill_once_traced(Child& strace, const TraceFile& trace, std::size_t lines,
                                          const std::function<void()>& drain)
{
    eventually([&] {
        drain();
        const std::string text = read_all(trace.fd.get());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > lines ||
               strace.wait(0ms);
    });
    const pid_t program = tracee(strace);
    if (program <= 0) {
        return testing::AssertionFailure() << "strace ran nothing, or it has ended";
    }
    kill(program, SIGKILL);
    return testing::AssertionSuccess();
}

// A write to standard output of `size` bytes that the system took whole.
std::string write_of(std::size_t size)
{
    return "write(1, \"\"..., " + std::to_string(size) + ") = " + std::to_string(size);
}

// Whether the calls are `size` writes over and over and nothing else, up to
// the end a SIGKILL makes.
testing::AssertionResult only_writes(const std::vector<std::string>& calls,
                                     const std::vector<std::size_t>& first,
                                     const std::vector<std::size_t>& then, std::size_t at_least)
{
    std::size_t writes = 0;
    for (; writes < calls.size(); ++writes) {
        const std::size_t n =
            writes < first.size() ? first[writes] : then[(writes - first.size()) % then.size()];
        if (calls[writes] != write_of(n)) {
            break;
        }
    }
    // The call the SIGKILL cut short, which strace, looking at a process
    // that is going, may not name right ("???", a call's resumption, a
    // result it could not read, or errno -1, which no call gives), then the
    // end.
    const auto ends_with = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    const auto cut_short = [&](const std::string& call) {
        return call.rfind("<... ", 0) == 0 || ends_with(call, " = ?") ||
               ends_with(call, " = ? <unavailable>") || ends_with(call, "<unfinished ...>") ||
               ends_with(call, " = -1 (errno 18446744073709551615)");
    };
    const std::size_t rest = calls.size() - writes;
    const bool ended = rest >= 1 && rest <= 3 && calls.back() == "+++ killed by SIGKILL +++" &&
                       std::all_of(calls.begin() + static_cast<std::ptrdiff_t>(writes),
                                   calls.end() - 1, cut_short);
    if (!ended) {
        return testing::AssertionFailure()
               << "after " << writes
               << " writes of passes: " << (rest == 0 ? "no end" : calls[writes]);
    }
    if (writes < at_least) {
        return testing::AssertionFailure() << "only " << writes << " writes of passes";
    }
    return testing::AssertionSuccess() << writes << " writes";
}

constexpr std::size_t traced_passes = 3000;

struct Sink {
    const char* name;
    enum Kind { pipe, file, null_device, stream_socket } kind;
};

void PrintTo(const Sink& sink, std::ostream* out)
{
    *out << sink.name;
}

class Calls : public testing::TestWithParam<Sink> {};

// Into a pipe, a file, the null device or a stream socket, as the C library
// leaves its buffering: one write of one pass a pass, and no other call.
TEST_P(Calls, AreOneWriteOfOnePassAPassAndNothingElse)
{
    SKIP_UNLESS_TRACEABLE();
    const Sink::Kind kind = GetParam().kind;
    const TraceFile trace;
    Pipe reader = kind == Sink::stream_socket ? socket_pair(SOCK_STREAM) : make_pipe();
    Fd file = kind == Sink::file ? temp_file() : open_path("/dev/null", O_WRONLY);
    Fd err = temp_file();
    Launch launch = traced(trace);
    const bool read = kind == Sink::pipe || kind == Sink::stream_socket;
    launch.out = read ? reader.write.get() : file.get();
    launch.err = err.get();
    Child strace(launch);
    reader.write.reset();
    ASSERT_TRUE(kill_once_traced(strace, trace, traced_passes + 200, [&] {
        if (read) {
            read_exact(reader.read.get(), bytes_waiting(reader.read.get()));
        }
    }));
    EXPECT_EQ(strace.wait(), killed_by(SIGKILL));
    EXPECT_TRUE(
        only_writes(calls_from_first_write(trace), {}, {target().pass().size()}, traced_passes));
    EXPECT_EQ(said(err.get()), "");
}

INSTANTIATE_TEST_SUITE_P(, Calls,
                         testing::Values(Sink{"pipe", Sink::pipe}, Sink{"file", Sink::file},
                                         Sink{"null_device", Sink::null_device},
                                         Sink{"stream_socket", Sink::stream_socket}),
                         by_name);

// On a terminal the C library writes line-buffered: the first pass line by
// line, then each pass as the block and the empty line's newline.
TEST(CallsOnTerminal, AreTheFirstPassLineByLineThenTwoWritesAPass)
{
    SKIP_UNLESS_TRACEABLE();
    const TraceFile trace;
    Terminal term;
    termios modes = term.modes();
    modes.c_oflag &= ~tcflag_t{OPOST};
    term.set_modes(modes);
    Fd err = temp_file();
    Launch launch = traced(trace);
    launch.terminal = &term;
    launch.err = err.get();
    Child strace(launch);
    ASSERT_TRUE(kill_once_traced(strace, trace, 2 * traced_passes + 200,
                                 [&] { static_cast<void>(term.drain()); }));
    strace.wait();
    EXPECT_TRUE(only_writes(calls_from_first_write(trace), {24, 19, 19, 16, 18, 1}, {96, 1},
                            2 * traced_passes));
    EXPECT_EQ(said(err.get()), "");
}

// A full disk: the write that fails, the line that says so, and the end.
TEST(CallsOnFailure, AreTheFailedWriteTheLineAndTheEnd)
{
    SKIP_UNLESS_TRACEABLE();
    const TraceFile trace;
    const Fd full = open_path("/dev/full", O_WRONLY);
    Fd err = temp_file();
    Launch launch = traced(trace);
    launch.out = full.get();
    launch.err = err.get();
    Child strace(launch);
    EXPECT_EQ(strace.wait(), exited(1));
    const std::string line = failure_line("No space left on device");
    const std::vector<std::string> want = {
        "write(1, \"\"..., 97) = -1 ENOSPC (No space left on device)",
        "write(2, \"\"..., " + std::to_string(line.size()) + ") = " + std::to_string(line.size()),
        "exit_group(1) = ?", "+++ exited with 1 +++"};
    EXPECT_EQ(calls_from_first_write(trace), want);
    EXPECT_EQ(said(err.get()), line);
}

}  // namespace
}  // namespace test
