// What the program must write, as the suite states it on its own: the five
// status lines and the start of the failure line. The program's own texts
// (src/texts.hpp) are held to these; the console probe, a Windows program
// of the suite's, reads them here too.
#pragma once

namespace test {

inline constexpr const char* expected_lines[] = {"Analyzation initialized", "Analyzing complete",
                                                 "Running function 1", "Flashing memory",
                                                 "Returning to main"};
inline constexpr char expected_failure_prefix[] = "status-feed: cannot write to standard output";

}  // namespace test
