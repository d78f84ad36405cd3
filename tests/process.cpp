#include "process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

// POSIX has programs declare it; glibc declares it too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace test {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Variables wine itself cannot start without; kept even when a test
// hands the program an environment of its own.
bool emulator_needs(const std::string& var)
{
    const auto prefixes = {"HOME=", "PATH=", "USER=", "WINE", "XDG_RUNTIME_DIR="};
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* prefix) { return var.rfind(prefix, 0) == 0; });
}

// How much of the time until deadline is left, never less than none.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    0ms);
}

// How a wait status says the child ended, if it has.
std::optional<Exit> ending(int status)
{
    if (WIFEXITED(status)) {
        return exited(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return killed_by(WTERMSIG(status));
    }
    return std::nullopt;
}

// In the child between fork and exec: async-signal-safe calls only.
void place_stream(int from, int to)
{
    if (from == closed) {
        close(to);
        return;
    }
    if (from == null_device) {
        from = open("/dev/null", O_RDWR | O_CLOEXEC);
    }
    if (from < 0 || dup2(from, to) < 0) {
        _exit(126);
    }
}

// Gives the program the signal dispositions and mask, limits and standard
// streams a user's shell would, then runs it. `tty`, if not -1, is its
// terminal.
[[noreturn]] void exec_program(const Launch& launch, int tty, char* const* argv, char* const* envp)
{
    // A shell starts background jobs with SIGINT ignored, and a test runner
    // may ignore others: the program must meet the defaults.
    for (const int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ}) {
        std::signal(sig, SIG_DFL);
    }
    for (const int sig : launch.ignored) {
        std::signal(sig, SIG_IGN);
    }
    // No core files from the signals whose default leaves one.
    const rlimit fsize{launch.file_size_limit, launch.file_size_limit};
    const rlimit core{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0 || setrlimit(RLIMIT_CORE, &core) != 0) {
        _exit(126);
    }
    place_stream(tty == -1 ? launch.in : tty, STDIN_FILENO);
    place_stream(tty == -1 ? launch.out : tty, STDOUT_FILENO);
    place_stream(tty == -1 || launch.err != null_device ? launch.err : tty, STDERR_FILENO);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : launch.blocked) {
        sigaddset(&mask, sig);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(argv[0], argv, envp);
    _exit(127);
}

// In a child just forked from `parent`: it dies with the process that
// started it, so that no program of the suite outlives a test that is
// killed.
void die_with(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        _exit(126);
    }
}

void unblock_all_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The job of the shell below, for its SIGHUP handler.
volatile pid_t shell_job = 0;

extern "C" void pass_on_hangup(int /*sig*/)
{
    // As an interactive shell does when its terminal hangs up; SIGCONT, so
    // that a stopped job takes the SIGHUP too.
    if (shell_job > 0) {
        kill(-shell_job, SIGHUP);
        kill(-shell_job, SIGCONT);
    }
}

// A child's life as the least of a job-control shell: leads a session on the
// terminal, starts the program as its foreground job and reports the job's
// pid, then each wait status of it (stops too), on `reports`.
[[noreturn]] void be_shell(const Launch& launch, char* const* argv, char* const* envp, int reports)
{
    close(launch.terminal->master());  // else closing it would not hang up
    if (setsid() < 0) {
        _exit(126);
    }
    const int tty = open(launch.terminal->slave().c_str(), O_RDWR | O_CLOEXEC);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
        _exit(126);
    }
    struct sigaction hangup {};
    hangup.sa_handler = pass_on_hangup;
    hangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hangup, nullptr);

    const pid_t shell = getpid();
    const pid_t job = fork();
    if (job < 0) {
        _exit(126);
    }
    if (job == 0) {
        die_with(shell);
        // Still in the shell's (foreground) group until here, so the job
        // must not be stopped by SIGTTOU for taking the terminal over.
        std::signal(SIGTTOU, SIG_IGN);
        if (setpgid(0, 0) != 0 || tcsetpgrp(tty, getpid()) != 0) {
            _exit(126);
        }
        exec_program(launch, tty, argv, envp);
    }
    shell_job = job;
    setpgid(job, job);  // as shells do, against the race with the job's own
    if (write(reports, &job, sizeof job) != sizeof job) {
        _exit(126);
    }
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) {
            _exit(126);
        }
        if (write(reports, &status, sizeof status) != sizeof status || !WIFSTOPPED(status)) {
            _exit(0);
        }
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

