// The build itself: the library links and the command starts.
#include <gtest/gtest.h>
#include <cstdlib>
#include "zorv.h"

TEST(Smoke, CommandStarts) { EXPECT_EQ(0, std::system(VN_BINARY " >/dev/null 2>&1")); }
