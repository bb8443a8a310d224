// CProcMutex across real processes: initiallyLocked, cross-process unlock, a holder that dies, the open
// form's failure, the last user's destruction, and openers racing the creator.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "support/catch_exp.h"
#include "sync/proc_mutex.h"

using namespace Zorv;
using namespace shmtest;
using ZorvTest::MessageOf;

TEST(ProcMutex, InitiallyLockedOnlyForTheCreator) {
    Names names;
    const std::string n = names.Next();
    CProcMutex a(true, n.c_str());
    EXPECT_TRUE(a.IsCreator());
    Child b([&](Child& c) {
        CProcMutex m(true, n.c_str());
        c.Say(m.IsCreator() ? "creator" : "opener");
        c.Say(m.TryLock() ? "got" : "busy");
        c.Hear();
        c.Say(m.TimedLock(5000u) ? "got" : "busy");
        m.UnLock();
    });
    EXPECT_EQ("opener", b.Hear());
    EXPECT_EQ("busy", b.Hear());
    a.UnLock();
    b.Say("unlocked");
    EXPECT_EQ("got", b.Hear());
    EXPECT_TRUE(b.EndedWell());
    // The child's hold is gone with its UnLock; the creator takes it at once.
    EXPECT_TRUE(a.TryLock());
    a.UnLock();
}

TEST(ProcMutex, UnlockFromAnotherProcessRaisesCodeFive) {
    Names names;
    const std::string n = names.Next();
    CProcMutex a(false, n.c_str());
    a.Lock();
    Child b([&](Child& c) {
        CProcMutex m(n.c_str());
        try {
            m.UnLock();
            c.Say("no exception");
        } catch (const mutexExp& e) {
            std::string text = std::to_string(e.GetCode()) + ": " + MessageOf(e);
            for (char& ch : text)
                if (ch == '\n') ch = '|';
            c.Say(text);
        }
    });
    EXPECT_EQ("5: CProcMutex::UnLock - failed unlock mutex|  error code = 1|"
              "  error desc = the current thread does not own the mutex",
              b.Hear());
    EXPECT_TRUE(b.EndedWell());
    a.UnLock();
}

TEST(ProcMutex, AHolderThatDiesDoesNotHangTheOthers) {
    Names names;
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        const std::string n = names.Next();
        // Kept alive on a failure, when a blocked Lock may still be using it.
        auto* a = new CProcMutex(false, n.c_str());
        Child b([&](Child& c) {
            CProcMutex m(n.c_str());
            m.Lock();
            m.Lock();
            c.Say("held");
            _exit(0);
        });
        EXPECT_EQ("held", b.Hear());
        EXPECT_TRUE(b.EndedWell());
        // Lock, TryLock and TimedLock each recover a mutex whose holder died; Lock runs on a thread of its
        // own so that this test's wait has a limit.
        std::atomic<int> taken{-1};
        std::thread taker([&, a] {
            taken = (form == 0 ? a->Lock() : form == 1 ? a->TryLock() : a->TimedLock(5000u)) ? 1 : 0;
            if (taken == 1) a->UnLock();
        });
        bool done = false;
        for (int i = 0; i < 10000 && !done; ++i) {
            done = taken.load() != -1;
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done) {
            taker.detach();
            ADD_FAILURE() << "the mutex of a dead holder was not taken";
            continue;
        }
        taker.join();
        EXPECT_EQ(1, taken.load());
        EXPECT_TRUE(a->TryLock());
        a->UnLock();
        delete a;
    }
}

TEST(ProcMutex, OpenFormWithoutASegment) {
    Names names;
    const std::string n = names.Next();
    try {
        CProcMutex m(n.c_str());
        FAIL() << "no exception";
    } catch (const mutexExp& e) {
        EXPECT_EQ(1, e.GetCode());
        const std::string text = MessageOf(e);
        const std::string head = "CProcMutex::CProcMutex - failed open shared memory\n  name = " + n +
                                 "\n@ " + "OpenSharedMemoryObject - failed create shared memory object\n";
        EXPECT_EQ(head, text.substr(0, head.size()));
        EXPECT_NE(std::string::npos, text.find("the shared memory object does not exist"));
    }
}

