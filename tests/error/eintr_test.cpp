#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error/eintr.h"

namespace {

using Zorv::RetryOnEintr;

// A stand-in for a system call: answers from a script of (result, errno) steps and counts calls.
struct ScriptedCall {
    std::vector<std::pair<int, int>> steps;
    std::size_t calls = 0;
    int operator()() {
        const auto [result, err] = steps.at(calls++);
        errno = err;
        return result;
    }
};

TEST(RetryOnEintr, RetriesOnlyInterruptedFailures) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> steps;
        int result;
        std::size_t calls;
        int err;
    };
    const Case cases[] = {
        {"success at once", {{7, 0}}, 7, 1, 0},
        {"interrupted twice, then success", {{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3, 3, 0},
        {"interrupted, then a real failure", {{-1, EINTR}, {-1, EACCES}}, -1, 2, EACCES},
        {"a real failure is not repeated", {{-1, EAGAIN}, {5, 0}}, -1, 1, EAGAIN},
        // A result other than the failure value is taken even when errno still holds EINTR from an
        // earlier call: errno means something only after a failure.
        {"success with a stale EINTR", {{0, EINTR}}, 0, 1, EINTR},
    };
    for (const Case& c : cases) {
        ScriptedCall call{c.steps};
        EXPECT_EQ(RetryOnEintr(call), c.result) << c.name;
        EXPECT_EQ(call.calls, c.calls) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
    }
}

TEST(RetryOnEintr, TakesTheInterfacesOwnFailureValue) {
    int target = 0;
    int calls = 0;
    int* const got = RetryOnEintr(
        [&]() -> int* {
            if (++calls < 3) {
                errno = EINTR;
                return nullptr;
            }
            return &target;
        },
        static_cast<int*>(nullptr));
    EXPECT_EQ(got, &target);
    EXPECT_EQ(calls, 3);
}

} // namespace
