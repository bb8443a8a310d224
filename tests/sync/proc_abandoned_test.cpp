// Process-shared objects left behind by a process that died while it created or destroyed them: a
// create-or-open of the name makes them anew instead of refusing the name for good, while a creator
// that lives keeps its object. The leftovers come from a real process killed at the point (a traced
// child stopped at a breakpoint on a system function) and from the exact segment states written by hand.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "support/catch_exp.h"
#include "sync/proc_event.h"
#include "sync/proc_mutex.h"
#include "sync/proc_rwlock.h"
#include "trace_util.h"

using namespace Zorv;
using namespace shmtest;
using ZorvTest::CatchExp;

namespace {

// Where the ready marks lie: a 32-bit word behind the 40-byte mutex, a byte behind the event's flag, a
// 32-bit word behind the reader/writer lock's writer fields.
constexpr size_t kMutexReady = 40;
constexpr size_t kEventReady = 49;
constexpr size_t kRWLockReady = 20;
constexpr unsigned kNotReady = 0, kGone = 2;

// The byte at `at` of a segment, or -1 when the segment or the byte is not there.
int SegmentByte(const std::string& name, size_t at) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) return -1;
    unsigned char b = 0;
    const bool got = pread(fd, &b, 1, off_t(at)) == 1;
    close(fd);
    return got ? b : -1;
}

// What each kind of object is made anew as: constructed by create-or-open as the creator of a working
// object (a second object joins it), for a name whose leftovers a dead process holds.
enum class Kind { Mutex, Event, RWLock };

void ExpectMadeAnew(Kind kind, const std::string& n) {
    switch (kind) {
    case Kind::Mutex: {
        CProcMutex m(false, n.c_str());
        EXPECT_TRUE(m.IsCreator());
        CProcMutex other(n.c_str());
        EXPECT_TRUE(other.TryLock());
        // Another process sees the same mutex held.
        Child child([&](Child& c) { c.Say(CProcMutex(n.c_str()).TryLock() ? "took" : "held"); });
        EXPECT_EQ("held", child.Hear());
        EXPECT_TRUE(child.EndedWell());
        other.UnLock();
        return;
    }
    case Kind::Event: {
        // Its own initial state shows that the event is new, whatever the dead one's was.
        for (const bool initial : {true, false}) {
            CProcEvent e(initial, n.c_str());
            CProcEvent other(false, n.c_str());
            EXPECT_EQ(initial, other.IsRaised());
        }
        return;
    }
    case Kind::RWLock: {
        CProcRWLock l(n.c_str());
        l._Acquire(true);
        EXPECT_EQ(-1, l.State());
        l._Release();
        return;
    }
    }
}

} // namespace

