/*
 * Makes the pipes, sockets and files that tests hand to a child, owns their descriptors through
 * Fd, and reads back what arrives. Each descriptor opened here is close-on-exec, so a program
 * started meanwhile inherits only the copies dup2 puts on its standard streams; a stray write end
 * would keep a reader from ever seeing the end. Failed system calls throw with errno.
 */
#include "descriptors.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test {

// Call it straight after the failing call, before anything else can change errno.
void fail_with_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Moved onto itself, it would otherwise close the very descriptor it is to keep.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// The caller must close what it gets; this Fd no longer will.
int Fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset()
{
    if (fd_ >= 0) {
        close(fd_);
        // Marked as gone, so that a second reset cannot close a number the system has since given
        // to another file.
        fd_ = -1;
    }
}

Channel make_pipe()
{
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail_with_errno("pipe2");
    }
    return Channel{Fd(fds[0]), Fd(fds[1])};
}

Channel socket_pair(int type)
{
    std::array<int, 2> fds{};
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        fail_with_errno("socketpair");
    }
    return Channel{Fd(fds[0]), Fd(fds[1])};
}

Channel tcp_connection()
{
    const Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so bind picks a free one; getsockname then writes it into `address`, where
    // connect finds it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (listener.get() < 0 || bind(listener.get(), any, size) != 0 ||
        listen(listener.get(), 1) != 0 || getsockname(listener.get(), any, &size) != 0) {
        fail_with_errno("listen on the loopback");
    }
    Fd program(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // One thread can do both sides: the listening socket's queue completes the connection before
    // accept4 takes it.
    if (program.get() < 0 || connect(program.get(), any, size) != 0) {
        fail_with_errno("connect over the loopback");
    }
    Fd reader(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (reader.get() < 0) {
        fail_with_errno("accept");
    }
    return Channel{std::move(reader), std::move(program)};
}

namespace {

// A new file of the suite's own in /tmp, its name made from `name`'s.
Fd make_temp(std::string& name)
{
    // mkostemp replaces the X's in place, so the caller's string ends up as the real path.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail_with_errno("mkostemp");
    }
    return Fd(fd);
}

constexpr char temp_name[] = "/tmp/status-feed-test-XXXXXX";

}  // namespace

Fd temp_file()
{
    std::string name = temp_name;
    Fd fd = make_temp(name);
    // Without a name the file lasts just as long as a descriptor to it is open, in the test or in
    // the child.
    unlink(name.c_str());
    return fd;
}

// `path` has to be initialised before `fd`, whose initialiser reads the template from it and
// writes the final name back.
NamedFile::NamedFile() : path(temp_name), fd(make_temp(path)) {}

NamedFile::~NamedFile()
{
    unlink(path.c_str());
}

// `flags` must not ask for the file to be created, as no mode is passed.
Fd open_path(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        fail_with_errno(path);
    }
    return Fd(fd);
}

std::size_t file_size(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        fail_with_errno("fstat");
    }
    return static_cast<std::size_t>(st.st_size);
}

std::size_t bytes_waiting(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) {
        fail_with_errno("FIONREAD");
    }
    return static_cast<std::size_t>(n);
}

// pread leaves the file offset alone. A child writing through a copy of this descriptor shares
// that offset, and moving it would misplace its next write. A limit of 100000 is read as at most
// 65536 bytes, then at most 34464.
std::string read_all(int fd, std::size_t limit, off_t from)
{
    std::string result;
    std::array<char, 65536> buffer{};
    off_t offset = from;
    while (result.size() < limit) {
        const ssize_t n =
            pread(fd, buffer.data(), std::min(buffer.size(), limit - result.size()), offset);
        if (n < 0) {
            fail_with_errno("pread");
        }
        if (n == 0) {
            return result;
        }
        result.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return result;
}

// May return fewer than `n` bytes: at the deadline, at the end of the stream, or after `silence`
// without a new byte. Silence counts only once something has arrived, so a slow start is bounded
// by `limit` alone.
std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit,
                       std::chrono::milliseconds silence)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    std::string result;
    std::vector<char> buffer(65536);
    auto last_arrival = clock::now();
    while (result.size() < n) {
        const auto now = clock::now();
        if (now >= deadline || (!result.empty() && now - last_arrival >= silence)) {
            break;
        }
        const auto wait = std::min(deadline - now, std::chrono::steady_clock::duration{1s});
        pollfd p{fd, POLLIN, 0};
        // Rounded up: with 0.4 ms left, poll waits 1 ms instead of spinning on a timeout of 0.
        const int ready = poll(
            &p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR) {
            fail_with_errno("poll");
        }
        if (ready <= 0) {
            continue;
        }
        // Asks for no more than is still missing, so later bytes stay for the next reader.
        const ssize_t got = read(fd, buffer.data(), std::min(buffer.size(), n - result.size()));
        if (got < 0) {
            fail_with_errno("read");
        }
        if (got == 0) {
            break;
        }
        result.append(buffer.data(), static_cast<std::size_t>(got));
        last_arrival = clock::now();
    }
    return result;
}

// With nothing waiting it returns an empty string without polling.
std::string read_waiting(int fd)
{
    // All of it is there: no read waits.
    return read_exact(fd, bytes_waiting(fd), 1s, 1s);
}

}  // namespace test
