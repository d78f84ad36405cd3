// What the platform the program is built for does with its output, as the
// cases expect it. Each platform has a file of its own (platform_posix.cpp,
// platform_windows.cpp), and the suite is built with its program's.
#pragma once

#include "child.hpp"

#include <string>

namespace test {

// How SIGPIPE stands in what the program inherits.
enum class Sigpipe { at_default, ignored, blocked };

struct Platform {
    std::string newline;  // what one '\n' of the program becomes on output
    // The system's words for a full disk and for a standard output that is
    // not open, as the failure line gives them.
    std::string disk_full;
    std::string bad_handle;
    // Whether the processor time of the program's own process shows it at
    // work: a program that has used none for a while has stopped.
    bool processor_time_tells = false;
    // Whether nothing the program starts outlives it. Under wine its server
    // and services outlive each program by design.
    bool leaves_nothing_running = false;
    // Whether the program gets a process group of its own, as a job-control
    // shell gives a job. Not under wine, whose console hands a Ctrl-C to
    // the processes of its console as it finds them.
    bool own_process_group = false;
};

const Platform& platform();

// What the suite's set-up (the fixture test-setup) must have made before
// any case runs, if it has not: the reason, or "".
std::string not_set_up();

// How the program ends once its reader has gone: as the system ends a
// writer in a pipeline, by SIGPIPE where it meets SIGPIPE at its default,
// else with status 1.
Exit ending_once_reader_gone(Sigpipe sigpipe);

}  // namespace test
