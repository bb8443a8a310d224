// CProcEvent across real processes: the creator's initial state, a raise in one process waking a waiter
// in another, outside CProcMutex locks, the constructors' failures and the lifetime of the names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "support/catch_exp.h"
#include "sync/proc_event.h"
#include "sync/proc_mutex.h"

using namespace Zorv;
using namespace shmtest;
using ZorvTest::MessageOf;

TEST(ProcEvent, OnlyTheCreatorSetsTheInitialState) {
    Names names;
    const std::string n = names.Next();
    CProcEvent a(true, n.c_str());
    Child b([&](Child& c) {
        CProcEvent e(false, n.c_str());
        c.Say(e.IsRaised() ? "raised" : "clear");
    });
    EXPECT_EQ("raised", b.Hear());
    EXPECT_TRUE(b.EndedWell());
    EXPECT_TRUE(a.IsRaised());
}

TEST(ProcEvent, RaiseInOneProcessWakesAWaiterInAnother) {
    Names names;
    const std::string n = names.Next();
    const std::string ln = names.Next();
    CProcEvent a(false, n.c_str());
    CProcMutex outside(false, ln.c_str());
    for (bool withLock : {false, true}) {
        SCOPED_TRACE(withLock);
        a.ResetEvent();
        Child b([&](Child& c) {
            CProcEvent e(n.c_str());
            CProcMutex l(ln.c_str());
            if (withLock) l.Lock();
            c.Say("waiting");
            const bool r = withLock ? e.WaitEvent(l) : e.TimedWaitEvent(15000u);
            c.Say(r ? "true" : "false");
            if (withLock) {
                // Held exactly once again.
                l.UnLock();
                try {
                    l.UnLock();
                    c.Say("held twice");
                } catch (const mutexExp&) {
                    c.Say("held once");
                }
            }
            c.Hear();
            c.Say(e.IsRaised() ? "raised" : "clear");
        });
        EXPECT_EQ("waiting", b.Hear());
        // The waiter gives its outside lock up while it waits: this process can take it and raise.
        if (withLock) {
            ASSERT_TRUE(outside.TimedLock(10000u));
        }
        a.RaiseEvent();
        if (withLock) outside.UnLock();
        EXPECT_EQ("true", b.Hear());
        if (withLock) {
            EXPECT_EQ("held once", b.Hear());
        }
        a.ResetEvent();
        b.Say("query");
        EXPECT_EQ("clear", b.Hear());
        EXPECT_TRUE(b.EndedWell());
    }
    // A clear event with a zero limit: false at once, the outside lock untouched (not held here, so giving
    // it up would raise).
    EXPECT_FALSE(a.TimedWaitEvent(outside, 0u));
    EXPECT_FALSE(a.TimedWaitEvent(0u));
}

TEST(ProcEvent, OpenFormWithoutAnEvent) {
    Names names;
    const std::string n = names.Next();
    try {
        CProcEvent e(n.c_str());
        FAIL() << "no exception";
    } catch (const eventExp& ex) {
        EXPECT_EQ(1, ex.GetCode());
        const std::string head = "CProcEvent::CProcEvent - failed open named event\n  name = " + n + "\n@ " +
                                 "OpenSharedMemoryObject - failed create shared memory object\n";
        EXPECT_EQ(head, MessageOf(ex).substr(0, head.size()));
    }
}

// The event lock cannot be made (a stale, empty segment holds its name): the create-or-open raises code 1
// with the mutex's message after "@ ", and leaves no segment of the event's name behind.
TEST(ProcEvent, LockThatCannotBeCreated) {
    Names names;
    const std::string n = names.Next();
    const std::string lockName = "/" + n + ".lock";
    // A live creator (it holds the creator lock) that never gives the lock's segment its size.
    const int fd = shm_open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    try {
        CProcEvent e(false, n.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const eventExp& ex) {
        EXPECT_EQ(1, ex.GetCode());
        const std::string head = "CProcEvent::CProcEvent - failed create named event\n  name = " + n +
                                 "\n@ " + "CProcMutex::CProcMutex - failed create shared memory\n";
        EXPECT_EQ(head, MessageOf(ex).substr(0, head.size()));
    }
    EXPECT_FALSE(names.Exists(n));
    shm_unlink(lockName.c_str());
    close(fd);
}

TEST(ProcEvent, LifetimeOfTheNames) {
    Names names;
    const std::string n = names.Next();
    auto creator = std::make_unique<CProcEvent>(true, n.c_str());
    {
        // An opener's end leaves the event to the others.
        CProcEvent opener(n.c_str());
        EXPECT_TRUE(opener.IsRaised());
    }
    EXPECT_TRUE(creator->IsRaised());
    creator->ResetEvent();
    creator.reset();
    EXPECT_FALSE(names.Exists(n));
    EXPECT_FALSE(names.Exists(n + ".lock"));
    // A new event of the same name starts in its own creator's state.
    CProcEvent fresh(false, n.c_str());
    EXPECT_FALSE(fresh.IsRaised());
    fresh.RaiseEvent();
    EXPECT_TRUE(fresh.TimedWaitEvent(0u));
}

// An event segment whose creator lives (it holds the creator lock) but never gets it ready, beside a
// working lock: code 1 after a bounded wait.
TEST(ProcEvent, CreatorThatNeverGotReady) {
    Names names;
    const std::string n = names.Next();
    const int fd = shm_open(("/" + n).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 56));
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    try {
        CProcEvent e(n.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const eventExp&) {
        // The open form finds no lock.
    }
    CProcMutex lock(false, (n + ".lock").c_str());
    try {
        CProcEvent e(false, n.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const eventExp& ex) {
        EXPECT_EQ(1, ex.GetCode());
        EXPECT_EQ("CProcEvent::CProcEvent - failed create named event\n  name = " + n +
                      "\n@ the event was not initialised by its creator, or is gone",
                  MessageOf(ex));
    }
    shm_unlink(("/" + n).c_str());
    close(fd);
}

TEST(ProcEvent, WideNames) {
    Names names;
    const std::string n = names.Next();
    const std::wstring wide(n.begin(), n.end());
    CProcEvent creator(true, wide.c_str());
    CProcEvent opener(n.c_str());
    EXPECT_TRUE(opener.IsRaised());
    opener.ResetEvent();
    EXPECT_FALSE(creator.IsRaised());
    EXPECT_TRUE(names.Exists(n + ".lock"));
}