Pipe socket_pair(int type)
{
    std::array<int, 2> fds{};
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        fail("socketpair");
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Pipe tcp_connection()
{
    const Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (listener.get() < 0 || bind(listener.get(), any, size) != 0 ||
        listen(listener.get(), 1) != 0 || getsockname(listener.get(), any, &size) != 0) {
        fail("listen on the loopback");
    }
    Fd program(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (program.get() < 0 || connect(program.get(), any, size) != 0) {
        fail("connect over the loopback");
    }
    Fd reader(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (reader.get() < 0) {
        fail("accept");
    }
    return Pipe{std::move(reader), std::move(program)};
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

namespace {

// One byte, and room for the one file descriptor that SCM_RIGHTS carries.
struct FdMessage {
    FdMessage()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = room.data();
        header.msg_controllen = room.size();
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
    ~FdMessage() = default;

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> room{};
    msghdr header{};
};

// In a child that then ends: mounts the file system, opens the file and
// hands it over on `to`. Its status is 0, or the errno of the step that
// failed.
[[noreturn]] void make_small_disk(std::size_t size, int to)
{
    const bool root = geteuid() == 0;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        _exit(errno);
    }
    if (!root) {
        // The same user inside as outside, so that what it opens is its own.
        const std::string maps[][2] = {
            {"/proc/self/setgroups", "deny"},
            {"/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"},
            {"/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"}};
        for (const auto& map : maps) {
            const int fd = open(map[0].c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 || write(fd, map[1].data(), map[1].size()) < 0) {
                _exit(errno);
            }
            close(fd);
        }
    }
    std::string dir = "/tmp/status-feed-disk-XXXXXX";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdtemp(dir.data()) == nullptr) {
        _exit(errno);
    }
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    const int mounted = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str());
    const int error = errno;
    const int fd =
        mounted == 0 ? open((dir + "/file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
    umount2(dir.c_str(), MNT_DETACH);
    rmdir(dir.c_str());
    if (fd < 0) {
        _exit(mounted == 0 ? EIO : error);
    }
    FdMessage message;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    _exit(sendmsg(to, &message.header, 0) == 1 ? 0 : errno);
}

}  // namespace

std::optional<Fd> file_on_small_disk(std::size_t size, std::string& why_not)
{
    Pipe ends = socket_pair(SOCK_DGRAM);
    const pid_t maker = fork();
    if (maker < 0) {
        fail("fork");
    }
    if (maker == 0) {
        make_small_disk(size, ends.write.get());
    }
    int status = 0;
    waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why_not = std::string("making a file system of its own needs root or user namespaces: ") +
                  (WIFEXITED(status) ? std::strerror(WEXITSTATUS(status)) : "the maker died");
        return std::nullopt;
    }
    FdMessage message;
    if (recvmsg(ends.read.get(), &message.header, MSG_CMSG_CLOEXEC) != 1) {
        fail("recvmsg");
    }
    const cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    int fd = -1;
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS) {
        throw std::runtime_error("the small file system's file did not arrive");
    }
    std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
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

std::string read_all(int fd, std::size_t limit, off_t from)
{
    std::string result;
    std::array<char, 65536> buffer{};
    off_t offset = from;
    while (result.size() < limit) {
        const ssize_t n =
            pread(fd, buffer.data(), std::min(buffer.size(), limit - result.size()), offset);
        if (n < 0) {
            fail("pread");
        }
        if (n == 0) {
            return result;
        }
        result.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return result;
}

std::string read_exact(int fd, std::size_t n, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string result;
    std::vector<char> buffer(65536);
    while (result.size() < n) {
        const auto left = left_until(deadline);
        if (left.count() == 0) {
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

Terminal::Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
{
    if (master_.get() < 0) {
        fail("posix_openpt");
    }
    std::array<char, 128> name{};
    if (grantpt(master()) != 0 || unlockpt(master()) != 0 ||
        ptsname_r(master(), name.data(), name.size()) != 0) {
        fail("pseudo-terminal slave");
    }
    slave_ = name.data();
    // Reads return what has arrived and do not wait (see read()).
    if (fcntl(master(), F_SETFL, O_NONBLOCK) != 0) {
        fail("fcntl");
    }
}

termios Terminal::modes() const
{
    const Fd tty = open_path(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    if (tcgetattr(tty.get(), &modes) != 0) {
        fail("tcgetattr");
    }
    return modes;
}

void Terminal::set_modes(const termios& modes) const
{
    const Fd tty = open_path(slave_.c_str(), O_RDWR | O_NOCTTY);
    if (tcsetattr(tty.get(), TCSANOW, &modes) != 0) {
        fail("tcsetattr");
    }
}

std::string Terminal::read(std::chrono::milliseconds limit) const
{
    std::string result = drain();
    if (result.empty() && limit.count() > 0) {
        pollfd p{master(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno != EINTR) {
            fail("poll");
        }
        result = drain();
    }
    return result;
}

std::string Terminal::drain() const
{
    // A read that finds nothing waiting first waits for the kernel to hand
    // over what the slave side has written, so reading until EAGAIN gets all
    // of it. EIO: the slave side is closed by everyone.
    std::string result;
    std::array<char, 65536> buffer{};
    // Bounded, as the program may write as fast as this reads.
    while (result.size() < (std::size_t{1} << 20)) {
        const ssize_t got = ::read(master(), buffer.data(), buffer.size());
        if (got > 0) {
            result.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno == EAGAIN || errno == EIO) {
            return result;
        } else if (errno != EINTR) {
            fail("read");
        }
    }
    return result;
}

void Terminal::set_size(unsigned short rows, unsigned short columns) const
{
    const winsize size{rows, columns, 0, 0};
    if (ioctl(master(), TIOCSWINSZ, &size) != 0) {
        fail("TIOCSWINSZ");
    }
}

winsize Terminal::size() const
{
    winsize size{};
    if (ioctl(master(), TIOCGWINSZ, &size) != 0) {
        fail("TIOCGWINSZ");
    }
    return size;
}

pid_t Terminal::foreground() const
{
    return tcgetpgrp(master());
}

void Terminal::type(const std::string& keys) const
{
    if (write(master(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        fail("write");
    }
}

Child::Child(const Launch& launch)
{
    const Target& t = target();
    std::vector<std::string> argv = launch.wrapper;
    if (!t.emulator.empty()) {
        argv.push_back(t.emulator);
    }
    argv.push_back(launch.program.empty() ? t.program : launch.program);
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

    const pid_t test = getpid();
    if (launch.terminal == nullptr) {
        pid_ = fork();
        if (pid_ < 0) {
            fail("fork");
        }
        if (pid_ == 0) {
            die_with(test);
            unblock_all_signals();
            exec_program(launch, -1, argp.data(), envp.data());
        }
        return;
    }

    Pipe reports = make_pipe();
    shell_ = fork();
    if (shell_ < 0) {
        fail("fork");
    }
    if (shell_ == 0) {
        die_with(test);
        unblock_all_signals();
        be_shell(launch, argp.data(), envp.data(), reports.write.get());
    }
    reports.write.reset();
    reports_ = std::move(reports.read);
    pid_t job = -1;
    if (::read(reports_.get(), &job, sizeof job) != sizeof job) {
        waitpid(shell_, nullptr, 0);
        shell_ = -1;
        exit_ = exited(126);
        throw std::runtime_error("the shell could not start the program on " +
                                 launch.terminal->slave());
    }
    pid_ = job;
}

Child::~Child()
{
    if (!exit_) {
        kill(pid_, SIGKILL);
    }
    if (shell_ > 0) {
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
    } else if (!exit_) {
        waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int sig) const
{
    if (kill(pid_, sig) != 0) {
        fail("kill");
    }
}

std::optional<int> Child::report(std::chrono::milliseconds limit)
{
    pollfd p{reports_.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(limit.count()));
    if (ready < 0 && errno != EINTR) {
        fail("poll");
    }
    if (ready <= 0) {
        return std::nullopt;
    }
    int status = 0;
    if (::read(reports_.get(), &status, sizeof status) != sizeof status) {
        throw std::runtime_error("the program's shell ended before the program");
    }
    if (!exit_) {
        exit_ = ending(status);
    }
    return status;
}

std::optional<int> Child::stopped_by(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
        const std::optional<int> status = report(left_until(deadline));
        if (!status) {
            break;
        }
        if (WIFSTOPPED(*status)) {
            return WSTOPSIG(*status);
        }
    }
    return std::nullopt;
}

std::optional<Exit> Child::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (shell_ > 0) {
        while (!exit_) {
            if (!report(left_until(deadline)) && std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
        return exit_;
    }
    while (!exit_) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (got == pid_) {
            exit_ = ending(status);  // without WUNTRACED, always an ending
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
    return pass_text(newline);
}

std::string pass_text(const std::string& newline)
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
    // A Windows program's C runtime writes in text mode.
    constexpr bool windows = STATUS_FEED_WINDOWS_PROGRAM != 0;
    static const Target t{STATUS_FEED_PROGRAM,        STATUS_FEED_EMULATOR,
                          STATUS_FEED_CONSOLE_PROBE,  STATUS_FEED_LOCALES,
                          windows ? "\r\n" : "\n",    STATUS_FEED_VALGRIND,
                          STATUS_FEED_STRACE,         STATUS_FEED_PLAIN_LOOP,
                          STATUS_FEED_SANITIZED != 0, STATUS_FEED_STATIC_PROGRAM != 0};
    return t;
}

}  // namespace test
