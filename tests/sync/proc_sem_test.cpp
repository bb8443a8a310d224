// CProcSem and the named-semaphore functions: the name rule, exclusive creation, sharing between
// processes, removal by the creator and the exact failure messages.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TextConv/conv_select.h"
#include "TextConv/text_conv.h"
#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "sync/proc_sem.h"
#include "sync_test_util.h"

using namespace Zorv;
using namespace testutil;
using ZorvTest::MessageOf;
using ZorvTest::ToStd;

namespace {

// A name no other test run uses, without the leading '/'.
std::string UniqueName(const char* tag) {
    // The process id keeps concurrent runs apart and the serial keeps names within one run apart,
    // whatever the tag: a first call with "rule" ends in _0, the next call in _1.
    static std::atomic<int> serial{0};
    return std::string("zorv_test_") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// Removes a name left behind by a failing test.
struct NameCleanup {
    std::string name;
    // Takes the name with its leading '/'. The result is ignored because the name is usually gone
    // already, removed by the creating object. Declare the cleanup before the semaphore objects,
    // so that it runs after their destructors.
    ~NameCleanup() { sem_unlink(name.c_str()); }
};

// Gives the child's exit code, or -1 when a signal ended it, so a crash can't pass for one of the
// codes 0 to 3 that the children use. If waitpid itself fails, status stays 0 and the result is 0,
// but the test has already been marked as failed.
int WaitChild(pid_t pid) {
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A converter whose every conversion fails.
class FailingConv : public TTextConv {
public:
    using TTextConv::MBtoWC;
    using TTextConv::WCtoMB;
    // Both forms of each direction throw, so the failure is met whichever one the name conversion
    // calls.
    void MBtoWC(wstringEx&, const stringEx&) override { throw tconvExp(stringEx("MBtoWC failed"), 4); }
    wstringEx MBtoWC(const stringEx&) override { throw tconvExp(stringEx("MBtoWC failed"), 4); }
    void WCtoMB(stringEx&, const wstringEx&) override { throw tconvExp(stringEx("WCtoMB failed"), 4); }
    stringEx WCtoMB(const wstringEx&) override { throw tconvExp(stringEx("WCtoMB failed"), 4); }
};

// The name must be given in its final form, with the '/', because the message shows the name after
// the prefix rule was applied.
std::string OpenFailure(const std::string& name) {
    return "OpenNamedSemaphore - failed create named semaphore\n"
           "  semaphore name = " +
           name +
           "\n"
           "  error code     = 2\n"
           "  error desc     = the named semaphore does not exist";
}

} // namespace

TEST(NamedSemaphore, NameRule) {
    const std::string bare = UniqueName("rule");
    NameCleanup cleanup{"/" + bare};
    stringEx name = stringEx::FromCString(bare.c_str());
    sem_t* h = nullptr;
    // The result tells whether this call made the semaphore, and the name argument is rewritten in
    // place with its '/'.
    EXPECT_TRUE(CreateNamedSemaphore(h, name, 0));
    EXPECT_EQ("/" + bare, ToStd(name));
    sem_close(h);
    // A name that starts with '/' is used unchanged and finds the same semaphore.
    stringEx again = stringEx::FromCString(("/" + bare).c_str());
    // Closing the handle left the name in place, so this create joins the existing semaphore and
    // returns false.
    EXPECT_FALSE(CreateNamedSemaphore(h, again, 0));
    EXPECT_EQ("/" + bare, ToStd(again));
    sem_close(h);
    stringEx opened = stringEx::FromCString(bare.c_str());
    OpenNamedSemaphore(h, opened);
    EXPECT_EQ("/" + bare, ToStd(opened));
    sem_close(h);
}

TEST(NamedSemaphore, OpenMissingNameReportsIt) {
    const std::string bare = UniqueName("missing");
    try {
        CProcSem sem(bare.c_str());
        FAIL() << "no exception";
    } catch (const semExp& e) {
        // The exception's own code tells the operation, 2 for a failed open and 1 for a failed
        // create; the system's error number appears only in the message text.
        EXPECT_EQ(2, e.GetCode());
        EXPECT_EQ(OpenFailure("/" + bare), MessageOf(e));
    }
}

TEST(NamedSemaphore, CreateFailures) {
    struct Case {
        std::string name;
        int err;
        const char* desc;
    };
    // The first name has slashes after the leading one; the second, with 300 characters after its
    // '/', is longer than the 255 bytes Linux allows for a file name. Both must be reported with
    // the same number and text.
    const Case cases[] = {
        {"/zorv/with/slashes", 22, "unsupport name or value is too big"},
        {"/" + std::string(300, 'x'), 22, "unsupport name or value is too big"},
    };
    for (const Case& c : cases) {
        try {
            CProcSem sem(0, 1, c.name.c_str());
            // Not FAIL, which would return from the test and skip the remaining case.
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const semExp& e) {
            EXPECT_EQ(1, e.GetCode());
            EXPECT_EQ("CreateNamedSemaphore - failed create named semaphore\n"
                      "  semaphore name = " +
                          c.name + "\n  error code     = " + std::to_string(c.err) +
                          "\n  error desc     = " + c.desc,
                      MessageOf(e));
        }
    }
}

TEST(NamedSemaphore, CreatedOwnerOnly) {
    const std::string name = "/" + UniqueName("mode");
    NameCleanup cleanup{name};
    // With no mask, the mode seen below is the one the creation asked for. A mask of 077 would
    // turn even 0666 into 0600 and hide a mode that is too wide.
    const mode_t old = umask(0);
    {
        CProcSem sem(0, 1, name.c_str());
        struct stat st;
        // glibc on Linux keeps the semaphore "/x" as the file /dev/shm/sem.x, hence the dropped
        // '/'.
        ASSERT_EQ(0, stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777u);
    }
    umask(old);
}

TEST(NamedSemaphore, CreateMeetsExistingKeepsItsCount) {
    const std::string name = "/" + UniqueName("exist");
    NameCleanup cleanup{name};
    CProcSem creator(2, 10, name.c_str());
    EXPECT_EQ(name, ToStd(creator.CreatedName()));
    {
        // The 7 has no effect: the count stays at the creator's 2, so two takes succeed and the
        // third finds nothing.
        CProcSem second(7, 10, name.c_str());
        EXPECT_TRUE(second.CreatedName().IsEmpty());
        EXPECT_TRUE(second.TryP());
        EXPECT_TRUE(second.TimedWait(0u));
        EXPECT_FALSE(second.TryP());
    }
    // The second object did not remove the name.
    CProcSem opener(name.c_str());
    // Raises the emptied count from 0 to 1; the creator's take then shows that the opener reached
    // the same semaphore.
    opener.V(1);
    EXPECT_TRUE(creator.TryP());
}

TEST(NamedSemaphore, CreatorRemovesNameOthersKeepUsingIt) {
    const std::string name = "/" + UniqueName("unlink");
    NameCleanup cleanup{name};
    // Held by pointer so that the creator can end while the opener still has the semaphore open.
    auto* creator = new CProcSem(0, 1, name.c_str());
    CProcSem opener(name.c_str());
    delete creator;
    // Unlinking took away only the name. The count goes from 0 to 2, P and the first timed wait
    // use it up, and the 10 ms wait runs out.
    opener.V(2);
    EXPECT_TRUE(opener.P());
    EXPECT_TRUE(opener.TimedWait(100u));
    EXPECT_FALSE(opener.TimedWait(10u));
    try {
        CProcSem late(name.c_str());
        FAIL() << "the name is still there";
    } catch (const semExp& e) {
        EXPECT_EQ(OpenFailure(name), MessageOf(e));
    }
    // A create now makes a new semaphore and is told so.
    CProcSem fresh(0, 1, name.c_str());
    EXPECT_EQ(name, ToStd(fresh.CreatedName()));
}

TEST(NamedSemaphore, WideName) {
    const std::string bare = UniqueName("wide");
    NameCleanup cleanup{"/" + bare};
    const std::wstring wide(bare.begin(), bare.end());
    CProcSem creator(1, 1, wide.c_str());
    EXPECT_EQ("/" + bare, ToStd(creator.CreatedName()));
    CProcSem opener(wide.c_str());
    EXPECT_TRUE(opener.TryP());
    const std::wstring missing = wide + L"_none";
    try {
        CProcSem none(missing.c_str());
        FAIL() << "no exception";
    } catch (const semExp& e) {
        EXPECT_EQ(OpenFailure("/" + bare + "_none"), MessageOf(e));
    }
}

// A wide name goes through the calling thread's system converter before the name rule; each case runs
// on a thread of its own with a converter of known behaviour, released at the end as library threads do.
TEST(NamedSemaphore, WideNameGoesThroughTheSystemConverter) {
    struct Case {
        const char* what;
        std::function<CTextConvHandle()> makeConv;
        std::string expectedPrefix; // what "\u20AC\u0100" becomes
    };
    // U+20AC is the three bytes E2 82 AC in UTF-8 and U+0100 the two bytes C4 80. In the fallback
    // neither fits a byte, so each becomes one '?'.
    const Case cases[] = {
        {"UTF-8 converter", [] { return TTextConv::NewUtf8Conv(); }, "\xE2\x82\xAC\xC4\x80"},
        // A failing converter gives the byte fallback: a unit a byte cannot hold becomes '?', so U+0100
        // never turns into a NUL that would shorten the name.
        {"failing converter", [] { return CTextConvHandle(new FailingConv); }, "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread t([&] {
            // Has to come before the first wide name is used on this thread, since the conversion
            // takes the thread's current converter.
            detail::textconv::ReplaceThreadSysConv(c.makeConv());
            const std::string bare = UniqueName("w");
            const std::wstring wide = L"\u20AC\u0100" + std::wstring(bare.begin(), bare.end());
            const std::string expected = "/" + c.expectedPrefix + bare;
            NameCleanup cleanup{expected};
            {
                CProcSem creator(0, 1, wide.c_str());
                EXPECT_EQ(expected, ToStd(creator.CreatedName()));
                CProcSem opener(wide.c_str());
                opener.V(1);
                EXPECT_TRUE(creator.TryP());
            }
            // Messages show the converted, prefixed name.
            try {
                // The creator's end in the block above removed the name, so this open must fail.
                CProcSem none(wide.c_str());
                ADD_FAILURE() << "no exception";
            } catch (const semExp& e) {
                EXPECT_EQ(OpenFailure(expected), MessageOf(e));
            }
            TTextConv::ReleaseThreadConvs();
        });
        t.join();
    }
}

TEST(NamedSemaphore, SharedAcrossFork) {
    const std::string name = "/" + UniqueName("fork");
    NameCleanup cleanup{name};
    // Both semaphores exist before the fork, so the child's opens can't come too early.
    CProcSem toChild(0, 1, name.c_str());
    const std::string backName = name + "_back";
    NameCleanup cleanupBack{backName};
    CProcSem toParent(0, 1, backName.c_str());
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        // Exit codes: 0 after answering, 1 when the parent's post did not come in time, 2 on an
        // exception.
        int rc = 1;
        try {
            CProcSem in(name.c_str());
            CProcSem out(backName.c_str());
            // Wait for the parent's post, then answer with three.
            if (in.TimedWait(10000u)) {
                out.V(3);
                rc = 0;
            }
        } catch (...) {
            rc = 2;
        }
        // _exit skips the destructors of the objects copied by the fork; those of toChild and
        // toParent would remove names the parent still uses. It also keeps the child from running
        // on into the rest of the tests.
        _exit(rc);
    }
    // The child answers only after the post below, so nothing can have arrived yet.
    EXPECT_FALSE(toParent.TimedWait(20u));
    toChild.V(1);
    EXPECT_TRUE(toParent.TimedWait(10000u));
    EXPECT_EQ(0, WaitChild(pid));
    // The child's three posts are all there once it has ended.
    EXPECT_TRUE(toParent.TimedWait(0u));
    // One of the three posts was taken before the child was reaped and one by the zero wait, so
    // this takes the last and the next try finds none.
    EXPECT_TRUE(toParent.P());
    EXPECT_FALSE(toParent.TryP());
}

