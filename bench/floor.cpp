// The least a program can do that hands every pass to the system: the same
// pass as status-feed, one bare write(2) each, nothing else.
#include <unistd.h>

int main()
{
    static const char pass[] =
        "Analyzation initialized\n"
        "Analyzing complete\n"
        "Running function 1\n"
        "Flashing memory\n"
        "Returning to main\n"
        "\n";
    while (write(STDOUT_FILENO, pass, sizeof pass - 1) == static_cast<ssize_t>(sizeof pass - 1)) {
    }
    return 1;
}
