// status-feed: writes the same block of five status lines and an empty line
// to standard output, flushed, pass after pass, until the process is ended
// from outside.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char failure_prefix[] = "status-feed: cannot write to standard output";

#ifdef _WIN32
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
bool reader_gone()
{
    const DWORD code = _doserrno;
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}
#else
// One line on standard error saying why writing failed.
void report_failure()
{
    const char* reason = errno == 0 ? "" : std::strerror(errno);
    std::fprintf(stderr, "%s%s%s\n", failure_prefix, *reason == '\0' ? "" : ": ", reason);
}

// A reader that has gone is how a pipeline ends, not a failure to report.
// Into a pipe the system's SIGPIPE ends the program at its default, and
// EPIPE comes only with SIGPIPE ignored or blocked. A stream socket whose
// reader closed with data unread says ECONNRESET instead, and on some runs
// EPIPE: the same SIGPIPE the system sends with EPIPE makes every run end
// alike, as a pipe's does.
bool reader_gone()
{
    if (errno == ECONNRESET) {
        std::raise(SIGPIPE);
        return true;
    }
    return errno == EPIPE;
}
#endif

}  // namespace

int main()
{
    const std::int32_t running = 1;

    const std::string line1 = "Analyzation initialized\n";
    const std::string line2 = "Analyzing complete\n";
    const std::string line3 = "Running function 1\n";
    const std::string line4 = "Flashing memory\n";
    const std::string line5 = "Returning to main\n";
    const std::string block = line1 + line2 + line3 + line4 + line5;

    while (running == 1) {
        std::cout << block << std::endl;

        // A failed stream writes nothing more, so going on would only spin.
        if (!std::cout) {
            if (!reader_gone()) {
                report_failure();
            }
            return 1;
        }
    }
}
