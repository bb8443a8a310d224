// SystemCommand, IgnoreUserSignals, GetLastSysError and GetSysErrorDesc.
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "misc/system_calls.h"
#include "misc_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using namespace misctest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

// Runs real shell commands, signal changes and error lookups, and compares the results with what
// the C library reports directly. The command tests decode the returned value with the wait-status
// macros, so WIFEXITED must hold before WEXITSTATUS means anything. The signal and errno tests
// change process-wide or thread-wide state, which they set up first so that the outcome does not
// depend on what ran before.
TEST(SystemCommand, RunsThroughTheShellAndReturnsItsStatus) {
    int status = SystemCommand(stringEx("exit 3"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // Shell syntax works: that is the function's job (and why callers must not pass untrusted text).
    EnvGuard v("ZV_SYS", "yes");
    status = SystemCommand(stringEx("test \"$ZV_SYS\" = yes && exit 4; exit 5"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);

    // A view that is not terminated runs exactly its characters.
    const stringEx longer("exit 67");
    // The view covers 6 of the 7 characters, "exit 6"; reading on to the terminator would give 67.
    status = SystemCommand(stringEx::SubRef(longer, 0, 6));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);

    status = SystemCommand(wstringEx(L"exit 9"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);

    status = SystemCommand(stringEx());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SystemCommand, RefusesACommandWithANul) {
    // Run, the shell would see "exit 7" only.
    errno = 0;
    // The explicit length 15 keeps the NUL and the 8 characters after it; without it the string
    // would end at "exit 7".
    EXPECT_EQ(SystemCommand(ToEx(std::string("exit 7\0; exit 8", 15))), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IgnoreUserSignals, SetsTheIgnoreDispositionOfTheSelectedSignals) {
    struct sigaction old1, old2, now;
    sigaction(SIGUSR1, nullptr, &old1);
    sigaction(SIGUSR2, nullptr, &old2);
    // An ignored signal is inherited from the parent process, so both start from the default here.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGUSR1, &dfl, nullptr);
    sigaction(SIGUSR2, &dfl, nullptr);

    EXPECT_EQ(IgnoreUserSignals(false, false), 0);
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);

    EXPECT_EQ(IgnoreUserSignals(true, false), 0);
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // Ignored: raising it does not end the test program.
    EXPECT_EQ(raise(SIGUSR1), 0);

    EXPECT_EQ(IgnoreUserSignals(false, true), 0);
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    sigaction(SIGUSR1, &old1, nullptr);
    sigaction(SIGUSR2, &old2, nullptr);
}

TEST(SysErrors, LastErrorAndItsText) {
    errno = ENOENT;
    EXPECT_EQ(GetLastSysError(), ENOENT);
    errno = 0;
    EXPECT_EQ(GetLastSysError(), 0);

    for (int err : {ENOENT, EACCES, EINVAL, 0, 123456}) {
        SCOPED_TRACE(err);
        char buf[256];
        // This is the form of strerror_r that returns the text, which need not lie in buf.
        const std::string want = strerror_r(err, buf, sizeof buf);
        const std::string got = ToStd(GetSysErrorDesc(err));
        EXPECT_EQ(got, want);
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got.back(), '\n');
        EXPECT_NE(got.back(), '\r');
    }
}
