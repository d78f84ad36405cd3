#include "write_answer_windows.hpp"

#include "texts.hpp"  // failure_prefix

#include <cstring>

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

// The C runtime folds some Windows errors into EINVAL, a pipe whose reader
// has gone among them; the Windows error code it keeps says more. A write
// into a file that fills the disk part-way succeeds with fewer bytes
// written, and leaves the C runtime no code at all: into a file that can
// only be a full disk.
DWORD windows_code(const WriteAnswer& answer)
{
    if (answer.code == 0 && answer.output_type == FILE_TYPE_DISK) {
        return ERROR_DISK_FULL;
    }
    return answer.code;
}

// The reason in the ANSI code page: the system's words, else the C
// runtime's; empty where neither has any.
std::string reason_bytes(const WriteAnswer& answer)
{
    std::string reason = system_text<char>(FormatMessageA, windows_code(answer));
    if (reason.empty() && answer.error != 0) {
        reason = std::strerror(answer.error);
    }
    return reason;
}

}  // namespace

// A reader that has gone is how a pipeline ends, not a failure to report.
// Windows, which has no SIGPIPE, meets it every time, with the pipe's own
// error kept behind the C runtime's EINVAL: ERROR_NO_DATA from the pipes
// its shells make, ERROR_PIPE_NOT_CONNECTED from the pipes and sockets wine
// hands over. ERROR_BROKEN_PIPE is what Windows names a pipe whose other end
// has closed; no pipe tried here gives it on a write, and it can mean only
// that.
bool reader_gone(const WriteAnswer& answer)
{
    return answer.code == ERROR_BROKEN_PIPE || answer.code == ERROR_NO_DATA ||
           answer.code == ERROR_PIPE_NOT_CONNECTED;
}

std::string failure_line_bytes(const WriteAnswer& answer)
{
    const std::string reason = reason_bytes(answer);
    return failure_prefix + (reason.empty() ? "" : ": " + reason) + "\n";
}

// A console shows bytes in its own code page, which is not the ANSI one
// (866 against 1251 on a Russian system): it is given characters.
std::wstring failure_line_characters(const WriteAnswer& answer)
{
    std::wstring line(failure_prefix, failure_prefix + sizeof failure_prefix - 1);
    std::wstring reason = system_text<wchar_t>(FormatMessageW, windows_code(answer));
    if (reason.empty() && answer.error != 0) {
        const std::string text = std::strerror(answer.error);
        reason.assign(text.begin(), text.end());  // the C runtime's texts are ASCII
    }
    if (!reason.empty()) {
        line += L": " + reason;
    }
    return line + L"\r\n";
}