TEST(ProcMutex, DestructionByCreatorAndLastUser) {
    Names names;
    const std::string n = names.Next();
    // The creator destroyed while an opener still uses the mutex: the name goes, the mutex stays usable
    // for the opener, and a new create-or-open makes a new mutex.
    auto creator = std::make_unique<CProcMutex>(false, n.c_str());
    auto opener = std::make_unique<CProcMutex>(n.c_str());
    creator.reset();
    EXPECT_FALSE(names.Exists(n));
    EXPECT_TRUE(opener->TryLock());
    opener->UnLock();
    CProcMutex fresh(false, n.c_str());
    EXPECT_TRUE(fresh.IsCreator());
    EXPECT_TRUE(fresh.TryLock());
    EXPECT_TRUE(opener->TryLock());
    opener->UnLock();
    fresh.UnLock();
    opener.reset();
    // An opener's end leaves the mutex to the creator and the others.
    { CProcMutex another(n.c_str()); }
    EXPECT_TRUE(fresh.TryLock());
    fresh.UnLock();
}

TEST(ProcMutex, LastUserDestroyingAHeldMutexRaisesCodeThree) {
    Names names;
    const std::string n = names.Next();
    // Held since before: its release walks this thread's list of held robust mutexes, which must not
    // point into the segment that goes below.
    CProcMutex earlier(false, names.Next().c_str());
    earlier.Lock();
    auto* m = new CProcMutex(false, n.c_str());
    m->Lock();
    m->Lock();
    try {
        delete m;
        ADD_FAILURE() << "no exception";
    } catch (const mutexExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CProcMutex::~CProcMutex - failed close mutex\n  error code = 16\n"
                  "  error desc = attempt to destroy a locked mutex",
                  MessageOf(e));
    }
    EXPECT_FALSE(names.Exists(n));
    earlier.UnLock();
    EXPECT_TRUE(earlier.TryLock());
    earlier.UnLock();
    // Held by another process while this one, not the last user, goes: nothing is destroyed.
    const std::string n2 = names.Next();
    auto* m2 = new CProcMutex(false, n2.c_str());
    Child holder([&](Child& c) {
        CProcMutex h(n2.c_str());
        h.Lock();
        c.Say("held");
        c.Hear();
        h.UnLock();
    });
    EXPECT_EQ("held", holder.Hear());
    // The child still counts as a user, so the creator's end destroys nothing.
    EXPECT_NO_THROW(delete m2);
    holder.Say("done");
    EXPECT_TRUE(holder.EndedWell());
}

// A process that opens a fresh name while its creator is still setting it up never faults and never uses
// an uninitialised mutex: both objects work, and exactly one of them is the creator.
TEST(ProcMutex, OpenerRacingTheCreator) {
    Names names;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string n = names.Next();
        Child other([&](Child& c) {
            c.Hear();
            CProcMutex m(false, n.c_str());
            for (int i = 0; i < 50; ++i) {
                m.Lock();
                m.UnLock();
            }
            c.Say(m.IsCreator() ? "creator" : "opener");
            c.Hear();
        });
        other.Say("go");
        int creators = 0;
        {
            CProcMutex m(false, n.c_str());
            creators += m.IsCreator();
            for (int i = 0; i < 50; ++i) {
                m.Lock();
                m.UnLock();
            }
            const std::string answer = other.Hear();
            EXPECT_TRUE(answer == "creator" || answer == "opener") << answer;
            creators += answer == "creator";
            other.Say("end");
            EXPECT_TRUE(other.EndedWell());
        }
        EXPECT_EQ(1, creators);
    }
}

// A segment of the right size whose creator lives (it holds the creator lock) but never gets the mutex
// ready: both forms give up after a bounded wait with code 1, say why after "@ ", and leave it alone.
TEST(ProcMutex, CreatorThatNeverGotReady) {
    Names names;
    const std::string n = names.Next();
    const int fd = shm_open(("/" + n).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 48));
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    const struct {
        bool create;
        const char* firstLine;
    } forms[] = {{true, "CProcMutex::CProcMutex - failed create shared memory"},
                 {false, "CProcMutex::CProcMutex - failed open shared memory"}};
    for (const auto& f : forms) {
        try {
            if (f.create)
                CProcMutex m(false, n.c_str());
            else
                CProcMutex m(n.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const mutexExp& e) {
            EXPECT_EQ(1, e.GetCode());
            EXPECT_EQ(std::string(f.firstLine) + "\n  name = " + n +
                          "\n@ the mutex was not initialised by its creator, or is gone",
                      MessageOf(e));
        }
        EXPECT_TRUE(names.Exists(n));
    }
    shm_unlink(("/" + n).c_str());
    close(fd);
}

TEST(ProcMutex, WideNames) {
    Names names;
    const std::string n = names.Next();
    const std::wstring wide(n.begin(), n.end());
    CProcMutex creator(true, wide.c_str());
    EXPECT_TRUE(creator.IsCreator());
    CProcMutex opener(n.c_str());
    EXPECT_TRUE(opener.TryLock());
    opener.UnLock();
    creator.UnLock();
}
