// Handles and locks: sharing a key, assignment, release and the last holder's flush, the lock
// across threads, locks left free after failures, and the empty handle.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "reg_test_util.h"
#include "support/catch_exp.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;

namespace {

// Runs f on another thread and waits for it (bounded by the test runner's own limits: f never blocks).
template <class F> auto OnOtherThread(F f) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

// A file that no save can write: its folder can not be made.
const char* const kUnsavable = "/proc/zorv-no-such-folder/never_written.reg";

// A key that a flush would have to save: named and modified; the save fails.
CFakeRegistry NamedModified() {
    CFakeRegistry key;
    key.SetFileName(kUnsavable);
    key.WriteDwordValue("v", 1u);
    return key;
}

const char* const kNoSave = "CFakeRegistry::Save - failed manipulate file path\n"
                            "  file name = /proc/zorv-no-such-folder/never_written.reg\n@ ";

TEST(RegHandle, CopiesShareOneKey) {
    CFakeRegistry first;
    CFakeRegistry copy(first);
    EXPECT_TRUE(copy == first);
    first.WriteDwordValue("v", 7u);
    EXPECT_TRUE(copy.HasValue("v"));
    {
        CFakeRegistry third = copy;
        third.RemoveValue("v");
    }
    EXPECT_FALSE(first.HasValue("v"));
    CFakeRegistry other;
    EXPECT_FALSE(other == first);
    CFakeRegistry none(nullptr);
    CFakeRegistry noneCopy(none);
    EXPECT_FALSE(noneCopy.HoldsKey());
    EXPECT_TRUE(noneCopy == none);
}

TEST(RegHandle, FlushAndClose) {
    // Unnamed or unmodified keys flush nothing.
    CFakeRegistry unnamed;
    unnamed.WriteDwordValue("v", 1u);
    EXPECT_EQ(CatchExp<regExp>([&] { unnamed.Flush(); }).code, -1);
    CFakeRegistry named;
    named.SetFileName("/tmp/x.reg");
    EXPECT_EQ(CatchExp<regExp>([&] { named.Flush(); }).code, -1);
    CFakeRegistry none(nullptr);
    EXPECT_EQ(CatchExp<regExp>([&] {
                  none.Flush();
                  none.Close(true);
              }).code,
              -1);

    // A save is due and fails: code 5, and the handle stays attached.
    CFakeRegistry due = NamedModified();
    const Caught f = CatchExp<regExp>([&] { due.Close(true); });
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.message.rfind(kNoSave, 0), 0u) << f.message;
    EXPECT_TRUE(due.HoldsKey());
    EXPECT_TRUE(due.HasValue("v"));
    // A modified subkey makes the named key due as well.
    CFakeRegistry parent;
    parent.SetFileName(kUnsavable);
    EXPECT_EQ(CatchExp<regExp>([&] { parent.Flush(); }).code, -1);
    CFakeRegistry child = parent.CreateSubkey("c");
    EXPECT_EQ(CatchExp<regExp>([&] { parent.Flush(); }).code, 5);
    parent.Close(false);
    due.Close(false);
    EXPECT_FALSE(due.HoldsKey());
    due.Close(false); // an empty handle does nothing
}

