#include "output_failure.hpp"

#include "write_answer_windows.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

// What the system and the C runtime said of the write that failed.
WriteAnswer answer_to_the_write()
{
    WriteAnswer answer;
    answer.error = errno;
    answer.code = _doserrno;
    answer.output_type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    return answer;
}

}  // namespace

// One line on standard error saying why writing failed: bytes, as Windows
// programs write them to a file or a pipe, or characters on a console.
void report_failure()
{
    const WriteAnswer answer = answer_to_the_write();
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode) == 0) {
        std::fputs(failure_line_bytes(answer).c_str(), stderr);
        return;
    }
    const std::wstring line = failure_line_characters(answer);
    DWORD written = 0;
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool end_quietly_if_reader_gone()
{
    return reader_gone(answer_to_the_write());
}
