// What the system says of a running process, from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace test {

// The state letter of a process: R running, S sleeping, T stopped, Z ended
// and not yet waited for, '?' if there is no such process.
char process_state(pid_t pid);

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
