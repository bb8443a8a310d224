// The root registry: one key for the whole process however many units run the registry's start-up
// counter, reachable from static initialisers that run after the first count, and the tables of
// the registry unit usable from any static initialiser.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
// clang-format on

#include "reg_test_util.h"
#include "registry/reg_text_forms.h"
#include "support/strings.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::ToStd;

namespace {

[[maybe_unused]] RegistryInit testRegistryInit;

// A static initialiser of this program that stores into the root registry and reads the unit's
// constant tables, whichever unit's initialiser ran first.
struct EarlyUser {
    EarlyUser() {
        GetRootRegistry().WriteDwordValue("stored by a static initialiser", 27u);
        separator = ToStd(RegPathSeparator);
        firstIniEscape = EscapeTableRows(IniNameEscapeTable) + EscapeTableRows(CsvCellEscapeTable);
    }
    std::string separator;
    uint64_t firstIniEscape = 0;
} earlyUser;

TEST(RegRoot, OneRootRegistryForTheProcess) {
    CFakeRegistry root = GetRootRegistry();
    ASSERT_TRUE(root.HoldsKey());
    EXPECT_TRUE(root == RootRegistry);
    uint32 v = 0;
    root.ReadValue("stored by a static initialiser", v);
    EXPECT_EQ(v, 27u);
    EXPECT_FALSE(root.HasFileName());
    EXPECT_EQ(earlyUser.separator, "\\");
    EXPECT_EQ(earlyUser.firstIniEscape, 8u + 3u);

    // Later runs of the counter only count: the root keeps its key.
    const uint32_t before = *RegistryInit::CounterCell();
    EXPECT_GE(before, 3u); // the registry unit, a library unit and this program
    RegistryInit again;
    RegistryInit andAgain;
    EXPECT_EQ(*RegistryInit::CounterCell(), before + 2);
    EXPECT_TRUE(GetRootRegistry() == root);
    EXPECT_TRUE(GetRootRegistry().HasValue("stored by a static initialiser"));
    root.RemoveValue("stored by a static initialiser");
}

} // namespace
