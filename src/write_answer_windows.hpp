// What Windows and its C runtime answer to a write of standard output that
// failed, and what the program makes of that answer: whether the reader has
// gone, and the failure line. Kept apart from the calls that ask the system
// (output_failure_windows.cpp), so that a test can hand it any answer the
// system may give, including those wine never gives.
#pragma once

#include <string>

#include <windows.h>

struct WriteAnswer {
    int error = 0;                          // the C runtime's errno
    DWORD code = 0;                         // the Windows error it kept (_doserrno), 0 for none
    DWORD output_type = FILE_TYPE_UNKNOWN;  // GetFileType of standard output
};

// Whether the answer is the one a pipe gives once its reader has gone.
bool reader_gone(const WriteAnswer& answer);

// The failure line, newline included, as bytes in the ANSI code page (for
// standard error on a file or a pipe, in text mode) and as characters (for
// standard error on a console).
std::string failure_line_bytes(const WriteAnswer& answer);
std::wstring failure_line_characters(const WriteAnswer& answer);
