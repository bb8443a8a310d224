// ThrowOnly: listed exceptions (and subclasses) pass unchanged, results pass through, anything else
// ends the process through the unexpected-exception path.
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "capture_log.h"
#include "zorv.h"

using ::testing::ExitedWithCode;
using ZorvTest::OutputHas;
using ZorvTest::OutputHasTimes;
using ZorvTest::ScopedCaptureLog;

namespace {

// Exercises ThrowOnly, which runs a callable and lets out just the exception types listed as
// template arguments, together with their subclasses. The small structs form a hierarchy with an
// unrelated type beside it, so a test can throw a listed class, a subclass, a base or a stranger.
// Permitted cases are checked in the test process itself. Forbidden ones end the process, so they
// run as death tests that check exit status 255 and, in some cases, the text written.
struct BaseError {
    int code;
};
struct DerivedError : BaseError {};
struct OtherError {};

TEST(ThrowOnly, ReturnsWhatTheBodyReturns) {
    EXPECT_EQ(Zorv::ThrowOnly<BaseError>([] { return 42; }), 42);

    int value = 1;
    // Equal addresses show that a reference result stays a reference; a copy would compare unequal
    // here.
    int& ref = Zorv::ThrowOnly<BaseError>([&]() -> int& { return value; });
    EXPECT_EQ(&ref, &value);

    // A unique_ptr cannot be copied, so this compiles just because the result is moved or
    // constructed in place. The empty list does not hinder a body that returns normally.
    std::unique_ptr<int> owned = Zorv::ThrowOnly<>([] { return std::make_unique<int>(7); });
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 7);

    bool ran = false;
    Zorv::ThrowOnly<BaseError>([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(ThrowOnly, ListedClassesAndSubclassesPassUnchanged) {
    // The very object thrown arrives, with its dynamic type.
    try {
        // The inner braces initialise the BaseError part, so code is 5. The match is with the
        // second listed type, and the handler for DerivedError would not be entered if the object
        // had been sliced to BaseError on the way.
        Zorv::ThrowOnly<OtherError, BaseError>([] { throw DerivedError{{5}}; });
        FAIL() << "nothing was thrown";
    } catch (const DerivedError& e) {
        EXPECT_EQ(e.code, 5);
    }
    EXPECT_THROW(Zorv::ThrowOnly<std::bad_alloc>([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(Zorv::ThrowOnly<std::exception>([] { throw std::out_of_range("x"); }), std::out_of_range);
}

TEST(ThrowOnly, LibraryExceptionsPassThroughTheirBases) {
    try {
        Zorv::ThrowOnly<Zorv::syncExp>([] { throw Zorv::semExp(Zorv::stringEx("CSem::P - failed"), 4); });
        FAIL() << "nothing was thrown";
    } catch (const Zorv::semExp& e) {
        EXPECT_STREQ(e.GetMessage().CStr(), "CSem::P - failed");
        EXPECT_EQ(e.GetCode(), 4);
    }
}

TEST(ThrowOnly, NestedSpecificationsEachApply) {
    // DerivedError passes the inner list by exact type and the outer one as a subclass of
    // BaseError.
    EXPECT_THROW(
        Zorv::ThrowOnly<BaseError>([] { Zorv::ThrowOnly<DerivedError>([] { throw DerivedError{}; }); }),
        DerivedError);
}

class ThrowOnlyFatal : public ::testing::Test {
protected:
    // The fast style forks and runs the statement directly in the child, without starting the test
    // program again.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(ThrowOnlyFatal, UnlistedExceptionEndsTheProcess) {
    // OtherError carries no text, so the report ends in the "unknown system error" line.
    EXPECT_EXIT(
        Zorv::ThrowOnly<BaseError>([] { throw OtherError{}; }), ExitedWithCode(255),
        OutputHasTimes("an unexpected exception has occured, process aborted\n@ unknown system error\n", 1));
    // A base class is not a subclass of the listed one.
    EXPECT_EXIT(Zorv::ThrowOnly<DerivedError>([] { throw BaseError{}; }), ExitedWithCode(255), "");
    // No class listed: nothing may leave.
    EXPECT_EXIT(Zorv::ThrowOnly<>([] { throw 1; }), ExitedWithCode(255), "");
}

TEST_F(ThrowOnlyFatal, LibraryExceptionOfAnotherModuleEndsTheProcess) {
    // The call to ThrowOnly stands in parentheses because the comma between its template arguments
    // would otherwise split the macro argument.
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            auto body = [] { throw Zorv::dirExp(Zorv::stringEx("CDir::Open - nothing to open"), 1); };
            (Zorv::ThrowOnly<Zorv::syncExp, std::bad_alloc>(body));
        },
        ExitedWithCode(255), OutputHas({"process aborted\n@ CDir::Open - nothing to open\n"}));
}

TEST_F(ThrowOnlyFatal, UnlistedExceptionIsLoggedWithItsText) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            auto body = [] { throw std::runtime_error("disk on fire"); };
            (Zorv::ThrowOnly<BaseError, std::bad_alloc>(body));
        },
        ExitedWithCode(255),
        OutputHas(
            {"[FATAL util.errhnd] an unexpected exception has occured, process aborted\n@ disk on fire\n"}));
}

} // namespace
