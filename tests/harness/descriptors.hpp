// File descriptors, pipes, sockets and files the test hands the program,
// and reads of what arrives on them, each bounded in size and time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace test {

using namespace std::chrono_literals;

// How long a test waits for something that must happen. Generous: the
// machines are shared and wine's first start in a new prefix is slow.
inline constexpr std::chrono::seconds patience{60};

// How long a writer that has begun may hand over nothing before a read
// that knows nothing of the writer gives up: the program writes thousands
// of passes a second, so this is generous too.
inline constexpr std::chrono::seconds quiet{10};

// How long the program may sit idle, neither running nor waiting to run,
// nor inside a write, nor stopped, before it counts as having stopped by
// itself (Child::stalled): a program at work is never so for a moment.
inline constexpr std::chrono::seconds idle_limit{2};

// Throws, naming what failed and errno's reason.
[[noreturn]] void fail_with_errno(const std::string& what);

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// A one-way channel the program writes into and the test reads: a pipe,
// or a pair of connected sockets.
struct Channel {
    Fd read;   // the test's end
    Fd write;  // the program's end
};
Channel make_pipe();
// A pair of AF_UNIX sockets of `type` (SOCK_STREAM, SOCK_DGRAM, ...).
Channel socket_pair(int type);
// A TCP connection over the loopback.
Channel tcp_connection();

// An unlinked temporary file, open for reading and writing.
Fd temp_file();
Fd open_path(const char* path, int flags);
std::size_t file_size(int fd);
// What a pipe or socket holds that has not been read.
std::size_t bytes_waiting(int fd);

// From offset `from` of a file, at most `limit` bytes: no case needs more, and a
// program gone wrong can fill a file faster than a test can look at it.
std::string read_all(int fd, std::size_t limit = std::size_t{16} << 20, off_t from = 0);
// Reads exactly n bytes from a pipe or socket; fewer only if it ends, if
// time runs out, or if the writer, once it has begun, goes quiet.
std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit = patience);
// What has arrived on a pipe or socket, without waiting.
std::string read_waiting(int fd);

}  // namespace test
