// Starting the program under test as a child process and talking to it
// through pipes and files, as a shell would.
#pragma once

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace test {

using namespace std::chrono_literals;

// How long a test waits for something that must happen. Generous: the
// machines are shared and wine's first start in a new prefix is slow.
inline constexpr std::chrono::seconds patience{60};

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

struct Pipe {
    Fd read;
    Fd write;
};
Pipe make_pipe();
// Connected stream sockets, as a pipe: `read` the test's end, `write` the
// program's. A pair of AF_UNIX ones, of `type`; or a TCP connection over
// the loopback.
Pipe socket_pair(int type);
Pipe tcp_connection();

// An unlinked temporary file, open for reading and writing.
Fd temp_file();
Fd open_path(const char* path, int flags);
// A new, empty file alone on a file system of `size` bytes (a tmpfs, in a
// mount namespace of its own that is gone once the file is open, so that
// nothing is left mounted whatever becomes of the test). Nothing, with
// the reason in `why_not`, where this machine lets no mount be made.
std::optional<Fd> file_on_small_disk(std::size_t size, std::string& why_not);
// From offset `from` of a file, at most `limit` bytes: no case needs more, and a
// program gone wrong can fill a file faster than a test can look at it.
std::string read_all(int fd, std::size_t limit = std::size_t{16} << 20, off_t from = 0);
// Reads exactly n bytes from a pipe; fewer only if it ends or time runs out.
std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit = patience);
std::size_t file_size(int fd);

// A pseudo-terminal. The test holds the master side, reads what the program
// writes and types into it; the program runs on the slave side.
class Terminal {
public:
    Terminal();
    [[nodiscard]] int master() const { return master_.get(); }
    [[nodiscard]] const std::string& slave() const { return slave_; }
    [[nodiscard]] termios modes() const;
    void set_modes(const termios& modes) const;
    // What the program has written and the terminal has passed on so far;
    // if nothing yet, what arrives within limit.
    [[nodiscard]] std::string read(std::chrono::milliseconds limit = 0ms) const;
    [[nodiscard]] std::string drain() const;  // all that has arrived, without waiting
    void type(const std::string& keys) const;
    void set_size(unsigned short rows, unsigned short columns) const;
    [[nodiscard]] winsize size() const;
    // The terminal's foreground process group.
    [[nodiscard]] pid_t foreground() const;
    void hang_up() { master_.reset(); }

private:
    Fd master_;
    std::string slave_;
};

// Where a standard stream of the child goes when it is not a file
// descriptor of the test's.
enum Stream : int { closed = -1, null_device = -2 };

// What the child gets.
struct Launch {
    std::string program;            // empty: the program under test
    std::vector<std::string> args;  // after the program itself
    // No list: the test's own environment. A list, even an empty one: that
    // environment and no other (wine keeps what it needs to start).
    std::optional<std::vector<std::string>> env;
    int in = null_device;  // a file descriptor, or a Stream
    int out = null_device;
    int err = null_device;
    // Signals ignored, and signals blocked, in what the program inherits
    // from its parent; every other signal it meets at its default.
    std::vector<int> ignored;
    std::vector<int> blocked;
    // No case needs more than this in a file; a program gone wrong then
    // fills no disk (SIGXFSZ ends it).
    rlim_t file_size_limit = rlim_t{64} << 20;
    std::vector<std::string> wrapper;  // runs the program, e.g. valgrind
    // Runs the program as a shell runs a foreground job on this terminal: in
    // a session whose controlling terminal it is, in a process group of its
    // own that is the foreground group, with standard input and output (and
    // standard error, unless `err` is given) on it. The session's leader
    // stays as its parent, so the group is not orphaned and job control
    // works; on a hang-up it passes SIGHUP on to the job, as shells do.
    const Terminal* terminal = nullptr;
};

struct Exit {
    bool exited = false;  // else ended by a signal
    int code = 0;         // exit status or signal number
    bool operator==(const Exit& other) const
    {
        return exited == other.exited && code == other.code;
    }
};
void PrintTo(const Exit& how, std::ostream* out);  // for test failures
Exit exited(int code);
Exit killed_by(int sig);

class Child {
public:
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    [[nodiscard]] pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // How the child ended, or nothing if it is still running after limit.
    std::optional<Exit> wait(std::chrono::milliseconds limit = patience);
    // For a job on a terminal: the signal that stopped it next, or nothing
    // if it has not stopped (or has ended) within limit.
    std::optional<int> stopped_by(std::chrono::milliseconds limit = patience);

private:
    // The next wait status the job's shell reports, if one comes in time.
    std::optional<int> report(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    pid_t shell_ = -1;  // for a job on a terminal, the session leader
    Fd reports_;        // from that shell: the job's pid, then wait statuses
    std::optional<Exit> exit_;
};

// The program under test, as this build sees it.
struct Target {
    std::string program;
    std::string emulator;       // empty when the program runs natively
    std::string console_probe;  // for a Windows build: runs it on a console
    std::string locales;        // where LOCPATH finds the test locales
    std::string newline;        // what one '\n' of the program becomes on output
    std::string valgrind;       // empty when allocations cannot be counted
    std::string strace;         // the system's tracer; empty where there is none
    std::string plain_loop;     // the benchmark's plain loop, for a build of this machine's
    bool sanitized = false;
    bool static_program = false;  // linked statically: its allocator is inside it

    [[nodiscard]] bool native() const { return emulator.empty(); }
    [[nodiscard]] std::string pass() const;  // the text of one pass as this build writes it
};

// The text of one pass, with each '\n' of the program written as `newline`.
std::string pass_text(const std::string& newline);
const Target& target();

}  // namespace test
