// The program under test as a child process, started as a shell would
// start it (with the standard streams, signals and limits the test gives
// it, or as a job-control shell's foreground job on a terminal), and how
// it ended.
#pragma once

#include "descriptors.hpp"
#include "limits.hpp"
#include "terminal.hpp"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Where a standard stream of the child goes when it is not a file
// descriptor of the test's.
// `run_file` is a file that a Running keeps and reads (standard error only).
enum StreamPlace : int { closed = -1, null_device = -2, run_file = -3 };

// What the child gets.
struct Launch {
    std::string program;            // empty: the program under test
    bool host_program = false;      // `program` is this machine's own (sh): no emulator runs it
    std::vector<std::string> args;  // after the program itself
    // No list: the test's own environment. A list, even an empty one: that
    // environment and no other (wine keeps what it needs to start).
    std::optional<std::vector<std::string>> env;
    int in = null_device;  // a file descriptor, or a StreamPlace
    int out = null_device;
    int err = null_device;
    // Signals ignored, and signals blocked, in what the program inherits
    // from its parent; every other signal it meets at its default.
    std::vector<int> ignored;
    std::vector<int> blocked;
    rlim_t file_size_limit = test::file_size_limit;
    std::vector<std::string> wrapper;  // runs the program, e.g. valgrind
    // Runs the program as a shell runs a foreground job on this terminal: in
    // a session whose controlling terminal it is, in a process group of its
    // own that is the foreground group, with standard input on it, and
    // standard output and error unless `out` or `err` is given (as for
    // `status-feed | grep x` typed at it). The session's leader
    // stays as its parent, so the group is not orphaned and job control
    // works; on a hang-up it passes SIGHUP on to the job, as shells do.
    const Terminal* terminal = nullptr;
    // On the terminal, a background job (`status-feed &`): in a process
    // group of its own that is not the foreground one.
    bool background = false;
    // As the first process of a process namespace of its own, as a
    // container's runtime starts it (not on a terminal; why_no_first_process
    // says where it can be).
    bool first_process = false;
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

// fork(), its child the first process of a new process namespace, as a
// container's is; -1 (errno EPERM) without the right to make one.
pid_t fork_first_process();

// Makes the suite the reaper of whatever its children leave, so that a
// Child can find what the program started and left running (where the
// platform says nothing of it should outlive it).
void adopt_what_children_leave();

// Ended, it takes with it whatever it started: anything of it still
// running once it is gone (reparented to the suite, its children's
// reaper) is killed, and the case fails, naming it.
class Child {
public:
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    [[nodiscard]] pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // How the child ended, or nothing if it is still running after limit
    // (the suite's patience), or has stalled first.
    std::optional<Exit> wait();
    std::optional<Exit> wait(std::chrono::milliseconds limit);
    // Whether it has sat idle for `idle_limit`, as far as the calls so far
    // have looked: used no processor time, and neither waited for one, nor
    // inside a write, nor stopped. A program that should be writing, or
    // ending, has then stopped by itself. Never where the platform says its
    // processor time tells nothing.
    [[nodiscard]] bool stalled();
    // The write calls it made, as the system counted them when it ended
    // (natively and under qemu, where they are the program's own); nothing
    // for a job on a terminal, which its shell waits for.
    [[nodiscard]] std::optional<std::size_t> write_calls() const { return write_calls_; }
    // For a job on a terminal: the signal that stopped it next, or nothing
    // if it has not stopped (or has ended) within the suite's patience.
    std::optional<int> stopped_by();

private:
    // The next wait status the job's shell reports, if one comes in time.
    std::optional<int> report(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    pid_t shell_ = -1;  // for a job on a terminal, the session leader
    Fd reports_;        // from that shell: the job's pid, then wait statuses
    std::optional<Exit> exit_;
    std::optional<std::size_t> write_calls_;
    long used_ = -1;  // its processor time when last looked at
    std::chrono::steady_clock::time_point used_changed_;
};

}  // namespace test
