// Hands the program's own code for a failed write one answer of the
// system's, as Windows and its C runtime may give it, and reports what
// that code makes of it: whether the reader has gone, and the failure line
// as bytes (for a file or a pipe) and as characters (for a console). Wine
// gives only some of these answers to a real write.
//
// Usage:
//   write-answers ERRNO CODE OUTPUT
//     ERRNO the C runtime's errno, CODE the Windows error it kept (0 for
//     none), both decimal; OUTPUT what standard output is: disk, pipe or
//     char (a console).
//
// The report, on standard output in binary mode, lines of "key value":
//   reader_gone 0|1
//   bytes HEX        the line as bytes
//   characters HEX   the line as characters, in UTF-8
//   error WHAT       the arguments were not understood (exit status 2)

#include "write_answer_windows.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

void hex(const char* key, const std::string& bytes)
{
    std::printf("%s ", key);
    for (const char c : bytes) {
        std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    std::printf("\n");
}

std::string utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 4) {
        std::printf("error usage\n");
        return 2;
    }
    WriteAnswer answer;
    answer.error = std::atoi(argv[1]);
    answer.code = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    const std::string output = argv[3];
    if (output == "disk") {
        answer.output_type = FILE_TYPE_DISK;
    } else if (output == "pipe") {
        answer.output_type = FILE_TYPE_PIPE;
    } else if (output == "char") {
        answer.output_type = FILE_TYPE_CHAR;
    } else {
        std::printf("error output %s\n", argv[3]);
        return 2;
    }
    std::printf("reader_gone %d\n", reader_gone(answer) ? 1 : 0);
    hex("bytes", failure_line_bytes(answer));
    hex("characters", utf8(failure_line_characters(answer)));
    return 0;
}
