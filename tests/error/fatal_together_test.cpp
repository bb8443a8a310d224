// Fatal ends that several threads reach at the same moment, and a fault on a used-up stack: in a
// process without a log the line of the first fatal end always reaches standard error whole, once,
// before the process ends with status 255.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture_log.h"
#include "fault_report_text.h"
#include "support/exhaust.h"
#include "zorv.h"

namespace {

using ::testing::ExitedWithCode;
using ZorvTest::LimitAddressSpace;
using ZorvTest::OutputIs;
using ZorvTest::Recurse;

// A fault line as the predicate sees it.
::testing::Matcher<const std::string&> OutputIsFault(bool (*isFault)(std::string_view), const char* what) {
    return ::testing::MakeMatcher(new ZorvTest::OutputMatcher(isFault, what));
}

bool IsNullReadLine(std::string_view text) {
    return ZorvTest::MatchesWithAddresses(ZorvTest::UnmappedFaultLine("0x10"), text);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
__attribute__((noinline, no_sanitize("address", "undefined"))) int LoadFrom(std::uintptr_t address) {
    return *reinterpret_cast<volatile int*>(address);
}
#pragma GCC diagnostic pop

#ifndef FATAL_TEST_ASAN
[[noreturn]] void AllocateForever() {
    for (;;) {
        volatile char* block = new char[1 << 20];
        block[0] = 1;
    }
}
#endif

// Four threads wait at a start line and run body together once all four are there; `before` runs
// when they are all waiting. Ends the process itself only if no thread does.
[[noreturn]] void FourTogether(void (*body)(), void (*before)() = nullptr) {
    std::atomic<int> waiting{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            ++waiting;
            while (!go.load()) {
            }
            body();
        });
    while (waiting.load() < 4) {
    }
    if (before != nullptr) before();
    go = true;
    for (std::thread& t : threads)
        t.join();
    _exit(3);
}

class FatalTogether : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
    void SetUp() override { ASSERT_TRUE(Zorv::GetGlobalLog().IsEmpty()); }
};

// Each case runs many times: without waiting for the first thread, a later one ends the process
// before the line is written in a good share of the runs.
constexpr int kRounds = 25;

TEST_F(FatalTogether, FirstLineAlwaysAppears) {
    const struct {
        const char* name;
        void (*body)();
        void (*before)();
        ::testing::Matcher<const std::string&> output;
    } cases[] = {
        {"null reads", [] { LoadFrom(0x10); }, nullptr,
         OutputIsFault(IsNullReadLine, "is the fault at 0x10")},
        {"terminate", [] { std::terminate(); }, nullptr,
         OutputIs("process has been terminated in an unexpected way\n")},
        {"new-handler", [] { std::get_new_handler()(); }, nullptr,
         OutputIs("not enough memory, process aborted\n")},
        {"unexpected exception",
         [] {
             try {
                 throw std::runtime_error("boom");
             } catch (...) {
                 Zorv::OnUnexpectedException();
             }
         },
         nullptr, OutputIs("an unexpected exception has occured, process aborted\n@ boom\n")},
#ifndef FATAL_TEST_ASAN
        // The sanitizer's allocator reports a failed allocation itself, without the new-handler.
        {"memory runs out", AllocateForever, LimitAddressSpace,
         OutputIs("not enough memory, process aborted\n")},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EXIT(FourTogether(c.body, c.before), ExitedWithCode(255), c.output);
            if (HasFailure()) break;
        }
    }
}

// The handler runs on a stack of its own, so a used-up stack is reported like any other fault.
TEST_F(FatalTogether, StackOverflowOfTheMainThreadIsReported) {
    EXPECT_EXIT(Recurse(0), ExitedWithCode(255),
                OutputIsFault(ZorvTest::IsStackFaultLine, "is the fault of a used-up stack"));
}

// A thread the library did not start has its used-up stack reported once it holds a FaultStack.
TEST_F(FatalTogether, StackOverflowOfAForeignThreadWithAFaultStackIsReported) {
    EXPECT_EXIT(std::thread([] {
                    const Zorv::FaultStack stack;
                    Recurse(0);
                }).join(),
                ExitedWithCode(255),
                OutputIsFault(ZorvTest::IsStackFaultLine, "is the fault of a used-up stack"));
}

// The thread's alternate stack while a FaultStack lives: at least the handler's size, and afterwards
// exactly what the thread had before (the sanitizer frees a thread's own one when the thread ends).
TEST(AlternateStack, HeldWhileTheObjectLivesThenPutBack) {
    std::thread([] {
        stack_t before{};
        ASSERT_EQ(0, sigaltstack(nullptr, &before));
        {
            const Zorv::FaultStack stack;
            stack_t held{};
            ASSERT_EQ(0, sigaltstack(nullptr, &held));
            EXPECT_EQ(0, held.ss_flags & SS_DISABLE);
            EXPECT_GE(held.ss_size, Zorv::FaultStack::kFaultStackSize);
            // A second one on the same thread keeps the first.
            const Zorv::FaultStack again;
            stack_t same{};
            ASSERT_EQ(0, sigaltstack(nullptr, &same));
            EXPECT_EQ(held.ss_sp, same.ss_sp);
        }
        stack_t after{};
        ASSERT_EQ(0, sigaltstack(nullptr, &after));
        EXPECT_EQ(before.ss_flags & SS_DISABLE, after.ss_flags & SS_DISABLE);
        if ((before.ss_flags & SS_DISABLE) == 0) {
            EXPECT_EQ(before.ss_sp, after.ss_sp);
            EXPECT_EQ(before.ss_size, after.ss_size);
        }
    }).join();
}

// The installing thread keeps one for good.
TEST(AlternateStack, MainThreadHasOne) {
    stack_t held{};
    ASSERT_EQ(0, sigaltstack(nullptr, &held));
    EXPECT_EQ(0, held.ss_flags & SS_DISABLE);
    EXPECT_GE(held.ss_size, Zorv::FaultStack::kFaultStackSize);
}

} // namespace
