// The program's texts, written once: its five status lines, each with its
// newline, and the start of its failure line. The benchmark's loops build
// their passes from these, and the release checks read them from here
// (release_model/texts.py); the test suite keeps a copy of its own, as its
// statement of what the program must write.
#pragma once

inline constexpr char status_line1[] = "Analyzation initialized\n";
inline constexpr char status_line2[] = "Analyzing complete\n";
inline constexpr char status_line3[] = "Running function 1\n";
inline constexpr char status_line4[] = "Flashing memory\n";
inline constexpr char status_line5[] = "Returning to main\n";

inline constexpr char failure_prefix[] = "status-feed: cannot write to standard output";
