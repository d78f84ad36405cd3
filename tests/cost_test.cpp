// What the program costs: the heap allocations it makes and the
// instructions a pass takes, counted by valgrind.

#include "expect.hpp"
#include "piped.hpp"
#include "proc.hpp"
#include "skips.hpp"
#include "terminal.hpp"
#include "waiting.hpp"

#include <cctype>
#include <csignal>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace test {
namespace {

// --- Memory ----------------------------------------------------------------

// Runs the program under memcheck until its output, capped at n passes,
// fails; returns the number of heap allocations it made.
long heap_allocations(std::size_t n)
{
    Fd out = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.wrapper = {target().valgrind, "--leak-check=full", "--error-exitcode=99", "--vgdb=no"};
    launch.out = out.get();
    launch.err = err.get();
    launch.ignored = {SIGXFSZ};
    launch.file_size_limit = n * target().pass().size();
    Child child(launch);
    // Status 1 is the program's own; memcheck's errors and leaks give 99.
    const std::optional<Exit> how = child.wait();
    const std::string log = read_all(err.get(), std::size_t{1} << 16);
    const std::string shown = log.substr(0, 4096);
    EXPECT_EQ(how, exited(1)) << shown;
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << shown;
    EXPECT_EQ(file_size(out.get()), n * target().pass().size());
    const std::string summary = "total heap usage: ";
    const auto at = log.find(summary);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no heap summary in:\n" << shown;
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

class Memory : public SkipsWithout<why_no_allocation_count> {};

TEST_F(Memory, AllocatesNothingPerPassAndLeavesNothingBehind)
{
    EXPECT_EQ(heap_allocations(10), heap_allocations(10000));
}

// --- What a pass costs -------------------------------------------------------

// Runs `program` under callgrind until its output, a file capped at n
// passes, fails; returns the instructions the whole run took.
long long instructions(const std::string& program, std::size_t n)
{
    Fd out = temp_file();
    Fd err = temp_file();
    Launch launch;
    launch.program = program;
    launch.wrapper = {target().valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                      "--vgdb=no"};
    launch.out = out.get();
    launch.err = err.get();
    launch.file_size_limit = n * target().pass().size();
    // status-feed stops on the failed write; the plain loop, which would
    // spin on a failed stream, is ended by SIGXFSZ.
    const bool plain = program != target().program;
    if (!plain) {
        launch.ignored = {SIGXFSZ};
    }
    Child child(launch);
    const std::optional<Exit> how = child.wait();
    const std::string log = read_all(err.get(), std::size_t{1} << 16);
    const std::string shown = log.substr(0, 4096);
    EXPECT_EQ(how, plain ? killed_by(SIGXFSZ) : exited(1)) << shown;
    EXPECT_TRUE(same_text(read_all(out.get()), passes(n))) << program;
    const std::string collected = "Collected : ";
    const auto at = log.find(collected);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no instruction count in:\n" << shown;
        return -1;
    }
    return std::stoll(log.substr(at + collected.size()));
}

// The plain loop (plain_loop.cpp) is one insertion of the block into the
// default std::cout and std::endl, and nothing else: the least any program
// that writes its passes as this one must can cost. Instructions, counted
// over two lengths of run so that start-up and the ending cancel out, hold
// the program to it without timing anything.
class Cost : public SkipsWithout<why_no_instruction_count> {};

TEST_F(Cost, APassCostsWhatThePlainLoopCosts)
{
    constexpr std::size_t short_run = 1000;
    constexpr std::size_t long_run = 11000;
    const auto per_pass = [&](const std::string& program) {
        return static_cast<double>(instructions(program, long_run) -
                                   instructions(program, short_run)) /
               (long_run - short_run);
    };
    const double program = per_pass(target().program);
    const double plain = per_pass(target().plain_loop);
    EXPECT_LE(program, plain + 10)
        << "instructions a pass: status-feed " << program << ", the plain loop " << plain;
}

}  // namespace
}  // namespace test
