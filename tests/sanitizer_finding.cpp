// Undefined behaviour on purpose, for the sanitized build's own check: a
// signed overflow, which UBSan must stop the program at, not only report.
#include <limits>

int main(int argc, char** /*argv*/)
{
    int sum = std::numeric_limits<int>::max();
    sum += argc;
    return sum == 0 ? 2 : 0;
}
