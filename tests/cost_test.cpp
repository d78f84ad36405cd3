// What the program costs: the heap allocations it makes and the
// instructions a pass takes, counted by valgrind.

#include "expect.hpp"
#include "limits.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "skips.hpp"
#include "waiting.hpp"

#include <cctype>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- Memory ----------------------------------------------------------------

// Whether a program run under valgrind ended as `want` and wrote exactly
// what its capped file holds; what valgrind said, shown on failure.
testing::AssertionResult ran_as_wanted(Running& run, const Exit& want, const std::string& log)
{
    const std::optional<Exit> how = run.wait();
    if (!how || !(*how == want)) {
        return testing::AssertionFailure()
               << "it ended with "
               << (how ? testing::PrintToString(*how) : "nothing: still running") << " where "
               << testing::PrintToString(want) << " was wanted; valgrind said "
               << testing::PrintToString(log.substr(0, 2000));
    }
    return run.sink().holds_after();
}

// Runs the program under memcheck until its output, capped at n passes,
// fails; returns the number of heap allocations it made, or nothing, with
// the failure added, if the run went wrong.
std::optional<long> heap_allocations(std::size_t n)
{
    Launch launch;
    launch.wrapper = {target().valgrind, "--leak-check=full", "--error-exitcode=99", "--vgdb=no"};
    launch.ignored = {SIGXFSZ};
    Running run(file_capped_at(n, 0), launch);
    // Status 1 is the program's own; memcheck's errors and leaks give 99.
    run.wait();
    const std::string log = run.standard_error(tool_log_limit);
    const std::string shown = log.substr(0, error_read_limit);
    const testing::AssertionResult ran = ran_as_wanted(run, exited(1), log);
    if (!ran) {
        ADD_FAILURE() << ran.message();
        return std::nullopt;
    }
    const std::string summary = "total heap usage: ";
    const auto at = log.find(summary);
    if (log.find("ERROR SUMMARY: 0 errors") == std::string::npos || at == std::string::npos) {
        ADD_FAILURE() << "errors, or no heap summary, in:\n" << shown;
        return std::nullopt;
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

class Memory : public SkipsWithout<why_no_allocation_count> {};

TEST_F(Memory, AllocatesNothingPerPassAndLeavesNothingBehind)
{
    const std::optional<long> few = heap_allocations(10);
    if (!few) {
        return;  // the run that went wrong has said how
    }
    const std::optional<long> many = heap_allocations(10000);
    if (!many) {
        return;  // the run that went wrong has said how
    }
    EXPECT_EQ(*few, *many) << "heap allocations in 10 passes and in 10000";
}

// --- What a pass costs -------------------------------------------------------

// How a program that meets the file-size limit ends: status-feed stops on
// the failed write, with SIGXFSZ ignored; the plain loop, which would spin
// on a failed stream, is ended by SIGXFSZ at its default.
struct Ending {
    std::vector<int> ignored;
    Exit how;
};
const Ending stops_on_failure{{SIGXFSZ}, exited(1)};
const Ending ended_by_sigxfsz{{}, killed_by(SIGXFSZ)};

// Runs `program` under callgrind until its output, a file capped at n
// passes, fails, which ends it as `ending` says; returns the instructions
// the whole run took, or nothing, with the failure added, if the run went
// wrong.
std::optional<long long> instructions(const std::string& program, std::size_t n,
                                      const Ending& ending)
{
    Launch launch;
    launch.program = program;
    launch.wrapper = {target().valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                      "--vgdb=no"};
    launch.ignored = ending.ignored;
    Running run(file_capped_at(n, 0), launch);
    run.wait();
    const std::string log = run.standard_error(tool_log_limit);
    const testing::AssertionResult ran = ran_as_wanted(run, ending.how, log);
    if (!ran) {
        ADD_FAILURE() << program << ": " << ran.message();
        return std::nullopt;
    }
    const std::string collected = "Collected : ";
    const auto at = log.find(collected);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no instruction count in:\n" << log.substr(0, 4096);
        return std::nullopt;
    }
    return std::stoll(log.substr(at + collected.size()));
}

// The plain loop (bench/plain_loop.cpp) is one insertion of the block into the
// default std::cout and std::endl, and nothing else: the least any program
// that writes its passes as this one must can cost. Instructions, counted
// over two lengths of run so that start-up and the ending cancel out, hold
// the program to it without timing anything.
constexpr double allowed_beyond_plain = 10;  // instructions a pass

// The instructions a pass of `program` takes, ended as `ending` says.
std::optional<double> per_pass(const std::string& program, const Ending& ending)
{
    constexpr std::size_t short_run = 1000;
    constexpr std::size_t long_run = 11000;
    const std::optional<long long> shorter = instructions(program, short_run, ending);
    const std::optional<long long> longer =
        shorter ? instructions(program, long_run, ending) : std::nullopt;
    if (!longer) {
        return std::nullopt;
    }
    return static_cast<double>(*longer - *shorter) / (long_run - short_run);
}

// Whether a pass of `program` costs no more than the limit allows beyond a
// pass of the plain loop.
testing::AssertionResult costs_what_the_plain_loop_costs(const std::string& program,
                                                         double program_pass, double plain_pass)
{
    testing::AssertionResult result = program_pass <= plain_pass + allowed_beyond_plain
                                          ? testing::AssertionSuccess()
                                          : testing::AssertionFailure();
    return result << "instructions a pass: " << program << " " << program_pass
                  << ", the plain loop " << plain_pass;
}

class Cost : public SkipsWithout<why_no_instruction_count> {};

TEST_F(Cost, APassCostsWhatThePlainLoopCosts)
{
    const std::optional<double> program = per_pass(target().program, stops_on_failure);
    const std::optional<double> plain =
        program ? per_pass(target().plain_loop, ended_by_sigxfsz) : std::nullopt;
    if (!plain) {
        return;  // the run that went wrong has said how
    }
    EXPECT_TRUE(costs_what_the_plain_loop_costs(target().program, *program, *plain));
}

// The limit is the one written: the plain loop with 11 instructions more a
// pass (and, counted alike, just that many more) is refused.
TEST_F(Cost, TheLimitRefusesAPassThatCostsElevenMore)
{
    const std::optional<double> costlier = per_pass(target().costlier_loop, ended_by_sigxfsz);
    const std::optional<double> plain =
        costlier ? per_pass(target().plain_loop, ended_by_sigxfsz) : std::nullopt;
    if (!plain) {
        return;  // the run that went wrong has said how
    }
    EXPECT_NEAR(*costlier - *plain, allowed_beyond_plain + 1, 0.5);
    EXPECT_FALSE(costs_what_the_plain_loop_costs(target().costlier_loop, *costlier, *plain));
}

}  // namespace
}  // namespace test
