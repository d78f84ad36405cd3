// A Windows program under wine on a console of its own, which wine draws
// on a terminal, and the console probe (console_probe.cpp) that reports
// what that console shows.
#pragma once

#include "child.hpp"
#include "descriptors.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "terminal.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

// How a Windows program under wine names a file: wine's drive Z: is /.
std::string windows_path(const std::string& path);

// The console wine makes of the terminal, as the program's standard output.
std::unique_ptr<Sink> the_console();

// A Windows program under wine on a terminal. Wine gives it a console of
// its own and draws that on the terminal, cell by cell with escape
// sequences around each, so the terminal's bytes are not the program's;
// and it waits while the terminal is full, so the terminal is read all
// along. Its standard output is the console, unless `output` is another
// sink, which it then drains along with the terminal.
class ProgramOnConsole {
public:
    explicit ProgramOnConsole(Launch launch, std::unique_ptr<Sink> output = the_console());

    [[nodiscard]] Child& child() { return run_->child(); }
    // What the terminal and the output have taken so far.
    std::size_t read_terminal();
    // How the job ended, or nothing if it still runs after limit.
    std::optional<Exit> wait(std::chrono::milliseconds limit);

    Terminal term;
    std::string shown;
    std::size_t redirected = 0;

private:
    std::unique_ptr<Running> run_;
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
    bool finished = false;  // the probe ended, with status 0

    // The value of a key, or "" if the probe did not report it.
    [[nodiscard]] std::string value(const std::string& key) const;
};

// The report the probe wrote, line by line: "KEY VALUE", or for the
// console's state "before|running|after NAME VALUE".
ConsoleReport parse_report(const std::string& text);

// A report's hex back into bytes.
std::string from_hex(const std::string& hex);

// Runs the console probe on a console of its own: `args` after the probe's
// mode, the program and the report; `env`, if given, is the probe's and the
// program's environment. It waits for the probe `limit` beyond patience.
ConsoleReport probe(const std::string& mode, const std::vector<std::string>& args,
                    std::chrono::seconds limit = std::chrono::seconds{0},
                    std::optional<std::vector<std::string>> env = std::nullopt);

}  // namespace test
