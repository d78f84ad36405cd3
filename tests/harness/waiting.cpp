/*
 * Words the failures that end a wait early, and waits on a descriptor in short turns, looking at
 * the child between them, so that its end or stall cuts the wait short.
 */
#include "waiting.hpp"

#include <poll.h>

namespace test {

testing::AssertionResult because_it_ended(const Exit& how, std::size_t written)
{
    testing::AssertionResult result = testing::AssertionFailure();
    result << "it ended by itself, with " << testing::PrintToString(how);
    if (written > 0) {
        result << ", after " << written << " bytes";
    }
    return result;
}

testing::AssertionResult because_time_ran_out(std::chrono::milliseconds limit)
{
    // Whole seconds, rounded down: a limit of 2500 ms reads as 2 s.
    return testing::AssertionFailure() << "not within " << limit.count() / 1000 << " s";
}

testing::AssertionResult because_it_stalled()
{
    return testing::AssertionFailure() << "it has sat idle for " << idle_limit.count()
                                       << " s (no processor time, not inside a write, not stopped)";
}

std::string read_while_running(Child& child, int fd, std::size_t n, std::chrono::milliseconds limit)
{
    std::string text;
    eventually(
        [&] {
            // What it wrote before it ended is there to read all the same.
            const bool ended = child.wait(0ms).has_value();
            // The end is looked for before this read; the other way round, bytes written between
            // the two would be lost.
            text += read_exact(fd, n - text.size(), 50ms, writer_silence);
            return text.size() == n || ended || child.stalled();
        },
        limit);
    return text;
}

testing::AssertionResult readable_while_running(Child& child, int fd,
                                                std::chrono::milliseconds limit)
{
    return while_running(
        child,
        [&] {
            pollfd p{fd, POLLIN, 0};
            // A hang-up or error on fd also makes poll return 1, so true can mean end of file; 0
            // (10 ms passed) and -1 are tried again.
            return poll(&p, 1, 10) == 1;
        },
        limit);
}

}  // namespace test
