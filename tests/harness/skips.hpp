// Why a case cannot be run on this build or machine: one function per
// missing tool or right, each giving the reason, or none where nothing is
// missing. A fixture's SetUp skips with it (skip_if).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace test {

struct Reason {
    std::string text;  // empty: nothing is missing
    // What this machine lacks (a tool, a right) rather than what this
    // build cannot show: something CI installs or has, so that in CI
    // (CI=true) it fails the case instead of skipping it.
    bool machine_lacks = false;

    [[nodiscard]] bool none() const { return text.empty(); }
};

// strace, to see the program's own system calls.
Reason why_no_strace();
// valgrind's memcheck, to count the program's heap allocations.
Reason why_no_allocation_count();
// valgrind's callgrind, to count the instructions of the program and the
// plain loop.
Reason why_no_instruction_count();
// The system's count of the program's write calls, which the sanitizers'
// runtime adds to.
Reason why_no_write_count();
// stdbuf, to change the C library's buffering of the program's standard
// output from outside, as a user can.
Reason why_no_stdbuf();
// A program's ignored signals left alone: qemu catches them with handlers
// of its own, which now and then interrupt the program's write (EINTR).
Reason why_no_ignored_signals();
// The program as the first process of a process namespace of its own, as
// a container runs it: natively, with the right to make one.
Reason why_no_first_process();
// A test locale, built from the system's locale definitions.
Reason why_no_locale(const std::string& name);

// Where a program is found on PATH; empty if it is not.
std::string on_path(const std::string& name);

// Whether the suite runs in CI: CI set to anything but nothing, "0" or
// "false" (CI services set "true", some "1").
bool in_ci();

// Writes to standard error each tool or right this machine lacks that some
// cases need, with what to do about it: those cases skip here, and only
// ctest -V would say why. (The build runs it, so that the suite's own
// command shows it.)
void say_what_this_machine_lacks();

// In a fixture's SetUp: skips the case, saying why, if there is a reason;
// fails it instead in CI, if the reason is something the machine lacks.
void skip_if(const Reason& why_not);

// A fixture whose cases skip for the reason `why_not` gives.
template <Reason (*why_not)(), typename Base = testing::Test>
class SkipsWithout : public Base {
protected:
    void SetUp() override { skip_if(why_not()); }
};

}  // namespace test
