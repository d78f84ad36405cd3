// The system calls the program makes, as the system's tracer sees them:
// once its first pass has begun, its writes and nothing else.

#include "expect.hpp"
#include "expected.hpp"
#include "proc.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "terminal.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// The program run by strace, which writes each call it makes to `trace`.
// The program dies with strace, as strace does with the test.
Launch traced(const NamedFile& trace)
{
    Launch launch;
    launch.wrapper = {target().strace, "-f", "-s",      "0",           "-o",
                      trace.path,      "--", "setpriv", "--pdeathsig", "KILL"};
    return launch;
}

// What strace saw of the program: each call without the process id strace
// puts in front or the spaces it lines results up with, a call that
// another process or thread makes saying so; those before its first write
// to standard output apart from those from it on.
struct Trace {
    std::vector<std::string> before_first_write;
    std::vector<std::string> from_first_write;
};

Trace calls_of(const NamedFile& file)
{
    std::istringstream lines(read_all(file.fd.get()));
    Trace trace;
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
        (program.empty() ? trace.before_first_write : trace.from_first_write)
            .push_back(program.empty() || pid == program ? call
                                                         : "another process or thread: " + call);
    }
    return trace;
}

// Whether strace showed every call, not a chosen few: the program's start
// is there, from the execve that setpriv makes into it.
testing::AssertionResult every_call_traced(const Trace& trace)
{
    const auto& start = trace.before_first_write;
    const auto count = std::count_if(start.begin(), start.end(), [](const std::string& call) {
        return call.rfind("execve(", 0) == 0;
    });
    if (count < 2 || start.size() < 20) {
        return testing::AssertionFailure()
               << "the trace holds " << start.size() << " calls before the first write, " << count
               << " of them execve: not every call was traced";
    }
    return testing::AssertionSuccess();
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

// Lets the traced program run until the trace holds more than `calls`
// calls from its first write on, however many came before it (`drain`
// takes what it writes meanwhile), then kills it.
testing::AssertionResult kill_once_traced(Child& strace, const NamedFile& trace, std::size_t calls,
                                          const std::function<void()>& drain)
{
    const testing::AssertionResult traced = while_running(strace, [&] {
        drain();
        return calls_of(trace).from_first_write.size() > calls;
    });
    if (!traced) {
        return traced;
    }
    const pid_t program = tracee(strace);
    if (program <= 0) {
        return testing::AssertionFailure() << "strace ran nothing, or it has ended";
    }
    kill(program, SIGKILL);
    return testing::AssertionSuccess();
}

// The size of a write to standard output that the system took whole, or
// 0 if the call is something else.
std::size_t write_size(const std::string& call)
{
    const std::string head = "write(1, \"\"..., ";
    if (call.rfind(head, 0) != 0) {
        return 0;
    }
    const std::size_t close = call.find(") = ", head.size());
    if (close == std::string::npos ||
        call.substr(close + 4) != call.substr(head.size(), close - head.size())) {
        return 0;
    }
    return std::stoul(call.substr(head.size(), close - head.size()));
}

// How the writes may cut the text into pieces: each a whole pass, or any
// size, so long as each pass ends with the end of a write (it was flushed as
// it was written, as a person sees it on a terminal).
enum class Pieces { one_pass_each, passes_flushed };

// Whether the calls are writes of passes, cut as `pieces` allows, and
// nothing else, up to the end a SIGKILL makes, with at least `at_least`
// whole passes.
testing::AssertionResult only_writes(const std::vector<std::string>& calls, Pieces pieces,
                                     std::size_t at_least)
{
    const std::size_t pass = passes(1).size();
    std::size_t writes = 0;
    std::size_t written = 0;
    for (; writes < calls.size(); ++writes) {
        const std::size_t n = write_size(calls[writes]);
        const bool fits = pieces == Pieces::one_pass_each ? n == pass : written % pass + n <= pass;
        if (n == 0 || !fits) {
            break;
        }
        written += n;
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
               << "after " << writes << " writes of " << written
               << " bytes of passes: " << (rest == 0 ? "no end" : calls[writes].substr(0, 200));
    }
    if (written / pass < at_least) {
        return testing::AssertionFailure() << "only " << written / pass << " passes written";
    }
    return testing::AssertionSuccess() << writes << " writes";
}

constexpr std::size_t traced_passes = 3000;
// Calls let through beyond those the passes need before the kill: the
// SIGKILL can cut the call in flight short.
constexpr std::size_t spare_calls = 20;

struct TracedSink : Named {
    MakeSink sink;
};

class Calls : public SkipsWithout<why_no_strace, testing::TestWithParam<TracedSink>> {};

// Into a pipe, a file, the null device or a stream socket, as the C library
// leaves its buffering: one write of one pass a pass, and no other call.
TEST_P(Calls, AreOneWriteOfOnePassAPassAndNothingElse)
{
    const NamedFile file;
    Running run(GetParam().sink(), traced(file));
    Child& strace = run.child();
    ASSERT_TRUE(
        kill_once_traced(strace, file, traced_passes + spare_calls, [&] { run.sink().arrived(); }));
    ASSERT_EQ(strace.wait(), killed_by(SIGKILL));
    const Trace trace = calls_of(file);
    ASSERT_TRUE(every_call_traced(trace));
    EXPECT_TRUE(only_writes(trace.from_first_write, Pieces::one_pass_each, traced_passes));
    EXPECT_TRUE(run.said_nothing());
}

INSTANTIATE_TEST_SUITE_P(, Calls,
                         testing::Values(TracedSink{"pipe", pipe_sink},
                                         TracedSink{"file", file_sink},
                                         TracedSink{"null_device", null_device_sink},
                                         TracedSink{"stream_socket", stream_socket_sink}),
                         by_name);

class CallsOnTerminal : public SkipsWithout<why_no_strace> {};

// The sizes of the first writes, as strace shows them.
std::vector<std::size_t> first_write_sizes(const std::vector<std::string>& calls, std::size_t n)
{
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < calls.size() && sizes.size() < n; ++i) {
        sizes.push_back(write_size(calls[i]));
    }
    return sizes;
}

