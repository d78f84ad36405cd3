// The mechanism a pass is made of, and nothing else: the same block, one
// insertion into the default std::cout, then std::endl, with no look at the
// stream afterwards. What status-feed costs beyond this is its own code.
#include "texts.hpp"

#include <iostream>
#include <string>

int main()
{
    const std::string block =
        std::string(status_line1) + status_line2 + status_line3 + status_line4 + status_line5;
    for (;;) {
        std::cout << block << std::endl;
#ifdef STATUS_FEED_EXTRA_INSTRUCTIONS
#define STATUS_FEED_TEXT(n) #n
#define STATUS_FEED_COUNT(n) STATUS_FEED_TEXT(n)
        // The suite's copy that costs that many instructions more a pass.
        asm volatile(".rept " STATUS_FEED_COUNT(STATUS_FEED_EXTRA_INSTRUCTIONS) "\n\tnop\n\t.endr");
#endif
    }
}