// The states a killed creator or destroyer leaves, written by hand with no process holding them.
TEST(ProcAbandoned, LeftoverStatesAreMadeAnew) {
    struct Segment {
        std::string suffix;
        size_t size;
        std::vector<std::pair<size_t, unsigned char>> bytes;
    };
    const struct {
        const char* what;
        Kind kind;
        std::vector<Segment> left;
    } cases[] = {
        {"mutex created, not sized", Kind::Mutex, {{"", 0, {}}}},
        {"mutex sized, never ready", Kind::Mutex, {{"", 48, {}}}},
        {"mutex destroyed, name not removed", Kind::Mutex, {{"", 48, {{kMutexReady, kGone}}}}},
        {"event and its lock never ready", Kind::Event, {{"", 56, {}}, {".lock", 48, {}}}},
        {"event sized, lock not sized", Kind::Event, {{"", 56, {}}, {".lock", 0, {}}}},
        {"event and its lock destroyed, names not removed",
         Kind::Event,
         {{"", 56, {{kEventReady, kGone}}}, {".lock", 48, {{kMutexReady, kGone}}}}},
        {"event destroyed, its lock removed", Kind::Event, {{"", 56, {{kEventReady, kGone}}}}},
        {"reader/writer lock's state segment not sized", Kind::RWLock, {{".data", 0, {}}}},
        {"reader/writer lock's state segment never ready", Kind::RWLock, {{".data", 32, {}}}},
        {"reader/writer lock destroyed, name not removed",
         Kind::RWLock,
         {{".data", 32, {{kRWLockReady, kGone}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Names names;
        const std::string n = names.Next();
        for (const Segment& s : c.left) {
            const int fd = shm_open(("/" + n + s.suffix).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, ftruncate(fd, off_t(s.size)));
            for (const auto& [at, value] : s.bytes)
                ASSERT_EQ(1, pwrite(fd, &value, 1, off_t(at)));
            close(fd);
        }
        EXPECT_NO_THROW(ExpectMadeAnew(c.kind, n));
    }
}

// A real process killed in the middle: stopped at the entry of a system function that the object's
// creation or destruction calls, then killed there.
TEST(ProcAbandoned, KilledCreatorsAndDestroyersLeaveTheNameUsable) {
    const struct {
        const char* what;
        Kind kind;
        bool destroy;         // stopped in the destructor, else in the constructor
        const char* function; // where it is killed
        std::string segment;  // the leftover that shows where it stopped (suffix)
        size_t markAt;        // and the byte there
        int mark;
    } cases[] = {
        {"event, lock's mutex being initialised", Kind::Event, false, "pthread_mutex_init", ".lock",
         kMutexReady, kNotReady},
        {"event, lock's name being removed", Kind::Event, true, "shm_unlink", ".lock", kMutexReady, kGone},
        {"mutex being initialised", Kind::Mutex, false, "pthread_mutex_init", "", kMutexReady, kNotReady},
        {"mutex's name being removed", Kind::Mutex, true, "shm_unlink", "", kMutexReady, kGone},
        {"reader/writer lock's state segment being sized", Kind::RWLock, false, "ftruncate", ".data", 0, -1},
        {"reader/writer lock's names being removed", Kind::RWLock, true, "shm_unlink", ".data", kRWLockReady,
         kGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        TracedChild child([&](TracedChild& t) {
            auto make = [&](const std::string& name) {
                switch (c.kind) {
                case Kind::Mutex:
                    CProcMutex(false, name.c_str());
                    return;
                case Kind::Event:
                    CProcEvent(true, name.c_str());
                    return;
                case Kind::RWLock:
                    CProcRWLock(name.c_str());
                    return;
                }
            };
            // Whatever is set up once per process is set up before the breakpoint.
            make(warm);
            if (c.destroy) {
                if (c.kind == Kind::Mutex) {
                    CProcMutex m(false, n.c_str());
                    t.Arm();
                } else if (c.kind == Kind::Event) {
                    CProcEvent e(true, n.c_str());
                    t.Arm();
                } else {
                    CProcRWLock l(n.c_str());
                    t.Arm();
                }
                return;
            }
            t.Arm();
            make(n);
        });
        ASSERT_TRUE(child.StopAt(c.function));
        child.Kill();
        // It died where it should have.
        ASSERT_TRUE(names.Exists(n + c.segment));
        EXPECT_EQ(c.mark, SegmentByte(n + c.segment, c.markAt));
        EXPECT_NO_THROW(ExpectMadeAnew(c.kind, n));
    }
}

// A creator that lives keeps the name while it is stopped half-way: a create-or-open meanwhile fails
// after its bounded wait and removes nothing, and once the creator goes on, the others join its event.
TEST(ProcAbandoned, ALiveCreatorWins) {
    Names names;
    const std::string n = names.Next();
    const std::string warm = names.Next();
    TracedChild child([&](TracedChild& t) {
        CProcEvent(false, warm.c_str());
        t.Arm();
        CProcEvent e(true, n.c_str());
        t.Say("made");
        t.Hear();
    });
    ASSERT_TRUE(child.StopAt("pthread_mutex_init"));
    const auto caught = CatchExp<eventExp>([&] { CProcEvent e(false, n.c_str()); });
    EXPECT_EQ(1, caught.code);
    const std::string why = "the mutex was not initialised by its creator, or is gone";
    EXPECT_EQ(why, caught.message.substr(caught.message.size() - why.size())) << caught.message;
    EXPECT_TRUE(names.Exists(n));
    EXPECT_TRUE(names.Exists(n + ".lock"));
    ASSERT_TRUE(child.Resume());
    ASSERT_EQ("made", child.Hear());
    {
        CProcEvent joined(false, n.c_str());
        EXPECT_TRUE(joined.IsRaised());
    }
    child.Say("end");
    EXPECT_TRUE(child.EndedWell());
}

// The last user of a mutex or an event stopped after it marked the object gone and before it removed
// the name (a long preemption): a create-or-open meanwhile makes a new object instead of waiting and
// failing, and the destroyer, once it goes on, leaves the new object's name alone.
TEST(ProcAbandoned, AStoppedDestroyerDoesNotHoldTheName) {
    for (const Kind kind : {Kind::Mutex, Kind::Event}) {
        SCOPED_TRACE(kind == Kind::Mutex ? "mutex" : "event");
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        TracedChild child([&](TracedChild& t) {
            if (kind == Kind::Mutex) {
                CProcMutex(false, warm.c_str());
                CProcMutex m(false, n.c_str());
                t.Arm();
            } else {
                CProcEvent(false, warm.c_str());
                CProcEvent e(false, n.c_str());
                t.Arm();
            }
        });
        // The mutex's destruction, which follows the mark (for the event, its lock's, after both marks).
        ASSERT_TRUE(child.StopAt("pthread_mutex_destroy"));
        ASSERT_TRUE(names.Exists(n));
        ASSERT_EQ(int(kGone), SegmentByte(n, kind == Kind::Mutex ? kMutexReady : kEventReady));
        if (kind == Kind::Mutex) {
            std::optional<CProcMutex> fresh;
            EXPECT_NO_THROW(fresh.emplace(false, n.c_str()));
            ASSERT_TRUE(fresh);
            EXPECT_TRUE(fresh->IsCreator());
            ASSERT_TRUE(child.Resume());
            EXPECT_TRUE(child.EndedWell());
            fresh->Lock();
            Child other([&](Child& c) { c.Say(CProcMutex(false, n.c_str()).TryLock() ? "took" : "held"); });
            EXPECT_EQ("held", other.Hear());
            EXPECT_TRUE(other.EndedWell());
            fresh->UnLock();
        } else {
            std::optional<CProcEvent> fresh;
            EXPECT_NO_THROW(fresh.emplace(true, n.c_str()));
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(child.Resume());
            EXPECT_TRUE(child.EndedWell());
            Child other(
                [&](Child& c) { c.Say(CProcEvent(false, n.c_str()).IsRaised() ? "raised" : "clear"); });
            EXPECT_EQ("raised", other.Hear());
            EXPECT_TRUE(other.EndedWell());
        }
    }
}

// Another user's segment that never got ready, that no process holds and that this user may not remove
// (the sticky folder): there is nothing to wait for, so create-or-open fails at once.
TEST(ProcAbandoned, AnotherUsersSegmentThatCannotBeRemovedFailsAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's segment needs root";
    const struct {
        const char* what;
        Kind kind;
        off_t size;
    } cases[] = {
        {"mutex sized, never ready", Kind::Mutex, 48},
        {"mutex not sized", Kind::Mutex, 0},
        {"event sized, never ready", Kind::Event, 56},
    };
    constexpr uid_t kOwner = 65534, kUser = 65533;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        const int fd = shm_open(("/" + n).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ftruncate(fd, c.size));
        ASSERT_EQ(0, fchown(fd, kOwner, kOwner));
        ASSERT_EQ(0, fchmod(fd, 0666));
        close(fd);
        Child user([&](Child& ch) {
            if (setgid(kUser) != 0 || setuid(kUser) != 0) return ch.Say("no user");
            // Whatever is set up once per process is set up before the clock starts.
            CProcMutex(false, warm.c_str());
            const auto start = std::chrono::steady_clock::now();
            int code = 0;
            try {
                if (c.kind == Kind::Mutex) CProcMutex(false, n.c_str());
                if (c.kind == Kind::Event) CProcEvent(false, n.c_str());
            } catch (const mutexExp& e) {
                code = e.GetCode();
            } catch (const eventExp& e) {
                code = e.GetCode();
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            ch.Say(std::to_string(code));
            ch.Say(std::to_string(ms.count()));
        });
        EXPECT_EQ("1", user.Hear(15000));
        const std::string ms = user.Hear(1000);
        // At once, not after the second's wait for a live creator, let alone the ten of restarts.
        EXPECT_LT(std::atoi(ms.c_str()), 900) << ms << " ms";
        EXPECT_TRUE(user.EndedWell());
        // It is still there, its owner's.
        struct stat st {};
        EXPECT_EQ(0, stat(("/dev/shm/" + n).c_str(), &st));
        EXPECT_EQ(kOwner, st.st_uid);
        shm_unlink(("/" + n).c_str());
    }
}
