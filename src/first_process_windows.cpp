#include "first_process.hpp"

// Windows has no process namespaces: a console's Ctrl-C and close reach the
// program as anywhere.
void end_by_signals_as_first_process() {}
