// CProcRWLock across processes: a writer in one process excludes readers in another and the reverse,
// the writer's nested requests, a writer identified by thread and process together, and how a
// construction that cannot use the name fails.
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shm_test_util.h"
#include "support/catch_exp.h"
#include "sync/proc_rwlock.h"
#include "trace_util.h"

using namespace Zorv;
using namespace shmtest;

TEST(ProcRWLock, WriterAndReadersExcludeEachOtherAcrossProcesses) {
    Names names;
    const std::string n = names.Next();
    CProcRWLock lock(n.c_str());
    for (bool parentWrites : {true, false}) {
        SCOPED_TRACE(parentWrites);
        auto guard = std::make_unique<CProcRWGuard>(lock);
        parentWrites ? guard->WriteLock() : guard->ReadLock();
        EXPECT_EQ(parentWrites ? -1 : 1, lock.State());
        Child other([&](Child& c) {
            CProcRWLock l(n.c_str());
            {
                CProcRWGuard g(l);
                parentWrites ? g.TryReadLock(50) : g.TryWriteLock(50);
                c.Say(g.Held() ? "held" : "refused");
            }
            c.Hear();
            CProcRWGuard g(l);
            parentWrites ? g.TryReadLock(10000) : g.TryWriteLock(10000);
            c.Say(g.Held() ? "held" : "refused");
            c.Say(std::to_string(l.State()));
        });
        EXPECT_EQ("refused", other.Hear());
        guard.reset();
        other.Say("released");
        EXPECT_EQ("held", other.Hear());
        EXPECT_EQ(parentWrites ? "1" : "-1", other.Hear());
        EXPECT_TRUE(other.EndedWell());
        EXPECT_EQ(0, lock.State());
    }
}

TEST(ProcRWLock, NestedRequestsOfTheWriter) {
    Names names;
    const std::string n = names.Next();
    CProcRWLock lock(n.c_str());
    {
        CProcRWGuard w(lock);
        w.WriteLock();
        CProcRWGuard r(lock);
        r.ReadLock();
        EXPECT_EQ(-2, lock.State());
        CProcRWGuard w2(lock);
        w2.TryWriteLock(0);
        EXPECT_TRUE(w2.Held());
        EXPECT_EQ(-3, lock.State());
    }
    EXPECT_EQ(0, lock.State());
    // The token came back: a reader gets in at once.
    CProcRWGuard r(lock);
    r.TryReadLock(0);
    EXPECT_TRUE(r.Held());
}

// A forked child's main thread has the same thread handle as this one; with another process id it is
// another writer and has to wait.
TEST(ProcRWLock, SameThreadHandleInAnotherProcessIsAnotherWriter) {
    Names names;
    const std::string n = names.Next();
    CProcRWLock lock(n.c_str());
    CProcRWGuard w(lock);
    w.WriteLock();
    Child other([&](Child& c) {
        CProcRWLock l(n.c_str());
        CProcRWGuard g(l);
        g.TryWriteLock(50);
        c.Say(g.Held() ? "nested" : "waits");
    });
    EXPECT_EQ("waits", other.Hear());
    EXPECT_TRUE(other.EndedWell());
    EXPECT_EQ(-1, lock.State());
}

TEST(ProcRWLock, WideNameSharesTheNarrowOnesObjects) {
    Names names;
    const std::string n = names.Next();
    const std::wstring wide(n.begin(), n.end());
    CProcRWLock narrow(n.c_str());
    CProcRWLock wideLock(wide.c_str());
    CProcRWGuard r(narrow);
    r.ReadLock();
    EXPECT_EQ(1, wideLock.State());
    CProcRWGuard w(wideLock);
    w.TryWriteLock(0);
    EXPECT_FALSE(w.Held());
}

