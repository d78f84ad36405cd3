#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Variables the emulator itself cannot start without; kept even when a test
// hands the program an environment of its own.
bool emulator_needs(const std::string& var)
{
    for (const char* prefix : {"HOME=", "PATH=", "USER=", "WINE", "XDG_RUNTIME_DIR="}) {
        if (var.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// In the child between fork and exec: async-signal-safe calls only.
void place_stream(int from, int to)
{
    if (from == -1) {
        close(to);
        return;
    }
    if (from == -2) {
        from = open("/dev/null", O_RDWR | O_CLOEXEC);
    }
    if (from < 0 || dup2(from, to) < 0) {
        _exit(126);
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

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
        fd_ = -1;
    }
}

Pipe make_pipe()
{
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Fd temp_file()
{
    std::string name = "/tmp/status-feed-test-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("mkostemp");
    }
    unlink(name.c_str());
    return Fd(fd);
}

Fd open_path(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        fail(path);
    }
    return Fd(fd);
}

std::string read_all(int fd)
{
    std::string result;
    std::array<char, 65536> buffer{};
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            fail("pread");
        }
        if (n == 0) {
            return result;
        }
        result.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string result;
    std::vector<char> buffer(65536);
    while (result.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = read(fd, buffer.data(), std::min(buffer.size(), n - result.size()));
        if (got < 0) {
            fail("read");
        }
        if (got == 0) {
            break;
        }
        result.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return result;
}

std::size_t file_size(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        fail("fstat");
    }
    return static_cast<std::size_t>(st.st_size);
}

void PrintTo(const Exit& how, std::ostream* out)
{
    if (how.exited) {
        *out << "exit status " << how.code;
    } else {
        *out << "signal " << strsignal(how.code);
    }
}

Exit exited(int code)
{
    return Exit{true, code};
}
Exit killed_by(int sig)
{
    return Exit{false, sig};
}

Child::Child(const Launch& launch)
{
    const Target& t = target();
    std::vector<std::string> argv = launch.wrapper;
    if (!t.emulator.empty()) {
        argv.push_back(t.emulator);
    }
    argv.push_back(t.program);
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());

    std::vector<std::string> env;
    if (launch.env) {
        env = *launch.env;
    }
    for (char** var = environ; *var != nullptr; ++var) {
        if (!launch.env || (!t.emulator.empty() && emulator_needs(*var))) {
            env.emplace_back(*var);
        }
    }
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A shell starts background jobs with SIGINT ignored; the program
        // must meet the defaults a user's terminal gives it.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        std::signal(SIGXFSZ, launch.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
        const rlimit fsize{launch.file_size_limit, launch.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) {
            _exit(126);
        }
        place_stream(launch.in, STDIN_FILENO);
        place_stream(launch.out, STDOUT_FILENO);
        place_stream(launch.err, STDERR_FILENO);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
}

Child::~Child()
{
    if (!exit_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int sig) const
{
    if (kill(pid_, sig) != 0) {
        fail("kill");
    }
}

std::optional<Exit> Child::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (got == pid_ && WIFEXITED(status)) {
            exit_ = exited(WEXITSTATUS(status));
        } else if (got == pid_ && WIFSIGNALED(status)) {
            exit_ = killed_by(WTERMSIG(status));
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    return exit_;
}

std::string Target::pass() const
{
    std::string text;
    for (const char* line : {"Analyzation initialized", "Analyzing complete", "Running function 1",
                             "Flashing memory", "Returning to main", ""}) {
        text += line;
        text += newline;
    }
    return text;
}

const Target& target()
{
    static const Target t{STATUS_FEED_PROGRAM, STATUS_FEED_EMULATOR,
                          std::string(STATUS_FEED_NEWLINE) == "crlf" ? "\r\n" : "\n",
                          STATUS_FEED_VALGRIND, STATUS_FEED_SANITIZED != 0};
    return t;
}

}  // namespace test
