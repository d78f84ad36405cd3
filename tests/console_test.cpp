// The Windows build on a Windows console, as wine gives a program run on a
// terminal: what the console's screen shows, the console's state, and the
// ways a person at it ends the program.

#include "expect.hpp"
#include "piped.hpp"
#include "proc.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "terminal.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

// POSIX has programs declare it; glibc declares it too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace test {
namespace {

// How a Windows program under wine names a file: wine's drive Z: is /.
std::string windows_path(const std::string& path)
{
    std::string result = "Z:" + path;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

// The console wine makes of the terminal, as the program's standard output.
class TheConsole : public Sink {
public:
    void attach(Launch& /*launch*/) override {}
};

std::unique_ptr<Sink> the_console()
{
    return std::make_unique<TheConsole>();
}

// A Windows program under wine on a terminal. Wine gives it a console of
// its own and draws that on the terminal, cell by cell with escape
// sequences around each, so the terminal's bytes are not the program's;
// and it waits while the terminal is full, so the terminal is read all
// along.
// Its standard output is the console, unless `output` is another sink,
// which it then drains along with the terminal.
struct ProgramOnConsole {
    explicit ProgramOnConsole(Launch launch, std::unique_ptr<Sink> out = the_console())
        : output(std::move(out))
    {
        term.set_size(25, 80);
        launch.terminal = &term;
        child = start_into(*this->output, launch);
    }

    // What the terminal and the output have taken so far.
    std::size_t read_terminal()
    {
        shown += term.read(10ms);
        redirected += output->arrived().size();
        return shown.size() + redirected;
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

    std::unique_ptr<Sink> output;
    Terminal term;
    std::string shown;
    std::size_t redirected = 0;
    std::unique_ptr<Child> child;
};

// A file the probe opens by its name and the test reads through `fd`.
struct NamedFile {
    NamedFile() : fd(mkostemp(path.data(), O_CLOEXEC))
    {
        if (fd.get() < 0) {
            ADD_FAILURE() << "mkostemp failed";
        }
    }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile() { unlink(path.c_str()); }

    std::string path = "/tmp/status-feed-probe-XXXXXX";
    Fd fd;
};

// What the console probe reported (see console_probe.cpp).
struct ConsoleReport {
    std::map<std::string, std::string> before;   // the console's state
    std::map<std::string, std::string> running;  // the same, while it runs
    std::map<std::string, std::string> after;    // the same, once it has ended
    std::vector<std::string> rows;               // while it runs
    std::vector<std::string> after_rows;         // once it has ended
    std::map<std::string, std::string> values;   // every other key
    std::string errors;

    // The value of a key, or "" if the probe did not report it.
    [[nodiscard]] std::string value(const std::string& key) const
    {
        const auto found = values.find(key);
        return found == values.end() ? "" : found->second;
    }
};

// Runs the console probe on a console of its own: `args` after the probe's
// mode, the program and the report; `env`, if given, is the probe's and the
// program's environment. It waits for the probe `limit` beyond patience.
ConsoleReport probe(const std::string& mode, const std::vector<std::string>& args,
                    std::chrono::seconds limit = 0s,
                    std::optional<std::vector<std::string>> env = std::nullopt)
{
    const NamedFile file;
    Launch launch;
    launch.program = target().console_probe;
    launch.args = {mode, windows_path(target().program), windows_path(file.path)};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = std::move(env);
    ProgramOnConsole run(launch);
    const std::optional<Exit> how = run.wait(2 * patience + limit);
    EXPECT_EQ(how, exited(0)) << "the probe did not finish";

    ConsoleReport report;
    std::istringstream lines(read_all(file.fd.get(), std::size_t{1} << 20));
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        const auto item = value.find(' ');
        const std::string item_value = item == std::string::npos ? "" : value.substr(item + 1);
        if (key == "before") {
            report.before[value.substr(0, item)] = item_value;
        } else if (key == "running") {
            report.running[value.substr(0, item)] = item_value;
        } else if (key == "after") {
            report.after[value.substr(0, item)] = item_value;
        } else if (key == "row") {
            report.rows.push_back(value);
        } else if (key == "after_row") {
            report.after_rows.push_back(value);
        } else if (key == "error") {
            report.errors += line + "\n";
        } else {
            report.values[key] = value;
        }
    }
    return report;
}

constexpr int probe_rows = 4 * 6;  // four passes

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
    EXPECT_EQ(report.errors, "");
    ASSERT_GE(report.rows.size(), std::size_t{probe_rows});
    EXPECT_EQ(report.rows[0], "Analyzation initialized");
    std::string screen;
    for (const std::string& row : report.rows) {
        screen += row + "\n";
    }
    EXPECT_TRUE(only_passes(screen, true, "\n")) << screen;
    EXPECT_EQ(report.value("ended"), "running") << "it ended by itself";
}

TEST(OnConsole, LeavesTheConsoleAsItFoundIt)
{
    const ConsoleReport report = on_console("none", 0);
    EXPECT_EQ(report.errors, "");
    // Modes, attributes, code pages, the cursor's size and visibility, title.
    EXPECT_EQ(report.before.size(), 8U);
    EXPECT_EQ(report.running, report.before);
    EXPECT_GE(report.rows.size(), std::size_t{probe_rows}) << "it showed too little";
    EXPECT_EQ(report.value("ended"), "running") << "it ended by itself";
}

// Under wine a Ctrl-C ends a program with exit code 0; Windows gives
// STATUS_CONTROL_C_EXIT, 0xC000013A.
TEST(EndedOnConsole, ByCtrlCEventLeavingPassesAndTheConsoleAsFound)
{
    const ConsoleReport report = on_console("ctrl_c", 20);
    EXPECT_EQ(report.errors, "");
    ASSERT_GE(report.rows.size(), std::size_t{probe_rows}) << "it showed too little";
    ASSERT_EQ(report.value("before_action"), "running") << "it ended by itself";
    const std::string ended = report.value("ended");
    ASSERT_TRUE(ended == "0" || ended == "c000013a")
        << "after " << report.value("ctrl_c_sent") << " Ctrl-C: " << ended;
    // What the person is left with: passes and nothing after them (no
    // closing text), the last one maybe cut short on the cursor's row, and
    // the console's state as before.
    ASSERT_GE(report.after_rows.size(), 2U);
    EXPECT_EQ(report.after_rows.back(), "") << "text below the cursor";
    std::string screen;
    for (std::size_t row = 0; row + 1 < report.after_rows.size(); ++row) {
        screen += (row == 0 ? "" : "\n") + report.after_rows[row];
    }
    EXPECT_TRUE(only_passes(screen, true, "\n")) << screen;
    EXPECT_EQ(report.after.size(), 8U);
    EXPECT_EQ(report.after, report.before);
}

// Types Ctrl-C on wine's terminal until the program ends. Wine now and
// then lets a Ctrl-C go by, as it does one sent through the console's API:
// a second is typed if the first has not ended it in half the wait.
testing::AssertionResult ended_by_ctrl_c(ProgramOnConsole& run)
{
    std::optional<Exit> how;
    int typed = 0;
    while (!how && typed < 2) {
        run.term.type("\x03");
        ++typed;
        how = run.wait(patience / 2);
    }
    if (!how) {
        return testing::AssertionFailure() << "still running after " << typed << " Ctrl-C";
    }
    // Wine ends the program with exit code 0; Windows with
    // STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
    if (!(*how == exited(0)) && !(*how == exited(0xc000013a & 0xff))) {
        return testing::AssertionFailure()
               << "it ended with " << testing::PrintToString(*how) << ", not by the Ctrl-C";
    }
    return testing::AssertionSuccess();
}

struct Typed {
    const char* name;
    MakeSink output;
};

void PrintTo(const Typed& row, std::ostream* out)
{
    *out << row.name;
}

class CtrlCTypedOnConsole : public testing::TestWithParam<Typed> {};

// Wine straight on the terminal, as a person runs it, and the key typed;
// with the program's output on the console, or redirected, as in
// `status-feed > out.txt` or `status-feed | more` at a console, where the
// console's Ctrl-C ends it all the same.
TEST_P(CtrlCTypedOnConsole, EndsIt)
{
    ProgramOnConsole run(Launch{}, GetParam().output());
    ASSERT_TRUE(still_writing(*run.child, [&] { return run.read_terminal(); }));
    EXPECT_TRUE(ended_by_ctrl_c(run));
}

INSTANTIATE_TEST_SUITE_P(, CtrlCTypedOnConsole,
                         testing::Values(Typed{"on_the_console", the_console},
                                         Typed{"into_a_file", file_sink},
                                         Typed{"into_a_pipe", pipe_sink}),
                         by_name);

// --- Failing output, as Windows users meet it ---------------------------------

// The probe's hex back into bytes.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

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

struct Language {
    const char* name;
    const char* locale;
    bool english;  // the system's texts are English in it
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

// Whether the line wanted is in the language's words: English, or not.
testing::AssertionResult in_its_words(const std::string& want, const Language& language)
{
    const std::string english = "status-feed: cannot write to standard output: Disk full.";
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
        probe("pipe", {windows_path(err.path), std::to_string(read * target().pass().size())});
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(from_hex(report.value("read")), passes(read));
    EXPECT_EQ(report.value("ended"), "1");
    EXPECT_EQ(standard_error(err.fd.get()), "");
}

}  // namespace
}  // namespace test
