// The program under test, as the driver that was built for it sees it:
// where it is, what runs it, and the tools there are to look at it.
#pragma once

#include <string>

namespace test {

struct Target {
    std::string program;
    std::string emulator;       // empty when the program runs natively
    std::string console_probe;  // for a Windows build: runs it on a console
    std::string write_answers;  // for a Windows build: hands its code answers to a write
    std::string wine_prefix;    // for a Windows build: wine's, unless WINEPREFIX names one
    std::string locales;        // where LOCPATH finds the test locales
    std::string valgrind;       // empty when allocations cannot be counted
    std::string strace;         // the system's tracer; empty where there is none
    std::string plain_loop;     // the plain loop, for a build of this machine's
    std::string costlier_loop;  // the same, costing 11 instructions a pass more
    bool sanitized = false;
    bool static_program = false;  // linked statically: its allocator is inside it

    // What its platform does with its output, as the cases expect it
    // (platform_posix.cpp, platform_windows.cpp: the suite is built with
    // its program's).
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

    [[nodiscard]] bool native() const { return emulator.empty(); }
};

// Defined by each driver, for its own program.
const Target& target();

}  // namespace test
