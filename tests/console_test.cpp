// The Windows build on a Windows console, as wine gives a program run on a
// terminal: what the console's screen shows, the console's state, and the
// ways a person at it ends the program.

#include "checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace test {
namespace {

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

}  // namespace
}  // namespace test
