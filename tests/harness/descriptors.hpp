// File descriptors, pipes, sockets and files the test hands the program,
// and reads of what arrives on them, each bounded in size and time.
#pragma once

#include "limits.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace test {

using namespace std::chrono_literals;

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
// A temporary file that another program opens by its name, removed when
// done.
struct NamedFile {
    NamedFile();
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile();

    std::string path;
    Fd fd;
};
Fd open_path(const char* path, int flags);
std::size_t file_size(int fd);
// What a pipe or socket holds that has not been read.
std::size_t bytes_waiting(int fd);

// From offset `from` of a file, at most `limit` bytes.
std::string read_all(int fd, std::size_t limit = file_read_limit, off_t from = 0);
// Reads exactly n bytes from a pipe or socket; fewer only if it ends, if
// `limit` runs out, or if the writer, once it has begun, hands over nothing
// for `silence`.
std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit,
                       std::chrono::milliseconds silence);
// What has arrived on a pipe or socket, without waiting.
std::string read_waiting(int fd);

}  // namespace test
