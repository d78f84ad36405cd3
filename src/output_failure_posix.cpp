#include "output_failure.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// One line on standard error saying why writing failed.
void report_failure()
{
    const char* reason = errno == 0 ? "" : std::strerror(errno);
    std::fprintf(stderr, "%s%s%s\n", failure_prefix, *reason == '\0' ? "" : ": ", reason);
}

// A reader that has gone is how a pipeline ends, not a failure to report.
// Into a pipe the system's SIGPIPE ends the program at its default, and
// EPIPE comes only with SIGPIPE ignored or blocked. A stream socket whose
// reader closed with data unread says ECONNRESET instead, or, to a write
// that was waiting for room when the reader went, EPIPE without the
// signal: the same SIGPIPE the system sends with EPIPE makes every run end
// alike, as a pipe's does (ignored or blocked, it changes nothing).
bool end_quietly_if_reader_gone()
{
    if (errno == ECONNRESET || errno == EPIPE) {
        std::raise(SIGPIPE);
        return true;
    }
    return false;
}