TEST(RegHandle, DestructorFlushesOnlyAsLastHolder) {
    // Released through delete: a destructor that raises still frees the handle.
    CFakeRegistry* a = new CFakeRegistry(NamedModified());
    CFakeRegistry* b = new CFakeRegistry(*a);
    EXPECT_EQ(CatchExp<regExp>([&] { delete b; }).code, -1); // not the last: nothing to save
    const Caught f = CatchExp<regExp>([&] { delete a; });    // the last: the save is due
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.message.rfind(kNoSave, 0), 0u) << f.message;

    // While another exception is in flight the flush failure is dropped.
    try {
        CFakeRegistry key = NamedModified();
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST(RegHandle, Assignment) {
    CFakeRegistry h, s;
    s.WriteDwordValue("s", 1u);
    h.WriteDwordValue("h", 1u);
    CFakeRegistry keepH(h);
    h = s;
    EXPECT_TRUE(h == s);
    EXPECT_TRUE(h.HasValue("s"));
    EXPECT_TRUE(keepH.HasValue("h")); // the old key lives on with its other holder
    const auto& itself = h;
    h = itself; // to itself
    h = s;
    EXPECT_TRUE(h == s);

    // An empty source closes the target.
    CFakeRegistry empty(nullptr);
    h = empty;
    EXPECT_FALSE(h.HoldsKey());
    h = s; // an empty target just shares
    EXPECT_TRUE(h.HasValue("s"));

    // The only holder of a named, modified key saves it first; the failure leaves the target as it was.
    CFakeRegistry due = NamedModified();
    const uint64_t lastBefore = g_regLastHolderReleases.load();
    const Caught f = CatchExp<regExp>([&] { due = s; });
    EXPECT_EQ(f.code, 5);
    EXPECT_FALSE(due == s);
    EXPECT_TRUE(due.HasValue("v"));
    EXPECT_EQ(g_regLastHolderReleases.load(), lastBefore + 1);
    // With a second holder it is not the last and just lets go.
    CFakeRegistry second(due);
    due = s;
    EXPECT_TRUE(due == s);
    second.Close(false);

    // Assigning a subkey of the key that the target alone holds.
    CFakeRegistry root;
    root.WriteDwordValue("top", 1u);
    root.CreateSubkey("a").WriteDwordValue("inner", 2u);
    root = root.ObtainSubkey("a");
    EXPECT_TRUE(root.HasValue("inner"));
    EXPECT_FALSE(root.HasValue("top"));
}

TEST(RegHandle, ResetGivesAFreshKey) {
    CFakeRegistry h;
    h.WriteDwordValue("v", 1u);
    CFakeRegistry keep(h);
    RegistryNode::Reset(h);
    EXPECT_FALSE(h == keep);
    EXPECT_EQ(h.GetValueCount(), 0u);
    EXPECT_FALSE(h.IsModified());
    EXPECT_TRUE(keep.HasValue("v"));
    CFakeRegistry none(nullptr);
    RegistryNode::Reset(none);
    EXPECT_TRUE(none.HoldsKey());

    CFakeRegistry due = NamedModified();
    EXPECT_EQ(CatchExp<regExp>([&] { RegistryNode::Reset(due); }).code, 5);
    EXPECT_TRUE(due.HasValue("v")); // the old key stays when its save fails
    due.Close(false);
}

TEST(RegLock, OtherThreadCannotTakeAHeldKey) {
    CFakeRegistry key;
    CFakeRegistry other(key);
    {
        CRegistryLockGuard guard(key);
        EXPECT_TRUE(guard.Held());
        // The holder may call any operation of the key.
        key.WriteDwordValue("v", 1u);
        EXPECT_TRUE(key.TryLock(0));
        key.Unlock();
        EXPECT_FALSE(OnOtherThread([&] { return other.TryLock(0); }));
        CRegistryLockGuard timed(key, 0); // re-entry by the owner
        EXPECT_TRUE(timed.Held());
    }
    EXPECT_TRUE(OnOtherThread([&] {
        const bool got = other.TryLock(0);
        if (got) other.Unlock();
        return got;
    }));
    CRegistryLockGuard released(key);
    released.Release();
    EXPECT_FALSE(released.Held());
    EXPECT_TRUE(OnOtherThread([&] {
        CRegistryLockGuard g(other, 0);
        return g.Held();
    }));
}

TEST(RegLock, FreeAfterEveryFailure) {
    CFakeRegistry key;
    CFakeRegistry other(key);
    key.WriteStringValue("str", "x", false);
    key.CreateSubkey("full").WriteDwordValue("v", 1u);
    CFakeRegistry none(nullptr);
    uint32 d = 0;
    stringEx name;
    RegSubkeyInfo info;
    const struct {
        int code;
        std::function<void()> call;
    } cases[] = {
        {11, [&] { key.ReadValue("missing", d); }},
        {11, [&] { key.ReadValue("str", d); }},
        {11,
         [&] {
             bool flag = false;
             key.ReadValueEx("full", "v", flag, false);
         }},
        {2, [&] { key.EnumSubkey(5, name); }},
        {8, [&] { key.RemoveSubkey("full", false); }},
        {13, [&] { key.GetSubkeyInfo("nothing\\here", info); }},
        {19, [&] { key.ObtainSubkey("full\\missing"); }},
        {19, [&] { key.GetValueType("missing"); }},
        {20, [&] { key.CreateSubkey(stringEx(600, '\\')); }},
        {20, [&] { none.WriteDwordValue("v", 1u); }},
        {5,
         [&] {
             CFakeRegistry due = NamedModified();
             CRegistryLockGuard held(key);
             due = key;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatchExp<regExp>(c.call).code, c.code);
        EXPECT_TRUE(OnOtherThread([&] {
            const bool got = other.TryLock(0);
            if (got) other.Unlock();
            return got;
        })) << "code "
            << c.code;
    }
}

TEST(RegHandle, TwoThreadsReleasingTheLastTwoHandles) {
    // Each round two threads let go of the last two handles of one named, modified key at the same
    // moment: exactly one of them is the last holder, and it is the one whose save is due.
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        CFakeRegistry* a = new CFakeRegistry(NamedModified());
        CFakeRegistry* b = new CFakeRegistry(*a);
        const uint64_t before = g_regLastHolderReleases.load();
        std::atomic<int> ready{0};
        std::atomic<int> saves{0};
        auto release = [&](CFakeRegistry* h) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            try {
                delete h;
            } catch (const regExp& e) {
                if (e.GetCode() == 5) saves.fetch_add(1);
            }
        };
        std::thread ta([&] { release(a); });
        std::thread tb([&] { release(b); });
        ta.join();
        tb.join();
        ASSERT_EQ(g_regLastHolderReleases.load() - before, 1u) << "round " << round;
        ASSERT_EQ(saves.load(), 1) << "round " << round;
    }
}

