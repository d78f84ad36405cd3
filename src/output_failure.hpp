// What the program does once standard output has failed, as its platform
// tells it: whether the reader has gone, which is how a pipeline ends, and
// the one line on standard error that names any other failure. Each
// platform has a file of its own (output_failure_posix.cpp,
// output_failure_windows.cpp), and the program is built with its own.
#pragma once

#include "texts.hpp"  // failure_prefix

// Where the write failed because the reader has gone, ends the program
// quietly, as a pipeline's writer ends: by the signal, on a platform that
// ends such a writer by one; else it returns true, for the caller to end
// with nothing said. Returns false for any other failure.
bool end_quietly_if_reader_gone();

// Writes the line that says why writing failed to standard error.
void report_failure();