// On a terminal, as a person sees it: each pass whole and flushed as it is
// written, in the writes the C library's line buffering makes, as the man
// page gives them (the first pass line by line, each later one as the
// block and its empty line), and no other call.
TEST_F(CallsOnTerminal, AreWritesThatEndEveryPassAndNothingElse)
{
    const NamedFile file;
    Launch launch = traced(file);
    launch.err = run_file;
    Running run(std::make_unique<TerminalSink>(no_output_processing), launch);
    Child& strace = run.child();
    ASSERT_TRUE(kill_once_traced(strace, file, 2 * traced_passes + spare_calls,
                                 [&] { run.sink().arrived(); }));
    strace.wait();
    const Trace trace = calls_of(file);
    ASSERT_TRUE(every_call_traced(trace));
    EXPECT_TRUE(only_writes(trace.from_first_write, Pieces::passes_flushed, traced_passes));
    // Each line with its newline and the empty line, then a block and its
    // empty line twice.
    std::vector<std::size_t> lines_then_blocks;
    for (const char* line : expected_lines) {
        lines_then_blocks.push_back(std::string_view(line).size() + 1);
    }
    const std::size_t block = pass_text("\n").size() - 1;
    lines_then_blocks.insert(lines_then_blocks.end(), {1, block, 1, block, 1});
    EXPECT_EQ(first_write_sizes(trace.from_first_write, lines_then_blocks.size()),
              lines_then_blocks);
    EXPECT_TRUE(run.said_nothing());
}

class CallsOnFailure : public SkipsWithout<why_no_strace> {};

// A full disk: the write that fails, the line that says so, and the end.
TEST_F(CallsOnFailure, AreTheFailedWriteTheLineAndTheEnd)
{
    const NamedFile file;
    Running run(full_device(), traced(file));
    const std::optional<Exit> how = run.wait();
    ASSERT_TRUE(how) << "still running";
    ASSERT_EQ(*how, exited(1));  // else the trace's end differs too
    const std::string line = failure_line("No space left on device");
    const std::vector<std::string> want = {
        "write(1, \"\"..., " + std::to_string(pass_text("\n").size()) +
            ") = -1 ENOSPC (No space left on device)",
        "write(2, \"\"..., " + std::to_string(line.size()) + ") = " + std::to_string(line.size()),
        "exit_group(1) = ?", "+++ exited with 1 +++"};
    const Trace trace = calls_of(file);
    ASSERT_TRUE(every_call_traced(trace));
    EXPECT_EQ(trace.from_first_write, want);
    EXPECT_TRUE(run.said(line));
}

// The calls that send a signal.
constexpr const char* signal_calls[] = {"kill(", "tkill(", "tgkill(", "rt_sigqueueinfo(",
                                        "rt_tgsigqueueinfo("};

// Whether a call sends a signal; and whether it is the one a program sends
// itself, a SIGPIPE to its own process and thread (tgkill(N, N, SIGPIPE)).
bool sends_a_signal(const std::string& call)
{
    return std::any_of(std::begin(signal_calls), std::end(signal_calls),
                       [&](const char* name) { return call.rfind(name, 0) == 0; });
}

bool sigpipe_to_itself(const std::string& call)
{
    const std::string prefix = "tgkill(";
    const std::size_t comma = call.find(", ", prefix.size());
    if (call.rfind(prefix, 0) != 0 || comma == std::string::npos) {
        return false;
    }
    const std::string rest = call.substr(prefix.size(), comma - prefix.size()) + ", SIGPIPE)";
    return call.compare(comma + 2, rest.size(), rest) == 0;
}

// A reset connection: whatever the write that fails says, the SIGPIPE
// that ends the program is the system's or one it sends itself, never one
// sent to its process group, which would reach whatever shares it (a
// pipeline's other programs, a shell).
TEST_F(CallsOnFailure, SignalNothingButItself)
{
    const NamedFile file;
    Running run(tcp_whose_reader_resets(), traced(file));
    ASSERT_TRUE(run.make_it_fail());
    const std::optional<Exit> how = run.wait();
    ASSERT_TRUE(how) << "still running";
    const Trace trace = calls_of(file);
    ASSERT_TRUE(every_call_traced(trace));
    for (const std::string& call : trace.from_first_write) {
        EXPECT_FALSE(sends_a_signal(call) && !sigpipe_to_itself(call))
            << "it sends a signal otherwise than to itself: " << call;
    }
    EXPECT_EQ(trace.from_first_write.back(), "+++ killed by SIGPIPE +++");
}

}  // namespace
}  // namespace test
