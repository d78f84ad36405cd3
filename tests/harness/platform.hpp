// What the platform the program is built for does, as the cases expect it. Each platform has a file
// of its own (platform_posix.cpp, platform_windows.cpp), and the suite is built with its program's.
#pragma once

#include "child.hpp"

#include <string>

namespace test {

// How SIGPIPE stands in what the program inherits.
enum class Sigpipe { at_default, ignored, blocked };

struct Target;

// Gives the target what its platform does (Target's last fields).
void describe_platform(Target& target);

// What the suite's set-up (the fixture test-setup) must have made before
// any case runs, if it has not: the reason, or "".
std::string not_set_up();

// How the program ends once its reader has gone: as the system ends a
// writer in a pipeline, by SIGPIPE where it meets SIGPIPE at its default,
// else with status 1.
Exit ending_once_reader_gone(Sigpipe sigpipe);

}  // namespace test
