// CProcRWLock across processes: a writer in one process excludes readers in another and the reverse,
// the writer's nested requests, and a writer identified by thread and process together.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shm_test_util.h"
#include "sync/proc_rwlock.h"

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
