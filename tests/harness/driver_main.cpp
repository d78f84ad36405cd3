// The drivers' main: the same for every driver.
#include "child.hpp"
#include "platform.hpp"
#include "skips.hpp"

#include <fcntl.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Keep 0, 1 and 2 taken, so no pipe or file of a test lands on them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", O_RDWR);
        }
    }
    if (argc == 2 && std::string(argv[1]) == "--say-what-this-machine-lacks") {
        test::say_what_this_machine_lacks();
        return 0;
    }
    test::adopt_what_children_leave();
    testing::InitGoogleTest(&argc, argv);
    // Every case stands on the suite's set-up: none runs, and passes or
    // skips, without it.
    const std::string missing = test::not_set_up();
    if (!missing.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
