#include "output_failure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// The system's own text for a Windows error, in the ANSI code page
// (FormatMessageA) or as characters (FormatMessageW); empty where none.
template <typename Char, typename Format>
std::basic_string<Char> system_text(Format format_message, DWORD code)
{
    constexpr DWORD room = 512;
    Char text[room];
    DWORD size = code == 0
                     ? 0
                     : format_message(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, room, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n')) {
        --size;
    }
    return {text, size};
}

}  // namespace

// One line on standard error saying why writing failed. The C runtime folds
// some Windows errors into EINVAL, a pipe whose reader has gone among them;
// the Windows error code it keeps says more. A write into a file that fills
// the disk part-way succeeds with fewer bytes written, and leaves the C
// runtime no code at all: into a file that can only be a full disk.
void report_failure()
{
    const int error = errno;
    DWORD code = _doserrno;
    if (code == 0 && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK) {
        code = ERROR_DISK_FULL;
    }
    std::string reason = system_text<char>(FormatMessageA, code);
    if (reason.empty() && error != 0) {
        reason = std::strerror(error);
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode) == 0) {
        // A file or a pipe takes bytes in the ANSI code page, as Windows
        // programs write them.
        std::fprintf(stderr, "%s%s%s\n", failure_prefix, reason.empty() ? "" : ": ",
                     reason.c_str());
        return;
    }
    // A console shows bytes in its own code page, which is not the ANSI one
    // (866 against 1251 on a Russian system): it is given characters.
    std::wstring line(failure_prefix, failure_prefix + sizeof failure_prefix - 1);
    std::wstring wide = system_text<wchar_t>(FormatMessageW, code);
    if (wide.empty()) {
        wide.assign(reason.begin(), reason.end());  // the C runtime's texts are ASCII
    }
    if (!wide.empty()) {
        line += L": " + wide;
    }
    line += L"\r\n";
    DWORD written = 0;
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// A reader that has gone is how a pipeline ends, not a failure to report.
// Windows, which has no SIGPIPE, meets it every time, with the pipe's own
// error kept behind the C runtime's EINVAL: ERROR_NO_DATA from the pipes
// its shells make, ERROR_PIPE_NOT_CONNECTED from the pipes and sockets wine
// hands over. ERROR_BROKEN_PIPE is what Windows names a pipe whose other end
// has closed; no pipe tried here gives it on a write, and it can mean only
// that.
bool end_quietly_if_reader_gone()
{
    const DWORD code = _doserrno;
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}
