// What the program does once standard output has failed, as its platform
// tells it: whether the reader has gone, which is how a pipeline ends, and
// the one line on standard error that names any other failure. Each
// platform has a file of its own (output_failure_posix.cpp,
// output_failure_windows.cpp), and the program is built with its own.
#pragma once

#include "texts.hpp"  // failure_prefix

// Whether the write failed because the reader has gone; on a platform that
// ends such a writer by a signal, the signal ends it here.
bool reader_gone();

// Writes the line that says why writing failed to standard error.
void report_failure();
