// The build itself: the library links and the command starts.
#include <cstdlib>

#include <gtest/gtest.h>

#include "zorv.h"

TEST(Smoke, CommandStarts) {
    EXPECT_EQ(0, std::system(VN_BINARY " >/dev/null 2>&1"));
}
