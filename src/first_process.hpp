// What the program does as the first process of a process namespace, as a
// container runs it: the system would leave it running through every signal
// that ends it anywhere else. Each platform has a file of its own
// (first_process_posix.cpp, first_process_windows.cpp).
#pragma once

// Where the program is such a first process, makes each signal that would
// end it elsewhere, and that it meets at its default, end it with the status
// a shell shows for that signal (128 and its number); elsewhere it changes
// nothing.
void end_by_signals_as_first_process();