TEST(NamedSemaphore, ExactlyOneRacingCreatorIsTold) {
    constexpr int kChildren = 6;
    for (int round = 0; round < 10; ++round) {
        const std::string name = "/" + UniqueName("race");
        NameCleanup cleanup{name};
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        pid_t pids[kChildren];
        for (pid_t& pid : pids) {
            pid = fork();
            ASSERT_NE(-1, pid);
            if (pid == 0) {
                // A read reports the end of the pipe only once no process holds its write end, so
                // a child keeping its own copy would wait forever.
                close(gate[1]);
                char c;
                // All children start together when the parent closes the gate.
                while (read(gate[0], &c, 1) > 0) {
                }
                int rc = 2;
                try {
                    stringEx n = stringEx::FromCString(name.c_str());
                    sem_t* h = nullptr;
                    // The plain function is used instead of CProcSem, whose creator removes the
                    // name when it ends: a slower child could then create it again and a second
                    // one would be told so. Exit code 1 means created, 0 joined, 3 an exception.
                    rc = CreateNamedSemaphore(h, n, 0) ? 1 : 0;
                    sem_close(h);
                } catch (...) {
                    rc = 3;
                }
                _exit(rc);
            }
        }
        close(gate[0]);
        // Opens the gate: the children have closed or will close their copies of the write end,
        // and this is the parent's.
        close(gate[1]);
        int created = 0;
        // Reaps the whole round before the name is cleaned up, so no child can still be creating
        // it after the unlink.
        for (pid_t pid : pids) {
            const int rc = WaitChild(pid);
            EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            created += rc == 1;
        }
        EXPECT_EQ(1, created) << "round " << round;
    }
}
