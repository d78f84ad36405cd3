// The mechanism a pass is made of, and nothing else: the same block, one
// insertion into the default std::cout, then std::endl, with no look at the
// stream afterwards. What status-feed costs beyond this is its own code.
#include <iostream>
#include <string>

int main()
{
    const std::string block = std::string("Analyzation initialized\n") + "Analyzing complete\n" +
                              "Running function 1\n" + "Flashing memory\n" + "Returning to main\n";
    for (;;) {
        std::cout << block << std::endl;
    }
}
