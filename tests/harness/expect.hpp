// What a case expects of the program's output: passes and nothing else,
// a text, the failure line; each shown on failure by its first difference,
// never whole.
#pragma once

#include "limits.hpp"
#include "platform.hpp"
#include "target.hpp"

#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test {

// The text of one pass, with each '\n' of the program written as `newline`.
std::string pass_text(const std::string& newline = target().newline);
// n passes, each '\n' of the program written as `newline`.
std::string passes(std::size_t n, const std::string& newline = target().newline);

// Whether the last pass of some output must be whole, or may stop short (a
// signal can end the program inside a write; a terminal can be read in
// the middle of one).
enum class LastPass { whole, may_be_cut };

// Output is right when it is passes and nothing else. On failure each shows
// the first difference: the byte, the pass it is in and where in it, and a
// few bytes around it, escaped.
testing::AssertionResult only_passes(const std::string& text, LastPass last,
                                     const std::string& newline = target().newline);
testing::AssertionResult whole_passes(const std::string& text,
                                      const std::string& newline = target().newline);

// Whether text is want, shown on failure as the passes are.
testing::AssertionResult same_text(const std::string& text, const std::string& want);

// The one line on standard error that names why output failed.
std::string failure_line(const std::string& reason);

// Text from the program's standard error without the line qemu adds there
// on its own account when a signal that leaves a core file ends the
// program.
std::string without_emulators_line(std::string text);

// What the program wrote to standard error, a file the test gave it: at
// most `limit` bytes of it, without qemu's line.
std::string standard_error(int fd, std::size_t limit = error_read_limit);

// A row of a table, by its name: a case's name (by_name) and what a
// failure message prints of its row. (GoogleTest's printer finds the <<
// through the base.)
struct Named {
    // A row begins with its name, as {"pipe", ...}.
    Named(const char* row_name) : name(row_name) {}
    const char* name;
};
inline std::ostream& operator<<(std::ostream& out, const Named& row)
{
    return out << row.name;
}

// Names each case of a table after its `name`.
inline const auto by_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace test
