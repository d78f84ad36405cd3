// status-feed: writes the same block of five status lines and an empty line
// to standard output, flushed, pass after pass, until the process is ended
// from outside.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The system's own words for why writing failed, or "" where none are known.
std::string failure_text()
{
#ifdef _WIN32
    // The C runtime folds some Windows errors into EINVAL, a pipe whose
    // reader has gone among them; the Windows error code it keeps says more.
    const DWORD code = _doserrno;
    char text[512];
    DWORD size = code == 0
                     ? 0
                     : FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n')) {
        --size;
    }
    if (size > 0) {
        return {text, size};
    }
#endif
    return errno == 0 ? std::string() : std::string(std::strerror(errno));
}

// A reader that has gone is how a pipeline ends, not a failure to report.
// Linux meets it only with SIGPIPE ignored; Windows, which has no SIGPIPE,
// every time, with the pipe's own error kept behind the C runtime's EINVAL.
bool reader_gone()
{
#ifdef _WIN32
    const DWORD code = _doserrno;
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
#else
    return errno == EPIPE;
#endif
}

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
                const std::string why = failure_text();
                std::fprintf(stderr, "status-feed: cannot write to standard output%s%s\n",
                             why.empty() ? "" : ": ", why.c_str());
            }
            return 1;
        }
    }
}