// The creator's object may end first: the others still share one lock, and a later object of the name
// joins it instead of making a second one beside it. The last object removes every name.
TEST(ProcRWLock, ObjectsOfANameShareOneLockAfterTheCreatorsEnd) {
    Names names;
    const std::string n = names.Next();
    auto creator = std::make_unique<CProcRWLock>(n.c_str());
    auto joined = std::make_unique<CProcRWLock>(n.c_str());
    auto writer = std::make_unique<CProcRWGuard>(*joined);
    writer->WriteLock();
    creator.reset();
    Child later([&](Child& c) {
        CProcRWLock l(n.c_str());
        c.Say(std::to_string(l.State()));
        CProcRWGuard g(l);
        g.TryWriteLock(50);
        c.Say(g.Held() ? "second writer" : "waits");
    });
    EXPECT_EQ("-1", later.Hear());
    EXPECT_EQ("waits", later.Hear());
    EXPECT_TRUE(later.EndedWell());
    writer.reset();
    joined.reset();
    EXPECT_TRUE(ShmEntriesWith(n).empty());
}

namespace {

// A message as one line, to pass it through a child's pipe.
std::string OneLine(std::string text) {
    for (char& ch : text)
        if (ch == '\n') ch = '|';
    return text;
}

} // namespace

// A create-or-open that cannot use the name raises mutexExp 1, the first line and the caller's name, then
// why: the shared segment's own failure (another user's segment, which this user may not open), or that
// its creator did not get the lock ready in time (here it is stopped half-way).
TEST(ProcRWLock, ConstructionFailuresAreMutexExpWithTheCallersName) {
    const struct {
        const char* what;
        bool foreign; // else a creator stopped before its lock is ready
        bool wide;
        const char* why;
    } cases[] = {
        {"another user's segment", true, false,
         "@ CreateSharedMemoryObject - failed create shared memory object\n  smo name    = /"},
        {"another user's segment, wide name", true, true,
         "@ CreateSharedMemoryObject - failed create shared memory object\n  smo name    = /"},
        {"creator stopped", false, false, "@ the lock was not initialised by its creator, or is gone"},
        {"creator stopped, wide name", false, true,
         "@ the lock was not initialised by its creator, or is gone"},
    };
    const bool root = geteuid() == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign && !root) continue;
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        const std::string head =
            "CProcRWLock::CProcRWLock - failed create shared memory\n  name = " + n + "\n";
        const auto open = [&] {
            if (c.wide) {
                const std::wstring w(n.begin(), n.end());
                CProcRWLock l(w.c_str());
            } else {
                CProcRWLock l(n.c_str());
            }
        };
        if (c.foreign) {
            // The owner's lock, its segment readable and writable by its owner alone.
            CProcRWLock owner(n.c_str());
            Child user([&](Child& ch) {
                constexpr uid_t kUser = 65534;
                if (setgid(kUser) != 0 || setuid(kUser) != 0) return ch.Say("no user");
                const auto caught = ZorvTest::CatchExp<mutexExp>(open);
                ch.Say(std::to_string(caught.code));
                ch.Say(OneLine(caught.message.substr(0, head.size() + std::string(c.why).size())));
                ch.Say(caught.message.find("access denied") != std::string::npos ? "access denied"
                                                                                 : OneLine(caught.message));
            });
            EXPECT_EQ("1", user.Hear());
            EXPECT_EQ(OneLine(head + c.why), user.Hear());
            EXPECT_EQ("access denied", user.Hear());
            EXPECT_TRUE(user.EndedWell());
            continue;
        }
        TracedChild creator([&](TracedChild& t) {
            { CProcRWLock(warm.c_str()); }
            t.Arm();
            CProcRWLock l(n.c_str());
        });
        // The token is the creator's last part, made once the segment is sized and named.
        ASSERT_TRUE(creator.StopAt("sem_open"));
        const auto caught = ZorvTest::CatchExp<mutexExp>(open);
        EXPECT_EQ(ZorvTest::Raises(1, head + c.why), caught);
        ASSERT_TRUE(creator.Resume());
        EXPECT_TRUE(creator.EndedWell());
    }
    if (!root) GTEST_SKIP() << "the cases of another user's segment need root";
}
