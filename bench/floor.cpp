// The least a program can do that hands every pass to the system: the same
// pass as status-feed, one bare write(2) each, nothing else.
#include "texts.hpp"

#include <string>

#include <unistd.h>

int main()
{
    const std::string pass = std::string(status_line1) + status_line2 + status_line3 +
                             status_line4 + status_line5 + "\n";
    while (write(STDOUT_FILENO, pass.data(), pass.size()) == static_cast<ssize_t>(pass.size())) {
    }
    return 1;
}
