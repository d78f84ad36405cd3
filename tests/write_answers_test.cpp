// What the Windows build makes of each answer the system may give to a
// write of standard output that failed, handed to its own code by a small
// Windows driver (write_answers.cpp): wine gives only some of them to a
// real write, which the other cases make.

#include "console.hpp"
#include "descriptors.hpp"
#include "expect.hpp"
#include "expected.hpp"
#include "running.hpp"
#include "sinks.hpp"
#include "target.hpp"

#include <string>

#include <gtest/gtest.h>

namespace test {
namespace {

// The C runtime's and Windows' numbers, as the driver takes them.
constexpr int no_errno = 0;
constexpr int einval = 22;
constexpr int enospc = 28;
constexpr unsigned no_code = 0;
constexpr unsigned error_invalid_handle = 6;
constexpr unsigned error_broken_pipe = 109;
constexpr unsigned error_no_data = 232;
constexpr unsigned error_pipe_not_connected = 233;

struct AnswerRow : Named {
    int error;
    unsigned code;
    const char* output;  // disk, pipe or char
    bool reader_gone;
    std::string reason;  // what the failure line gives after its start; "" for none
};

class WriteAnswers : public testing::TestWithParam<AnswerRow> {};

// A reader gone ends it quietly, however the pipe says so; any other answer
// is named on the line, in the system's words where it has a code, else in
// the C runtime's, and a file without either can only have filled the disk.
TEST_P(WriteAnswers, EndAndSayWhatTheSystemSaid)
{
    const AnswerRow& row = GetParam();
    const Fd file = temp_file();
    Launch launch;
    launch.program = target().write_answers;
    launch.args = {std::to_string(row.error), std::to_string(row.code), row.output};
    Running run(output_on(file.get()), launch);
    ASSERT_EQ(run.wait(), exited(0));
    const ConsoleReport report = parse_report(read_all(file.get(), std::size_t{1} << 16));
    ASSERT_EQ(report.errors, "");
    EXPECT_EQ(report.value("reader_gone"), row.reader_gone ? "1" : "0");
    if (row.reader_gone) {
        return;  // nothing is said
    }
    const std::string line =
        std::string(expected_failure_prefix) + (row.reason.empty() ? "" : ": " + row.reason);
    EXPECT_EQ(from_hex(report.value("bytes")), line + "\n") << "the line for a file or a pipe";
    EXPECT_EQ(from_hex(report.value("characters")), line + "\r\n") << "the line for a console";
}

INSTANTIATE_TEST_SUITE_P(
    , WriteAnswers,
    testing::Values(
        AnswerRow{"broken_pipe", einval, error_broken_pipe, "pipe", true, ""},
        AnswerRow{"no_data", einval, error_no_data, "pipe", true, ""},
        AnswerRow{"pipe_not_connected", einval, error_pipe_not_connected, "pipe", true, ""},
        AnswerRow{"no_code_on_a_file", no_errno, no_code, "disk", false, target().disk_full},
        AnswerRow{"no_code_on_a_pipe", einval, no_code, "pipe", false, "Invalid argument"},
        AnswerRow{"no_code_on_a_console", einval, no_code, "char", false, "Invalid argument"},
        AnswerRow{"nothing_at_all_on_a_pipe", no_errno, no_code, "pipe", false, ""},
        AnswerRow{"runtime_error_alone", enospc, no_code, "pipe", false, "No space left on device"},
        AnswerRow{"another_windows_error", einval, error_invalid_handle, "char", false,
                  target().bad_handle}),
    by_name);

}  // namespace
}  // namespace test
