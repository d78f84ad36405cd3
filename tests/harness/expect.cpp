#include "expect.hpp"

#include "descriptors.hpp"

#include <algorithm>

namespace test {

std::string passes(std::size_t n, const std::string& newline)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += pass_text(newline);
    }
    return text;
}

testing::AssertionResult only_passes(const std::string& text, bool cut, const std::string& newline)
{
    const std::size_t size = pass_text(newline).size();
    if (!cut && text.size() % size != 0) {
        return testing::AssertionFailure()
               << text.size() << " bytes are not a whole number of " << size << "-byte passes";
    }
    const std::string expected = passes((text.size() + size - 1) / size, newline);
    const auto at = std::mismatch(text.begin(), text.end(), expected.begin());
    if (at.first != text.end()) {
        return testing::AssertionFailure() << "wrong text at byte " << (at.first - text.begin());
    }
    return testing::AssertionSuccess()
           << text.size() << " bytes, " << text.size() / size << " whole passes";
}

testing::AssertionResult whole_passes(const std::string& text, const std::string& newline)
{
    return only_passes(text, false, newline);
}

testing::AssertionResult same_text(const std::string& text, const std::string& want)
{
    const auto at = std::mismatch(text.begin(), text.end(), want.begin(), want.end());
    if (at.first == text.end() && at.second == want.end()) {
        return testing::AssertionSuccess();
    }
    const auto from = static_cast<std::size_t>(at.first - text.begin());
    const auto around = [&](const std::string& s) {
        const std::size_t start = from < 20 ? 0 : from - 20;
        return testing::PrintToString(s.substr(start, 60));
    };
    return testing::AssertionFailure()
           << text.size() << " bytes where " << want.size()
           << " were wanted, first differing at byte " << from << ": " << around(text) << " where "
           << around(want) << " was wanted";
}

std::string without_emulators_line(std::string text)
{
    // Its own last line, after whatever the program wrote, maybe in the
    // middle of a pass on a terminal.
    const std::string qemu = "qemu: uncaught target signal ";
    const auto at = text.rfind(qemu);
    if (!target().native() && at != std::string::npos && text.find('\n', at) + 1 == text.size()) {
        text.erase(at);
    }
    return text;
}

std::string standard_error(int fd)
{
    return without_emulators_line(read_all(fd, 4096));
}

std::string failure_line(const std::string& reason)
{
    return "status-feed: cannot write to standard output: " + reason + target().newline;
}

}  // namespace test
