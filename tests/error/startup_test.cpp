// Start-up counters and the numeric constants.
#include <csignal>
#include <cstdint>

#include <gtest/gtest.h>

#include "zorv.h"

namespace {

// Checks the global numeric constants and the counters behind the start-up objects. Constructing
// such an object adds one to the counter its CounterCell points at, and the tests read that
// counter before and after making their own objects. Counters and constants are shared by the
// whole process, so exact expectations are relative to a value read first, and a test that alters
// a constant or a signal disposition puts it back.
TEST(NumericConstants, HoldTheirValuesAfterStartUp) {
    EXPECT_EQ(Zorv::NumericConstants.Max, INT64_C(0x7FFFFFFFFFFFFFFF));
    // The minimum is compared as an unsigned bit pattern, because 0x8000000000000000 does not fit
    // in a signed 64-bit literal.
    EXPECT_EQ(static_cast<uint64_t>(Zorv::NumericConstants.Min), UINT64_C(0x8000000000000000));
    EXPECT_EQ(Zorv::NumericConstants.AllOnes, -1);
    EXPECT_EQ(Zorv::NumericConstants.Zero, 0);
}

TEST(StartupCounters, EveryUnitCountedAndLaterConstructionsOnlyCount) {
    // Each unit that includes the start-up header constructed both counters before main.
    const std::uint32_t errBefore = *Zorv::ErrHandlerInit::CounterCell();
    const std::uint32_t numBefore = *Zorv::NumericConstantsInit::CounterCell();
    EXPECT_GE(errBefore, 3u);
    EXPECT_GE(numBefore, 3u);

    // A later construction must not install again: a changed disposition stays changed.
    struct sigaction dfl {
    }, saved{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(0, sigaction(SIGURG, &dfl, &saved));
    const int64_t savedMax = Zorv::NumericConstants.Max;
    // A value the installation would not write: if it is still 5 after the constructions below,
    // they did not fill in the constants again.
    Zorv::NumericConstants.Max = 5;

    Zorv::ErrHandlerInit errInit;
    Zorv::NumericConstantsInit numInit;

    struct sigaction now {};
    sigaction(SIGURG, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_EQ(Zorv::NumericConstants.Max, 5);
    EXPECT_EQ(*Zorv::ErrHandlerInit::CounterCell(), errBefore + 1);
    EXPECT_EQ(*Zorv::NumericConstantsInit::CounterCell(), numBefore + 1);

    // Both changes are undone here, since other tests in the same process see the same disposition
    // and constants.
    sigaction(SIGURG, &saved, nullptr);
    Zorv::NumericConstants.Max = savedMax;
}

TEST(StartupCounters, TimeAndRegistryCountersCount) {
    const std::uint32_t time = *Zorv::TimeModuleInit::CounterCell();
    const std::uint32_t registry = *Zorv::RegistryInit::CounterCell();
    Zorv::TimeModuleInit timeInit;
    Zorv::RegistryInit registryInit;
    Zorv::TimeModuleInit timeInitAgain;
    EXPECT_EQ(*Zorv::TimeModuleInit::CounterCell(), time + 2);
    EXPECT_EQ(*Zorv::RegistryInit::CounterCell(), registry + 1);
}

} // namespace
