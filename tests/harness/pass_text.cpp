#include "target.hpp"

namespace test {

std::string pass_text(const std::string& newline)
{
    std::string text;
    for (const char* line : {"Analyzation initialized", "Analyzing complete", "Running function 1",
                             "Flashing memory", "Returning to main", ""}) {
        text += line;
        text += newline;
    }
    return text;
}

}  // namespace test
