// The drivers' main: the same for every driver.
#include "child.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Keep 0, 1 and 2 taken, so no pipe or file of a test lands on them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", O_RDWR);
        }
    }
    test::adopt_what_children_leave();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
