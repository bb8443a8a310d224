// The process handle on processes the library did not start: invalid handles, opening, existence,
// waiting without reaping, exit codes that do not exist, and signals.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "process/process.h"
#include "process_test_util.h"
#include "support/catch_exp.h"

using namespace Zorv;
using namespace proctest;
using ZorvTest::MessageOf;

// Drives the process handle against the test's own process, children forked by the test and pids
// that no longer exist. Failures are checked by exception code and by message text, so both are
// fixed by these tests. A handle can come from Open, which checks that the process exists, from
// Attach, which takes a pid as it is, or from Current. The signal test shares two atomics with its
// handler.
TEST(ProcessHandle, EveryMemberRefusesAnInvalidHandleWithItsOwnName) {
    uint64_t a = 0, b = 0;
    CpuMask m1, m2;
    std::vector<stringEx> modules;
    // Each entry pairs a call with the member name expected in the message. Both FindModules forms
    // are refused under the name EnumAllModules. The null pointers and dummy values are never
    // reached, because the handle is checked first.
    const std::vector<std::pair<const char*, std::function<void(CProcess&)>>> cases = {
        {"TryWait", [](CProcess& p) { p.TryWait(); }},
        {"Wait", [](CProcess& p) { p.Wait(); }},
        {"Wait", [](CProcess& p) { p.Wait(5); }},
        {"GetExitCode", [](CProcess& p) { p.GetExitCode(); }},
        {"Terminate", [](CProcess& p) { p.Terminate(); }},
        {"SendSignal", [](CProcess& p) { p.SendSignal(0); }},
        {"QueueSignal", [](CProcess& p) { p.QueueSignal(SIGUSR1, 1); }},
        {"GetPID", [](CProcess& p) { p.GetPID(); }},
        {"ToSysHandle", [](CProcess& p) { p.ToSysHandle(); }},
        {"SetSchdPolicy", [](CProcess& p) { p.SetSchdPolicy(SCHED_OTHER); }},
        {"GetSchdPolicy", [](CProcess& p) { p.GetSchdPolicy(); }},
        {"SetPriority", [](CProcess& p) { p.SetPriority(3); }},
        {"GetPriority", [](CProcess& p) { p.GetPriority(); }},
        {"GetMemSizeLimits", [&](CProcess& p) { p.GetMemSizeLimits(a, b); }},
        {"SetMemSizeLimits", [](CProcess& p) { p.SetMemSizeLimits(1, 1); }},
        {"GetFileOpenLimits", [&](CProcess& p) { p.GetFileOpenLimits(a, b); }},
        {"SetFileOpenLimits", [](CProcess& p) { p.SetFileOpenLimits(1, 1); }},
        {"GetCpuAffinity", [&](CProcess& p) { p.GetCpuAffinity(m1, m2); }},
        {"SetCpuAffinity", [&](CProcess& p) { p.SetCpuAffinity(m1, true); }},
        {"GetBinFilePath", [](CProcess& p) { p.GetBinFilePath(); }},
        {"GetMemUsage", [&](CProcess& p) { p.GetMemUsage(a, b); }},
        {"GetModuleFilePathByBase", [](CProcess& p) { p.GetModuleFilePathByBase(nullptr); }},
        {"GetModuleFilePathByAny", [](CProcess& p) { p.GetModuleFilePathByAny(nullptr); }},
        {"EnumAllModules", [&](CProcess& p) { p.EnumAllModules(modules); }},
        {"EnumAllModules", [&](CProcess& p) { p.FindModules(modules, EmptyString, false); }},
        {"EnumAllModules", [&](CProcess& p) { p.FindModules(modules, EmptyString, false, false); }},
        {"GetTimes", [](CProcess& p) { p.GetTimes(nullptr, nullptr, nullptr, nullptr); }},
        {"SuspendMainThread", [](CProcess& p) { p.SuspendMainThread(); }},
        {"ResumeMainThread", [](CProcess& p) { p.ResumeMainThread(); }},
        {"SetDynamicBoost", [](CProcess& p) { p.SetDynamicBoost(true); }},
        {"GetDynamicBoost", [](CProcess& p) { p.GetDynamicBoost(); }},
        {"ShrinkMemUsage", [](CProcess& p) { p.ShrinkMemUsage(); }},
        {"WaitForReady", [](CProcess& p) { p.WaitForReady(); }},
        {"WaitForReady", [](CProcess& p) { p.WaitForReady(1, true); }},
    };
    for (const auto& [member, call] : cases) {
        // A new handle for each call, so no call can depend on what an earlier one left behind.
        CProcess invalid;
        try {
            call(invalid);
            ADD_FAILURE() << member << " accepted an invalid handle";
        } catch (const procExp& e) {
            EXPECT_EQ(1, e.GetCode()) << member;
            EXPECT_EQ("CProcess::" + std::string(member) + " - invalid object", MessageOf(e));
        }
    }
}

TEST(ProcessHandle, KillOfAVanishedPid) {
    const pid_t pid = VanishedPid();
    // The third argument is the code that the exception carries, as the SIGTERM case shows. Signal
    // 0 is a question and answers false for a missing process; any real signal throws instead.
    EXPECT_FALSE(PosixKill(pid, 0, 77));
    EXPECT_FALSE(CProcess::IsAlive(pid));
    try {
        PosixKill(pid, SIGTERM, 77);
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(77, e.GetCode());
        EXPECT_EQ(
            "PosixKill - failed send signal\n"
            "  process id = " +
                std::to_string(pid) +
                "\n"
                "  signal no  = 15\n"
                "  error code = 3\n"
                "  error desc = no process or process group can be found corresponding to the specified pid",
            MessageOf(e));
    }
    EXPECT_TRUE(CProcess::IsAlive(getpid()));
}

