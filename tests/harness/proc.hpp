// What the system says of a running process, from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace test {

// The state letter of a process: R running, S sleeping, T stopped, Z ended
// and not yet waited for, '?' if there is no such process.
char process_state(pid_t pid);

// Whether a process's first thread has ended while others of it go on:
// for a program of one thread, that its own work is over and the system is
// still ending the process.
bool first_thread_ended(pid_t pid);

// Each thread of a process as the system shows it, for a failure message:
// its id, state letter and what it waits in ("41 Z, 47 S futex_wait");
// "no such process" if there is none.
std::string threads_of(pid_t pid);

// The processor time a process has used so far, in clock ticks; -1 if
// there is no such process.
long processor_time(pid_t pid);

// Whether a process is waiting inside a write call (to a full pipe, a
// paused terminal), as far as the system lets this process look.
bool inside_a_write(pid_t pid);

// The bytes a process has handed to write calls so far, wherever they went
// (the null device too); 0 if there is no such process.
std::size_t bytes_written(pid_t pid);
// The write calls a process has made so far, whatever became of them;
// still there once it has ended, until it is waited for.
std::size_t write_calls(pid_t pid);

}  // namespace test