TEST(RegHandle, AssignmentRacingARelease) {
    // An assignment drops one holder while another thread releases the other: the save is due once.
    constexpr int kRounds = 300;
    CFakeRegistry target;
    for (int round = 0; round < kRounds; ++round) {
        CFakeRegistry h = NamedModified();
        CFakeRegistry* b = new CFakeRegistry(h);
        std::atomic<int> ready{0};
        std::atomic<int> saves{0};
        auto go = [&](const std::function<void()>& step) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            try {
                step();
            } catch (const regExp& e) {
                if (e.GetCode() == 5) saves.fetch_add(1);
            }
        };
        std::thread ta([&] { go([&] { h = target; }); });
        std::thread tb([&] { go([&] { delete b; }); });
        ta.join();
        tb.join();
        ASSERT_EQ(saves.load(), 1) << "round " << round;
        h.Close(false); // if the assignment's save failed, h still holds the named key
    }
}

TEST(RegHandle, EmptyHandle) {
    CFakeRegistry none(nullptr);
    uint32 d = 0;
    stringEx s;
    RegSubkeyInfo info;
    CFakeRegistry::ValueResults results;
    const struct {
        std::function<void()> call;
        std::string message;
    } refused[] = {
        {[&] { none.WriteDwordValue("v", 1u); }, "CFakeRegistry::WriteRawBytes - the handle holds no key"},
        {[&] { none.WriteStringValue("v", "x", false); },
         "CFakeRegistry::WriteStringValue - the handle holds no key"},
        {[&] { none.ReadValue("v", d); }, "CFakeRegistry::ReadInternalValue - the handle holds no key"},
        {[&] { none.GetValueCount(); }, "CFakeRegistry::GetValueCount - the handle holds no key"},
        {[&] { none.CreateSubkey("a"); }, "CFakeRegistry::CreateSubkey - the handle holds no key"},
        {[&] { none.AddSubkey("a"); }, "CFakeRegistry::AddSubkey - the handle holds no key"},
        {[&] { none.ObtainSubkey("a"); }, "CFakeRegistry::ObtainSubkey - the handle holds no key"},
        {[&] { none.RemoveAllSubkeys(); }, "CFakeRegistry::RemoveAllSubkeys - the handle holds no key"},
        {[&] { none.RemoveAll(); }, "CFakeRegistry::RemoveAll - the handle holds no key"},
        {[&] { none.Lock(); }, "CFakeRegistry::Lock - the handle holds no key"},
        {[&] { none.IsModified(); }, "CFakeRegistry::IsModified - the handle holds no key"},
        {[&] { none.ListValues(results, true, ""); }, "CFakeRegistry::ListValues - the handle holds no key"},
    };
    for (const auto& c : refused) {
        const Caught f = CatchExp<regExp>(c.call);
        EXPECT_EQ(f.code, 20) << c.message;
        EXPECT_EQ(f.message, c.message);
    }
    // What the empty handle answers without a key.
    EXPECT_FALSE(none.TryLock(0));
    EXPECT_FALSE(none.HasValue("v"));
    EXPECT_FALSE(none.HasSubkey("a"));
    EXPECT_FALSE(none.HasValueIn("a", "v"));
    none.RemoveSubkey("a", true);
    EXPECT_EQ(CatchExp<regExp>([&] { none.GetSubkeyInfo("a", info); }).code, 13);
    EXPECT_TRUE(none.SubkeyEquals("a", CFakeRegistry(nullptr), true));
    EXPECT_FALSE(none.SubkeyEquals("a", CFakeRegistry(), true));
    none.ReadValue("v", d, 42u); // a read with a default gives the default
    EXPECT_EQ(d, 42u);
}

} // namespace
