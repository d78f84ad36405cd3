/*
 * Joins the expected lines into one pass, which a blank line ends.
 */
#include "expected.hpp"
#include "target.hpp"

namespace test {

std::string pass_text(const std::string& newline)
{
    std::string text;
    for (const char* line : expected_lines) {
        text += line;
        text += newline;
    }
    return text + newline;
}

}  // namespace test
