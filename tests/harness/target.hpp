// The program under test, as the driver that was built for it sees it:
// where it is, what runs it, and the tools there are to look at it.
#pragma once

#include <string>

namespace test {

struct Target {
    std::string program;
    std::string emulator;       // empty when the program runs natively
    std::string console_probe;  // for a Windows build: runs it on a console
    std::string wine_prefix;    // for a Windows build: wine's, unless WINEPREFIX names one
    std::string locales;        // where LOCPATH finds the test locales
    std::string valgrind;       // empty when allocations cannot be counted
    std::string strace;         // the system's tracer; empty where there is none
    std::string plain_loop;     // the plain loop, for a build of this machine's
    bool sanitized = false;
    bool static_program = false;  // linked statically: its allocator is inside it

    [[nodiscard]] bool native() const { return emulator.empty(); }
};

// Defined by each driver, for its own program.
const Target& target();

}  // namespace test