TEST(ProcessHandle, OpenOfAVanishedPidLeavesTheHandleInvalid) {
    // The handle starts out valid, so the final check shows that a failed Open also gives up the
    // process held before.
    CProcess p = CProcess::Current();
    const pid_t pid = VanishedPid();
    try {
        p.Open(pid);
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CProcess::Open - failed opening process\n"
                  "  process id   = " +
                      std::to_string(pid) +
                      "\n"
                      "  system error = 3\n"
                      "  error desc   = the specified process dose not exist",
                  MessageOf(e));
    }
    EXPECT_FALSE(p.IsValid());
}

// A child the test forked is watched, never reaped: the test's own waitpid still gets its status.
TEST(ProcessHandle, WaitingOnAForeignChildNeverReapsIt) {
    // Without an argument the forked child keeps running until it is signalled, so the waits below
    // have to time out and return false.
    ForkedChild child;
    CProcess p;
    p.Open(child.Pid());
    EXPECT_EQ(child.Pid(), p.GetPID());
    EXPECT_FALSE(p.TryWait());
    EXPECT_FALSE(p.Wait(0));
    EXPECT_FALSE(p.Wait(30));
    // Not a child of the library: it has no exit code, running or not.
    EXPECT_THROW(p.GetExitCode(), procExp);
    ASSERT_TRUE(p.SendSignal(SIGTERM));
    ASSERT_TRUE(Eventually([&] { return child.IsZombie(); }));
    // The child must be a zombie at this point: ended, but with its status still uncollected.
    EXPECT_TRUE(p.TryWait()); // a zombie counts as ended
    EXPECT_TRUE(p.Wait());
    try {
        p.GetExitCode();
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(15, e.GetCode());
        EXPECT_EQ("CProcess::GetExitCode - failed getting process' exit code\n"
                  "  error desc = the specified process' dose not exists in the exit code table",
                  MessageOf(e));
    }
    // Had either wait above collected the child, no status would be left here; instead the real
    // one arrives, ended by signal 15.
    const int status = child.Reap();
    ASSERT_NE(-1, status);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
    // Gone now: still ended, and signals other than 0 report it.
    EXPECT_TRUE(p.TryWait());
    EXPECT_FALSE(p.SendSignal(0));
    try {
        p.Terminate();
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(8, e.GetCode());
    }
}

TEST(ProcessHandle, CopiesShareOneCellAndAttachTakesANewOne) {
    CProcess self = CProcess::Current();
    EXPECT_EQ(getpid(), self.GetPID());
    EXPECT_EQ(getpid(), self.ToSysHandle());
    CProcess copy(self);
    CProcess assigned;
    assigned = copy;
    // Attaching must not write into the shared cell, or both copies would report pid 1 as well.
    self.Attach(1);
    EXPECT_EQ(1, self.GetPID());
    EXPECT_EQ(getpid(), copy.GetPID());
    EXPECT_EQ(getpid(), assigned.GetPID());
    EXPECT_THROW(copy.GetExitCode(), procExp);
    const CProcess& itself = assigned;
    // Assigning a handle to itself must not release the cell before taking it again.
    assigned = itself; // to itself
    EXPECT_EQ(getpid(), assigned.GetPID());
}

namespace {
std::atomic<uint64_t> g_received{0};
std::atomic<int> g_count{0};
void OnUsr1(int, siginfo_t* info, void*) {
    // The value is stored before the counter goes up, so a test that sees a count of 1 also sees
    // the value. The pointer member carries all 64 bits on a 64-bit platform, while the int member
    // would keep only the low half, 0x90abcdef.
    g_received.store(reinterpret_cast<uintptr_t>(info->si_value.sival_ptr));
    g_count.fetch_add(1);
}
} // namespace

TEST(ProcessHandle, QueueSignalCarriesTheDataWord) {
    struct sigaction action = {}, old = {};
    action.sa_sigaction = OnUsr1;
    // SA_SIGINFO selects the three-argument handler; without it the data word would not be passed
    // reliably.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    CProcess self = CProcess::Current();
    self.QueueSignal(SIGUSR1, 0x1234567890abcdefULL);
    // Delivery may happen on another thread, after the call has returned, so the counter is
    // polled.
    EXPECT_TRUE(Eventually([] { return g_count.load() == 1; }));
    EXPECT_EQ(0x1234567890abcdefULL, g_received.load());
    sigaction(SIGUSR1, &old, nullptr);

    CProcess gone;
    // Attach accepts the missing pid, where Open would throw, so the failure is left to
    // QueueSignal.
    gone.Attach(VanishedPid());
    try {
        gone.QueueSignal(SIGUSR1, 1);
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(31, e.GetCode());
        // The message is checked in two parts, around the pid, which differs from run to run.
        EXPECT_NE(std::string::npos,
                  MessageOf(e).find("CProcess::QueueSignal - failed queue signal to process\n"
                                    "  target pid = "));
        EXPECT_NE(std::string::npos, MessageOf(e).find("  error desc = invalid process id"));
    }
}

TEST(ProcessHandle, CurrentCommandLineIsTheProgramsOwn) {
    const stringEx line = CProcess::GetCurrentCmdLine();
    std::string raw = ReadFile("/proc/self/cmdline");
    // The kernel ends each argument with a NUL. Only the trailing ones are dropped, so
    // "prog\0-x\0" becomes "prog\0-x" and the inner NUL must be in the library's text too. The
    // comparison goes by length for that reason.
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    EXPECT_EQ(raw, std::string(line.CStr(), line.Length()));
}
