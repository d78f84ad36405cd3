#include "child.hpp"

#include "platform.hpp"
#include "proc.hpp"
#include "target.hpp"
#include "waiting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

// POSIX has programs declare it; glibc declares it too, for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace test {

namespace {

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
    place_stream(tty == -1 || launch.out != null_device ? launch.out : tty, STDOUT_FILENO);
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
        if (setpgid(0, 0) != 0 || (!launch.background && tcsetpgrp(tty, getpid()) != 0)) {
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

// The suite's children that a Child stands for: any other child it has
// was started by one of them, and reparented to it when its parent ended.
std::set<pid_t>& ours()
{
    static std::set<pid_t> pids;
    return pids;
}

// The processes that are children of `pid` now, of any of its threads, by
// their /proc entries.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> pids;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            pids.push_back(child);
        }
    }
    return pids;
}

// Those below `pid`, however deep, depth first, each stopped before its
// own are listed, so that none starts more meanwhile.
void add_descendants(pid_t pid, std::vector<pid_t>& found)
{
    for (const pid_t child : children_of(pid)) {
        kill(child, SIGSTOP);
        found.push_back(child);
        add_descendants(child, found);
    }
}

std::string command_of(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether a process killed is gone: reaped here once it is this one's
// child (its parent ended), or no longer there at all.
bool gone(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid || (kill(pid, 0) != 0 && errno == ESRCH);
}

// Once a Child has gone: reaps what it left that has ended, and kills and
// names what still runs after a second's grace (a SIGKILL's end can take a
// moment to land), with everything it started in turn, which would
// otherwise come to this process once its parent is killed, and be blamed
// on a later case.
std::vector<std::string> end_leftovers()
{
    std::vector<std::string> named;
    if (!target().leaves_nothing_running) {
        return named;
    }
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    std::vector<pid_t> running;
    for (;;) {
        running.clear();
        for (const pid_t pid : children_of(getpid())) {
            if (ours().count(pid) == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                running.push_back(pid);
            }
        }
        if (running.empty()) {
            return named;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::vector<pid_t> left;
    for (const pid_t pid : running) {
        kill(pid, SIGSTOP);
        left.push_back(pid);
        add_descendants(pid, left);
    }
    for (const pid_t pid : left) {
        named.push_back(std::to_string(pid) + " (" + command_of(pid) + ")");
        kill(pid, SIGKILL);
    }
    const auto reaped_by = std::chrono::steady_clock::now() + patience;
    for (const pid_t pid : left) {
        while (!gone(pid) && std::chrono::steady_clock::now() < reaped_by) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return named;
}

}  // namespace

void adopt_what_children_leave()
{
    if (target().leaves_nothing_running && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        fail_with_errno("PR_SET_CHILD_SUBREAPER");
    }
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

pid_t fork_first_process()
{
    return static_cast<pid_t>(
        syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

Child::Child(const Launch& launch)
{
    const Target& t = target();
    std::vector<std::string> argv = launch.wrapper;
    if (!t.emulator.empty() && !launch.host_program) {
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
    const bool own_group = target().own_process_group;  // read before the fork
    if (launch.terminal == nullptr) {
        pid_ = launch.first_process ? fork_first_process() : fork();
        if (pid_ < 0) {
            fail_with_errno("fork");
        }
        if (pid_ == 0) {
            // The first process of a namespace sees no parent.
            die_with(launch.first_process ? 0 : test);
            // A process group of its own, as a job-control shell gives a
            // job: what it sends its group (kill(0, ...)) reaches only it,
            // not the suite and the runner that started the suite.
            if (own_group && setpgid(0, 0) != 0) {
                _exit(126);
            }
            unblock_all_signals();
            exec_program(launch, -1, argp.data(), envp.data());
        }
        ours().insert(pid_);
        return;
    }

    Channel reports = make_pipe();
    shell_ = fork();
    if (shell_ < 0) {
        fail_with_errno("fork");
    }
    if (shell_ == 0) {
        die_with(test);
        unblock_all_signals();
        be_shell(launch, argp.data(), envp.data(), reports.write.get());
    }
    ours().insert(shell_);
    reports.write.reset();
    reports_ = std::move(reports.read);
    pid_t job = -1;
    if (::read(reports_.get(), &job, sizeof job) != sizeof job) {
        waitpid(shell_, nullptr, 0);
        ours().erase(shell_);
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
    ours().erase(shell_ > 0 ? shell_ : pid_);
    const std::vector<std::string> left = end_leftovers();
    if (!left.empty()) {
        std::ostringstream names;
        for (const std::string& name : left) {
            names << " " << name;
        }
        ADD_FAILURE() << "it left " << left.size()
                      << " process(es) running after it:" << names.str();
    }
}

void Child::signal(int sig) const
{
    // A program already waited for is gone: the case fails, saying so,
    // rather than with an exception.
    if (exit_) {
        ADD_FAILURE() << strsignal(sig) << " sent to a program that has already ended ("
                      << testing::PrintToString(*exit_) << ")";
        return;
    }
    if (kill(pid_, sig) != 0) {
        fail_with_errno("kill");
    }
}

std::optional<int> Child::report(std::chrono::milliseconds limit)
{
    pollfd p{reports_.get(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(limit.count()));
    if (ready < 0 && errno != EINTR) {
        fail_with_errno("poll");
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

std::optional<int> Child::stopped_by()
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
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

std::optional<Exit> Child::wait()
{
    return wait(patience);
}

std::optional<Exit> Child::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
        if (shell_ > 0) {
            report(std::min(left_until(deadline), std::chrono::milliseconds(100)));
        } else {
            // Ended, it is looked at before it is waited for and gone.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
                errno != EINTR) {
                fail_with_errno("waitid");
            }
            if (info.si_pid == pid_) {
                write_calls_ = test::write_calls(pid_);
                int status = 0;
                if (waitpid(pid_, &status, 0) != pid_) {
                    fail_with_errno("waitpid");
                }
                exit_ = ending(status);  // without WUNTRACED, always an ending
                ours().erase(pid_);
                break;
            }
            std::this_thread::sleep_for(std::min(left_until(deadline), 5ms));
        }
        if (exit_ || std::chrono::steady_clock::now() >= deadline || stalled()) {
            break;
        }
    }
    return exit_;
}

bool Child::stalled()
{
    if (exit_ || !target().processor_time_tells) {
        return false;
    }
    const long used = processor_time(pid_);
    const auto now = std::chrono::steady_clock::now();
    // Not idle: waiting for a processor on a busy machine, for the disk,
    // inside a write that waits for its reader, or stopped.
    const char state = process_state(pid_);
    if (used != used_ || state == 'R' || state == 'D' || state == 'T' || state == 't' ||
        inside_a_write(pid_)) {
        used_ = used;
        used_changed_ = now;
    }
    return now - used_changed_ >= idle_limit;
}

}  // namespace test
