// The fatal paths of a process without a log: each tells its text on standard error, as one record
// ended by a line end, before the process ends with status 255; memory that really runs out goes the
// same way.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "capture_log.h"
#include "support/exhaust.h"
#include "zorv.h"

namespace {

using ::testing::ExitedWithCode;
using ZorvTest::OutputIs;

class FatalWithoutLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
    void SetUp() override { ASSERT_TRUE(Zorv::GetGlobalLog().IsEmpty()); }
};

// A standard exception with that text on the unexpected-exception path.
[[noreturn]] void Unexpected(const std::string& text) {
    try {
        throw std::runtime_error(text);
    } catch (...) {
        Zorv::OnUnexpectedException();
    }
}

// Limits the address space to a little more than the process uses and asks for blocks until the
// language runtime gives up.
[[noreturn]] void ExhaustMemory() {
    ZorvTest::LimitAddressSpace();
    for (;;) {
        volatile char* block = new char[1 << 20];
        block[0] = 1;
    }
}

} // namespace

TEST_F(FatalWithoutLog, EachPathWritesItsText) {
    EXPECT_EXIT(std::get_new_handler()(), ExitedWithCode(255),
                OutputIs("not enough memory, process aborted\n"));
    EXPECT_EXIT(std::terminate(), ExitedWithCode(255),
                OutputIs("process has been terminated in an unexpected way\n"));
    EXPECT_EXIT(Unexpected("boom"), ExitedWithCode(255),
                OutputIs("an unexpected exception has occured, process aborted\n@ boom\n"));
    EXPECT_EXIT(
        {
            try {
                throw Zorv::dirExp(Zorv::stringEx("CDir::Open - nothing to open\n  path = /x"), 1);
            } catch (...) {
                Zorv::OnUnexpectedException();
            }
        },
        ExitedWithCode(255),
        OutputIs("an unexpected exception has occured, process aborted\n@ CDir::Open - nothing to open\n"
                 "  path = /x\n"));
    // A text longer than the writer's buffer arrives whole.
    const std::string longText(10000, 'x');
    EXPECT_EXIT(Unexpected(longText), ExitedWithCode(255),
                OutputIs("an unexpected exception has occured, process aborted\n@ " + longText + "\n"));
}

// A real shortage reaches the new-handler.
TEST_F(FatalWithoutLog, MemoryThatRunsOutIsTold) {
#ifdef FATAL_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation itself, without the new-handler";
#endif
    EXPECT_EXIT(ExhaustMemory(), ExitedWithCode(255), OutputIs("not enough memory, process aborted\n"));
}
