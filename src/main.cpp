// status-feed: writes the same block of five status lines and an empty line
// to standard output, flushed, pass after pass, until the process is ended
// from outside.

#include "first_process.hpp"
#include "output_failure.hpp"
#include "output_state.hpp"
#include "texts.hpp"

#include <cstdint>
#include <iostream>
#include <string>

int main()
{
    const std::int32_t running = 1;
    end_by_signals_as_first_process();

    const std::string line1 = status_line1;
    const std::string line2 = status_line2;
    const std::string line3 = status_line3;
    const std::string line4 = status_line4;
    const std::string line5 = status_line5;
    const std::string block = line1 + line2 + line3 + line4 + line5;

    while (running == 1) {
        std::cout << block << std::endl;

        // A failed stream writes nothing more, so going on would only spin.
        if (output_failed()) {
            if (!end_quietly_if_reader_gone()) {
                report_failure();
            }
            return 1;
        }
    }
}
