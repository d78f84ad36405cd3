// How much a case reads of what the program writes, and lets it write, at
// most: no case needs more, and a program gone wrong can write faster than
// a test can look at it. doc/TESTING.md gives these sizes; the release
// checks hold it to them.
#pragma once

#include <cstddef>

namespace test {

// A file read whole.
inline constexpr std::size_t file_read_limit = std::size_t{16} << 20;
// What a file sink reads of its file at once.
inline constexpr std::size_t sink_read_limit = std::size_t{64} << 20;
// Standard error: more than any right answer.
inline constexpr std::size_t error_read_limit = std::size_t{4} << 10;
// valgrind's log.
inline constexpr std::size_t tool_log_limit = std::size_t{64} << 10;
// What the terminal hands over in one read.
inline constexpr std::size_t terminal_read_limit = std::size_t{1} << 20;
// Every file the program writes (RLIMIT_FSIZE): SIGXFSZ ends it there, and
// fills no disk.
inline constexpr std::size_t file_size_limit = std::size_t{64} << 20;

}  // namespace test
