/*
 * Runs a program on a terminal that ProgramOnConsole owns and turns the probe's text report into a
 * ConsoleReport. The caller's sink is wrapped in OnTheTerminalOf, so the launch gets both that
 * sink's output and the shared terminal. While wait() polls for the end, read_terminal() drains
 * the two together. probe() joins the parts: it names a temporary file in the arguments, runs the
 * program, then parses what the file holds.
 */
#include "console.hpp"

#include "target.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace test {
namespace {

class TheConsole : public Sink {
public:
    void attach(Launch& /*launch*/) override {}
};

// A sink for a program whose terminal is the console's: the terminal
// stays the ProgramOnConsole's, which lets go of it too.
class OnTheTerminalOf : public Sink {
public:
    OnTheTerminalOf(std::unique_ptr<Sink> output, Terminal& term)
        : output_(std::move(output)), term_(term)
    {
    }
    void attach(Launch& launch) override
    {
        // The wrapped sink attaches first, so the terminal set below stands whatever that sink put
        // there.
        output_->attach(launch);
        launch.terminal = &term_;
    }
    void started() override { output_->started(); }
    std::string arrived() override { return output_->arrived(); }
    void let_go() override
    {
        output_->let_go();
        term_.hang_up();
    }

private:
    std::unique_ptr<Sink> output_;
    // Not owned: ProgramOnConsole declares term before run_, so the terminal outlives the Running
    // that holds this sink.
    Terminal& term_;
};

}  // namespace

std::string windows_path(const std::string& path)
{
    std::string result = "Z:" + path;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

std::unique_ptr<Sink> the_console()
{
    return std::make_unique<TheConsole>();
}

ProgramOnConsole::ProgramOnConsole(Launch launch, std::unique_ptr<Sink> output)
{
    term.set_size(25, 80);
    // The size is set before this, so the program starts on 25 rows of 80 columns.
    run_ = std::make_unique<Running>(std::make_unique<OnTheTerminalOf>(std::move(output), term),
                                     std::move(launch));
}

std::size_t ProgramOnConsole::read_terminal()
{
    // Waits up to 10ms, which also paces the loop in wait(). Of the redirected output only the
    // byte count is kept, and the sum returned never shrinks.
    shown += term.read(10ms);
    redirected += run_->sink().arrived().size();
    return shown.size() + redirected;
}

std::optional<Exit> ProgramOnConsole::wait(std::chrono::milliseconds limit)
{
    std::optional<Exit> how;
    eventually(
        [&] {
            read_terminal();
            how = child().wait(0ms);
            return how.has_value();
        },
        limit);
    return how;
}

std::string ConsoleReport::value(const std::string& key) const
{
    const auto found = values.find(key);
    return found == values.end() ? "" : found->second;
}

ConsoleReport parse_report(const std::string& text)
{
    ConsoleReport report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "before size 80 25" gives key "before", name "size" and item value "80 25". Without a
        // space substr takes the whole line and the value is "". A repeated name keeps its last
        // value, while rows pile up in order.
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

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    // "0d0a" gives two bytes; an odd last digit is dropped, and std::stoi throws on a pair that
    // does not start as hex.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

ConsoleReport probe(const std::string& mode, const std::vector<std::string>& args,
                    std::chrono::seconds limit, std::optional<std::vector<std::string>> env)
{
    // Declared before the run, so the file still has its name until the probe's run is over and
    // the report is read.
    const NamedFile file;
    Launch launch;
    launch.program = target().console_probe;
    launch.args = {mode, windows_path(target().program), windows_path(file.path)};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = std::move(env);
    ProgramOnConsole run(launch);
    const std::optional<Exit> how = run.wait(2 * patience + limit);
    ConsoleReport report = parse_report(read_all(file.fd.get(), std::size_t{1} << 20));
    // An empty optional equals no Exit, so a probe that ran out of time counts as not finished.
    report.finished = how == exited(0);
    return report;
}

}  // namespace test
