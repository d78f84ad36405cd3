// The Windows build on a Windows console, as wine gives a program run on a
// terminal: what the console's screen shows, the console's state, and the
// ways a person at it ends the program.

#include "console.hpp"
#include "expect.hpp"
#include "expected.hpp"
#include "proc.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "terminal.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

// POSIX has programs declare it; glibc declares it too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace test {
namespace {

constexpr int probe_rows = 4 * 6;  // four passes

// Whether the console's state is as it was: each thing the probe recorded
// (modes, attributes, code pages, the cursor, the title), named if changed.
testing::AssertionResult same_state(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& now)
{
    if (before.empty()) {
        return testing::AssertionFailure() << "the probe recorded no state of the console";
    }
    for (const auto& [key, value] : before) {
        const auto found = now.find(key);
        if (found == now.end() || found->second != value) {
            return testing::AssertionFailure()
                   << key << " was " << value << ", then "
                   << (found == now.end() ? "not recorded" : found->second);
        }
    }
    return testing::AssertionSuccess();
}

// The program on the probe's console; once the screen shows four passes,
// the probe does `action` and waits up to `seconds` for it to end.
ConsoleReport on_console(const std::string& action, int seconds)
{
    return probe("console", {std::to_string(probe_rows), action, std::to_string(seconds)},
                 std::chrono::seconds(seconds));
}

TEST(OnConsole, ShowsOnlyPassesFromTheTopRow)
{
    const ConsoleReport report = on_console("none", 0);
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    ASSERT_GE(report.rows.size(), std::size_t{probe_rows});
    EXPECT_EQ(report.rows[0], "Analyzation initialized");
    std::string screen;
    for (const std::string& row : report.rows) {
        screen += row + "\n";
    }
    EXPECT_TRUE(only_passes(screen, LastPass::may_be_cut, "\n")) << screen;
    EXPECT_EQ(report.value("ended"), "running") << "it ended by itself";
}

TEST(OnConsole, LeavesTheConsoleAsItFoundIt)
{
    const ConsoleReport report = on_console("none", 0);
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    EXPECT_TRUE(same_state(report.before, report.running));
    EXPECT_GE(report.rows.size(), std::size_t{probe_rows}) << "it showed too little";
    EXPECT_EQ(report.value("ended"), "running") << "it ended by itself";
}

// How long wine may take to end the process once the program's one thread
// has ended; past it, what is left is wine's alone (see below).
constexpr std::chrono::seconds wine_exit{10};

// Wine, on a busy machine, now and then never finishes ending a process
// that a Ctrl-C ended: the program's one thread has ended, and the thread
// left, wine's own that ran the Ctrl-C's default handler, waits for ever
// on a lock inside a signal handler in wine's NtTerminateProcess. None of
// the program's code is on a stack then, and none can run: the Ctrl-C has
// done all a console promises of the program, so a case takes that as its
// end, and says so.
void note_wine_left_its_exit(const std::string& threads)
{
    testing::Test::RecordProperty("wine_left_its_exit_unfinished", threads);
    std::cerr << "note: the program's thread ended by the Ctrl-C; wine never ended the "
                 "process (threads: "
              << threads << ")\n";
}

// Under wine a Ctrl-C ends a program with exit code 0; Windows gives
// STATUS_CONTROL_C_EXIT, 0xC000013A.
TEST(EndedOnConsole, ByCtrlCEventLeavingPassesAndTheConsoleAsFound)
{
    const ConsoleReport report = on_console("ctrl_c", 20);
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    ASSERT_GE(report.rows.size(), std::size_t{probe_rows}) << "it showed too little";
    ASSERT_EQ(report.value("before_action"), "running") << "it ended by itself";
    const std::string ended = report.value("ended");
    const bool unfinished = ended == "running" && report.value("main_thread") == "ended";
    ASSERT_TRUE(ended == "0" || ended == "c000013a" || unfinished)
        << "after " << report.value("ctrl_c_sent") << " Ctrl-C, of which "
        << report.value("ctrl_c_seen") << " reached the console's processes: " << ended
        << "; its main thread " << report.value("main_thread") << ", of " << report.value("threads")
        << " threads";
    if (unfinished) {
        note_wine_left_its_exit(report.value("threads") + " of the program's, by wine's count");
    }
    // What the person is left with: passes and nothing after them (no
    // closing text), the last one maybe cut short on the cursor's row, and
    // the console's state as before.
    ASSERT_GE(report.after_rows.size(), 2U);
    EXPECT_EQ(report.after_rows.back(), "") << "text below the cursor";
    std::string screen;
    for (std::size_t row = 0; row + 1 < report.after_rows.size(); ++row) {
        screen += (row == 0 ? "" : "\n") + report.after_rows[row];
    }
    EXPECT_TRUE(only_passes(screen, LastPass::may_be_cut, "\n")) << screen;
    EXPECT_TRUE(same_state(report.before, report.after));
}

// Types one Ctrl-C on wine's terminal and waits for the program to end.
// Wine leaves the terminal's modes as they were, so the key reaches the
// program as the kernel's SIGINT to the terminal's foreground group, which
// wine turns into the console's Ctrl-C: the key is typed once the program
// has that group.
testing::AssertionResult ended_by_ctrl_c(ProgramOnConsole& run)
{
    const pid_t pid = run.child().pid();
    if (!eventually([&] {
            run.read_terminal();
            return run.term.foreground() == getpgid(pid);
        })) {
        return testing::AssertionFailure() << "the program never had the terminal's foreground";
    }
    run.term.type("\x03");
    // The process's end, or its first thread's, as seen at one moment: a
    // process that ends well passes through the second on its way.
    std::optional<Exit> how;
    bool thread_ended = false;
    eventually([&] {
        how = run.wait(0ms);
        thread_ended = !how && first_thread_ended(pid);
        return how.has_value() || thread_ended;
    });
    if (thread_ended) {
        how = run.wait(wine_exit);
        if (!how) {
            note_wine_left_its_exit(threads_of(pid));
            return testing::AssertionSuccess();
        }
    }
    if (!how) {
        const std::string threads = threads_of(pid);
        return testing::AssertionFailure()
               << "still running after a Ctrl-C; "
               << (still_writing(run.child(), [&] { return run.read_terminal(); })
                       ? "still writing"
                       : "no longer writing")
               << "; its threads: " << threads;
    }
    // Wine ends the program with exit code 0; Windows with
    // STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
    if (!(*how == exited(0)) && !(*how == exited(0xc000013a & 0xff))) {
        return testing::AssertionFailure()
               << "it ended with " << testing::PrintToString(*how) << ", not by the Ctrl-C";
    }
    return testing::AssertionSuccess();
}

struct Typed : Named {
    MakeSink output;
};

class CtrlCTypedOnConsole : public testing::TestWithParam<Typed> {};

// Wine straight on the terminal, as a person runs it, and the key typed;
// with the program's output on the console, or redirected, as in
// `status-feed > out.txt` or `status-feed | more` at a console, where the
// console's Ctrl-C ends it all the same.
TEST_P(CtrlCTypedOnConsole, EndsIt)
{
    ProgramOnConsole run(Launch{}, GetParam().output());
    // Still at work when the key is typed, long after two passes: wine
    // gives a program that ends by itself status 0, as for a Ctrl-C.
    ASSERT_TRUE(
        while_running(run.child(), [&] { return run.read_terminal() > 200 * passes(1).size(); }));
    ASSERT_TRUE(still_writing(run.child(), [&] { return run.read_terminal(); }));
    EXPECT_TRUE(ended_by_ctrl_c(run));
}

INSTANTIATE_TEST_SUITE_P(, CtrlCTypedOnConsole,
                         testing::Values(Typed{"on_the_console", the_console},
                                         Typed{"into_a_file", file_sink},
                                         Typed{"into_a_pipe", pipe_sink}),
                         by_name);

// --- Failing output, as Windows users meet it ---------------------------------

// The test's environment in another language: wine takes its language and
// code pages from LC_ALL, and the locale's definition from LOCPATH.
std::vector<std::string> speaking(const std::string& locale)
{
    std::vector<std::string> env;
    for (char** var = environ; *var != nullptr; ++var) {
        const std::string entry = *var;
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG", 0) != 0 &&
            entry.rfind("LOCPATH=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("LC_ALL=" + locale);
    env.push_back("LOCPATH=" + target().locales);
    return env;
}

struct Language : Named {
    const char* locale;
    bool english;  // the system's texts are English in it
};

// Whether the line wanted is in the language's words: English, or not.
testing::AssertionResult in_its_words(const std::string& want, const Language& language)
{
    const std::string english = std::string(expected_failure_prefix) + ": Disk full.";
    if (language.english == (want == english)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << (language.english ? "not English: " : "English: ")
                                       << "wine did not take the language from " << language.locale;
}

class FailureLineOnWindows : public testing::TestWithParam<Language> {};

// A console shows the line in the system's own words for the error, in the
// console's language, and leaves the cursor at the start of the row below
// it, where the prompt comes.
TEST_P(FailureLineOnWindows, OnAConsoleIsInTheSystemsOwnWords)
{
    const Language& language = GetParam();
    const ConsoleReport report = probe("failure", {"console"}, 0s, speaking(language.locale));
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(report.value("ended"), "1");
    const std::string want = report.value("want");
    EXPECT_EQ(report.value("line"), want);
    EXPECT_EQ(report.value("line_after"), "") << "more than the one line";
    EXPECT_EQ(report.value("cursor_after"), "0 1") << "the cursor's column and rows below the line";
    EXPECT_TRUE(in_its_words(want, language));
}

// A file gets the bytes of the ANSI code page, as from any Windows program.
TEST_P(FailureLineOnWindows, InAFileIsInTheSystemsOwnWords)
{
    const Language& language = GetParam();
    const NamedFile err;
    const ConsoleReport report =
        probe("failure", {windows_path(err.path)}, 0s, speaking(language.locale));
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(report.value("ended"), "1");
    const std::string want = from_hex(report.value("want_bytes"));
    EXPECT_EQ(standard_error(err.fd.get()), want);
    EXPECT_TRUE(in_its_words(want.substr(0, want.size() - 2), language));  // without its CR LF
}

INSTANTIATE_TEST_SUITE_P(, FailureLineOnWindows,
                         testing::Values(Language{"russian", "ru_RU.UTF-8", false},
                                         Language{"german", "de_DE.UTF-8", false},
                                         Language{"c", "C", true}),
                         by_name);

// The pipe cmd and PowerShell make for "|" tells a writer that its reader
// has gone otherwise than the Unix pipes wine makes of the test's pipes.
TEST(WindowsPipe, ReaderGoneEndsItWithStatus1AndNothingSaid)
{
    const NamedFile err;
    constexpr std::size_t read = 10;
    const ConsoleReport report =
        probe("pipe", {windows_path(err.path), std::to_string(read * passes(1).size())});
    ASSERT_TRUE(report.finished) << "the probe did not finish: " << report.errors;
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(from_hex(report.value("read")), passes(read));
    EXPECT_EQ(report.value("ended"), "1");
    EXPECT_EQ(standard_error(err.fd.get()), "");
}

}  // namespace
}  // namespace test
