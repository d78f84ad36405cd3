/*
 * Builds the text the program should write and compares captured output with it. The pass checks
 * and same_text() all go through first_difference(), which finds the first byte that differs and
 * reports only a short escaped excerpt around it. The newline is a parameter of the pass
 * functions, so the same checks serve a pipe and a terminal that turns "\n" into "\r\n".
 */
#include "expect.hpp"

#include "descriptors.hpp"
#include "expected.hpp"
#include "target.hpp"

#include <algorithm>

namespace test {

std::string pass_text(const std::string& newline)
{
    std::string text;
    for (const char* line : expected_lines) {
        text += line;
        text += newline;
    }
    // The extra newline is the blank line that ends a pass: with "\n", 91 letters and spaces plus
    // 6 newlines make 97 bytes.
    return text + newline;
}

std::string passes(std::size_t n, const std::string& newline)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += pass_text(newline);
    }
    return text;
}

namespace {

// The bytes of text from a little before `at`, escaped.
std::string around(const std::string& text, std::size_t at)
{
    // Unsigned, so at - 20 would wrap for an early difference; at byte 5 the excerpt starts at 0.
    const std::size_t start = at < 20 ? 0 : at - 20;
    return testing::PrintToString(text.substr(start, 60));
}

// How text first differs from want, which it should equal or begin
// (`prefix`); success if it does not. With `pass`, where in a pass of that
// size the difference is.
testing::AssertionResult first_difference(const std::string& text, const std::string& want,
                                          bool prefix, std::size_t pass = 0)
{
    const auto at = std::mismatch(text.begin(), text.end(), want.begin(), want.end());
    if (at.first == text.end() && (prefix || at.second == want.end())) {
        return testing::AssertionSuccess();
    }
    const auto from = static_cast<std::size_t>(at.first - text.begin());
    testing::AssertionResult result = testing::AssertionFailure();
    result << text.size() << " bytes";
    if (!prefix) {
        result << " where " << want.size() << " were wanted";
    }
    // Reached only without `prefix`: text ran out while want goes on, so there is no differing
    // byte to show.
    if (at.first == text.end()) {
        return result << ", the same as far as they go";
    }
    result << ", first differing at byte " << from;
    if (pass > 0) {
        // With 97-byte passes, byte 200 is in pass 3, its byte 6.
        result << " (pass " << from / pass + 1 << ", its byte " << from % pass << ")";
    }
    return result << ": " << around(text, from) << " where " << around(want, from) << " was wanted";
}

}  // namespace

testing::AssertionResult only_passes(const std::string& text, LastPass last,
                                     const std::string& newline)
{
    const std::size_t size = pass_text(newline).size();
    // Rounded up so that expected is never shorter than text: 200 bytes of 97-byte passes are held
    // to (200 + 96) / 97 = 3 passes. Empty text is held to none and succeeds, even for
    // LastPass::whole.
    const std::string expected = passes((text.size() + size - 1) / size, newline);
    testing::AssertionResult same = first_difference(text, expected, true, size);
    if (!same) {
        return same;
    }
    if (last == LastPass::whole && text.size() % size != 0) {
        return testing::AssertionFailure()
               << text.size() << " bytes are not a whole number of " << size
               << "-byte passes: the last one stops after " << text.size() % size << " bytes";
    }
    return testing::AssertionSuccess()
           << text.size() << " bytes, " << text.size() / size << " whole passes";
}

testing::AssertionResult whole_passes(const std::string& text, const std::string& newline)
{
    return only_passes(text, LastPass::whole, newline);
}

testing::AssertionResult same_text(const std::string& text, const std::string& want)
{
    const std::string pass = passes(1);
    // A pass number is given only when want itself begins with a pass; 0 leaves it out.
    return first_difference(text, want, false, want.rfind(pass, 0) == 0 ? pass.size() : 0);
}

std::string without_emulators_line(std::string text)
{
    // Its own last line, after whatever the program wrote, maybe in the
    // middle of a pass on a terminal.
    const std::string qemu = "qemu: uncaught target signal ";
    const auto at = text.rfind(qemu);
    // Cut only if the first newline after the marker is the text's last byte. With no newline,
    // npos + 1 wraps to 0 and the text stays as it is.
    if (!target().native() && at != std::string::npos && text.find('\n', at) + 1 == text.size()) {
        text.erase(at);
    }
    return text;
}

std::string standard_error(int fd, std::size_t limit)
{
    return without_emulators_line(read_all(fd, limit));
}

std::string failure_line(const std::string& reason)
{
    return std::string(expected_failure_prefix) + ": " + reason + target().newline;
}

}  // namespace test
