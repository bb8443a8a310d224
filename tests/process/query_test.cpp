// Process queries against the system's own figures: the executable link, /proc/meminfo and status
// files, dladdr for mapped modules, the /proc listing, times and the user database.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/pipe.h"
#include "process/process.h"
#include "process/process_create.h"
#include "process_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "time/time_value.h"

using namespace Zorv;
using namespace proctest;
using ZorvTest::MessageOf;
using ZorvTest::ScopedTempDir;
using ZorvTest::ToStd;

namespace {

// Resolves symbolic links through realpath, which allocates its result when given a null buffer,
// hence the free. A path that cannot be resolved gives "", so a poll on a /proc link that is not
// readable yet simply tries again.
std::string Real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    free(r);
    return out;
}

// Turns a "key: number kB" line into bytes. stoull skips the blanks after the key and stops at the
// unit, and the shift by 10 multiplies by 1024: "VmPeak:   5000 kB" gives 5120000. A missing key
// gives 0, which a poll can read as "not there yet".
uint64_t StatusKb(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    return std::stoull(text.substr(at + key.size())) << 10;
}

// The mapped file (as dladdr names it) and its load base of a function in the C library.
Dl_info LibcInfo() {
    Dl_info info{};
    // dladdr returns 0 on failure, the reverse of most system calls.
    EXPECT_NE(0, dladdr(reinterpret_cast<void*>(&getpid), &info));
    return info;
}

// A child that sleeps; its handle is killed and waited for at the end.
struct Sleeper {
    CProcess p;
    // When the constructor returns, the child may still be a copy of the test program that has not
    // yet become sleep. Tests that compare its figures first poll its /proc entries with
    // Eventually.
    Sleeper() { p.Create(stringEx("sleep 30"), EmptyString, {}, kKeepPriority, false, false); }
    ~Sleeper() {
        // An exception leaving a destructor would end the whole test program, so a failing
        // Terminate is swallowed and the wait below still runs.
        try {
            p.Terminate();
        } catch (const zrExp&) {
        }
        p.Wait(5000);
    }
};

} // namespace

TEST(ProcessQuery, BinaryPathOfThisProgramAndOfAVanishedOne) {
    CProcess self = CProcess::Current();
    EXPECT_EQ(Real("/proc/self/exe"), ToStd(self.GetBinFilePath()));
    Sleeper s;
    // Until the child has become sleep, its exe link names the test program; comparing earlier
    // could see two different programs on the two sides.
    ASSERT_TRUE(Eventually([&] {
        return Real("/proc/" + std::to_string(s.p.GetPID()) + "/exe").find("sleep") != std::string::npos;
    }));
    EXPECT_EQ(Real("/proc/" + std::to_string(s.p.GetPID()) + "/exe"), ToStd(s.p.GetBinFilePath()));

    CProcess gone;
    // The child is already reaped, so its /proc entry is gone and the link lookup fails with
    // ENOENT, the error code 2 expected below. Attach stands outside the try block: it has to
    // accept such a pid without throwing.
    const pid_t pid = VanishedPid();
    gone.Attach(pid);
    try {
        gone.GetBinFilePath();
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(17, e.GetCode());
        // The text is compared whole: the outer message first, then after "@" the inner one with
        // its details. A changed wording in the library has to be changed here as well.
        EXPECT_EQ("CProcess::GetBinFilePath - failed retrive the process' image path\n"
                  "@ CProcess::GetBinFilePath - failed retrieve process binary file path\n"
                  "  process id = " +
                      std::to_string(pid) +
                      "\n"
                      "  error code = 2\n"
                      "  error desc = path does not exits",
                  MessageOf(e));
    }
}

TEST(ProcessQuery, MemoryFiguresOfTheSystemAndOfAProcess) {
    uint64_t totalPhys = 1, availPhys = 2, totalVirt = 3, availVirt = 4;
    // Each output is optional: all four are null here, then the totals and the available figures
    // are asked for in separate calls.
    CProcess::GetSysMemStatus(nullptr, nullptr, nullptr, nullptr);
    CProcess::GetSysMemStatus(&totalPhys, nullptr, &totalVirt, nullptr);
    const std::string meminfo = ReadFile("/proc/meminfo");
    EXPECT_EQ(static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)),
              totalPhys);
    // The virtual total is memory plus swap. Totals can be compared exactly, while the available
    // figures move all the time and are only checked against their bounds.
    EXPECT_EQ(StatusKb(meminfo, "MemTotal:") + StatusKb(meminfo, "SwapTotal:"), totalVirt);
    CProcess::GetSysMemStatus(nullptr, &availPhys, nullptr, &availVirt);
    EXPECT_GT(availPhys, 0u);
    EXPECT_LE(availPhys, totalPhys);
    EXPECT_GT(availVirt, 0u);
    EXPECT_LE(availVirt, totalVirt);

    Sleeper s;
    ASSERT_TRUE(Eventually([&] {
        return StatusKb(ReadFile("/proc/" + std::to_string(s.p.GetPID()) + "/status"), "VmPeak:") > 0;
    }));
    // A stopped program's figures hold still; stop it once it runs sleep, not the library's copy.
    ASSERT_TRUE(Eventually(
        [&] { return StatField(s.p.GetPID(), 2) == "(sleep)" && StatField(s.p.GetPID(), 3) == "S"; }));
    // SIGSTOP can be neither caught nor ignored, but it takes effect a little later than the call,
    // so the state is polled until it reads "T" before any figure is taken.
    ASSERT_TRUE(s.p.SendSignal(SIGSTOP));
    ASSERT_TRUE(Eventually([&] { return StatField(s.p.GetPID(), 3) == "T"; }));
    uint64_t peak = 0, current = 0;
    s.p.GetMemUsage(peak, current);
    const std::string status = ReadFile("/proc/" + std::to_string(s.p.GetPID()) + "/status");
    // Both figures are virtual sizes, not resident memory. The library and the test read them at
    // different moments, and they agree exactly only because the child is stopped.
    EXPECT_EQ(StatusKb(status, "VmPeak:"), peak);
    EXPECT_EQ(StatusKb(status, "VmSize:"), current);
    EXPECT_GE(peak, current);
}

TEST(ProcessQuery, ModulesAsDladdrSeesThem) {
    CProcess self = CProcess::Current();
    const Dl_info libc = LibcInfo();
    // The loader and the list of mappings may name the library through different symbolic links,
    // so both sides go through Real before they are compared.
    const std::string path = Real(libc.dli_fname);
    EXPECT_EQ(path, Real(ToStd(self.GetModuleFilePathByBase(libc.dli_fbase))));
    EXPECT_EQ(path, Real(ToStd(self.GetModuleFilePathByAny(reinterpret_cast<void*>(&getpid)))));
    // Inside the mapping but not at its start: only the search by any address finds it.
    const void* inside = static_cast<const char*>(libc.dli_fbase) + 1;
    EXPECT_EQ(path, Real(ToStd(self.GetModuleFilePathByAny(inside))));
    try {
        self.GetModuleFilePathByBase(inside);
        FAIL() << "no exception";
    } catch (const procExp& e) {
        EXPECT_EQ(17, e.GetCode());
        char shown[32];
        snprintf(shown, sizeof shown, "%p", inside);
        const std::string first =
            "CProcess::GetModuleFilePathByBase - failed retrive the module's image path\n";
        // The same sentence appears twice, once as the outer line and once after "@", which is why
        // it is kept in one variable. The address is expected just as %p prints it.
        EXPECT_EQ(first + "@ " + first + "  base address = " + shown + "\n  error desc   = module not found",
                  MessageOf(e));
    }

    // A file mapped under a name with blanks is listed whole.
    ScopedTempDir dir;
    const std::string mapped = dir.Path() + "/with blank/mapped file";
    mkdir((dir.Path() + "/with blank").c_str(), 0700);
    const int fd = open(mapped.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 4096));
    void* view = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(MAP_FAILED, view);
    // A mapping outlives the descriptor it was made from, so the file stays listed until munmap.
    close(fd);
    EXPECT_EQ(mapped, ToStd(self.GetModuleFilePathByBase(view)));
    // The end of a mapping is not inside it.
    const void* end = static_cast<const char*>(view) + 4096;
    // Whatever lies directly behind the page is up to the system: another mapping, whose name
    // differs, or nothing, which throws. Both are accepted; only the mapped file itself would be a
    // wrong answer.
    try {
        EXPECT_NE(mapped, ToStd(self.GetModuleFilePathByAny(end)));
    } catch (const procExp&) {
    }

    // The entry already present shows that the call appends, and that its return value counts just
    // the entries it added.
    std::vector<stringEx> modules{stringEx("kept")};
    const uint32_t n = self.EnumAllModules(modules);
    munmap(view, 4096);
    ASSERT_EQ(n + 1, modules.size());
    EXPECT_EQ("kept", ToStd(modules[0]));
    std::vector<std::string> listed;
    for (size_t i = 1; i < modules.size(); ++i)
        listed.push_back(ToStd(modules[i]));
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // In a sorted list equal entries are neighbours, so this finds any duplicate. A library is
    // usually mapped in several pieces but has to be listed once.
    EXPECT_EQ(listed.end(), std::adjacent_find(listed.begin(), listed.end()));
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), mapped));
    bool libcListed = false;
    for (const std::string& m : listed)
        libcListed = libcListed || Real(m) == path;
    EXPECT_TRUE(libcListed);

    const std::string libcName = path.substr(path.rfind('/') + 1, 7); // "libc.so"
    struct Case {
        std::string pattern;
        bool noCase;
        bool found;
    };
    const Case wild[] = {
        {"*/" + libcName + "*", false, true},
        {libcName + "*", false, false}, // the whole path must match
        {"*/LIBC.SO*", true, true},
        {"*/LIBC.SO*", false, false},
    };
    for (const Case& c : wild) {
        std::vector<stringEx> found;
        EXPECT_EQ(c.found, self.FindModules(found, stringEx(c.pattern.c_str()), c.noCase) > 0) << c.pattern;
        EXPECT_EQ(c.found, !found.empty());
    }
    std::vector<stringEx> found;
    // With false as the last argument the pattern is a regular expression that may match anywhere
    // in the path. "^libc" then finds nothing, since the paths begin with a slash.
    EXPECT_GT(self.FindModules(found, stringEx("/libc\\.so"), false, false), 0u);
    EXPECT_EQ(0u, self.FindModules(found = {}, stringEx("^libc"), false, false));
}

TEST(ProcessQuery, ProcessListAndSearchByProgram) {
    // The -5 cannot be a process id; it marks the entry that was there before the call and is left
    // out of the check for positive ids.
    std::vector<int32_t> pids{-5};
    const int32_t n = CProcess::EnumAllProc(pids);
    ASSERT_EQ(static_cast<size_t>(n) + 1, pids.size());
    EXPECT_TRUE(std::all_of(pids.begin() + 1, pids.end(), [](int32_t p) { return p > 0; }));
    EXPECT_NE(pids.end(), std::find(pids.begin(), pids.end(), getpid()));

    Sleeper s;
    ASSERT_TRUE(Eventually([&] { return StatField(s.p.GetPID(), 2) == "(sleep)"; }));
    std::vector<ProcessEntry> found;
    EXPECT_GT(CProcess::FindByName(found, stringEx("*/sleep"), false), 0u);
    // Other sleep processes may be running on the machine, so the test looks for its own child by
    // pid instead of expecting a single hit.
    const auto it = std::find_if(found.begin(), found.end(),
                                 [&](const ProcessEntry& e) { return e.pid == s.p.GetPID(); });
    ASSERT_NE(found.end(), it);
    // The command line was "sleep 30": the program alone, found on PATH.
    EXPECT_EQ("sleep", ToStd(it->imagePath).substr(ToStd(it->imagePath).rfind('/') + 1));
    EXPECT_EQ('/', it->imagePath[0]);
    std::vector<ProcessEntry> regex;
    EXPECT_GT(CProcess::FindByName(regex, stringEx("/sleep$"), false, false), 0u);
    std::vector<ProcessEntry> none{ProcessEntry{1, stringEx("x")}};
    EXPECT_EQ(0u, CProcess::FindByName(none, stringEx("*/no-such-program-zv24"), false));
    // A search without a hit leaves the entries already in the list alone.
    EXPECT_EQ(1u, none.size());
}

TEST(ProcessQuery, TimesInWholeMilliseconds) {
    // Some CPU time first.
    volatile uint64_t spin = 0;
    // The volatile counter keeps the compiler from dropping the loop, whose CPU time has to make
    // the user figure greater than zero.
    for (uint64_t i = 0; i < 50000000; ++i)
        spin = spin + i;
    CProcess self = CProcess::Current();
    // The values start away from zero, so the zeros expected for the two dates show that the call
    // wrote them.
    CTime created(5), ended(5);
    CTimeSpan kernel(1), user(1);
    self.GetTimes(&created, &ended, &kernel, &user);
    EXPECT_EQ(0, created.GetValue());
    EXPECT_EQ(0, ended.GetValue());
    // The spans count microseconds, so whole milliseconds leave no remainder modulo 1000.
    EXPECT_EQ(0, user.GetValue() % 1000);
    EXPECT_EQ(0, kernel.GetValue() % 1000);
    EXPECT_GT(user.GetValue(), 0);
    self.GetTimes(nullptr, nullptr, nullptr, nullptr);

    // Another process's own figures, from its stat file.
    Sleeper s;
    ASSERT_TRUE(Eventually([&] { return StatField(s.p.GetPID(), 2) == "(sleep)"; }));
    // The sleeper may still be starting up and gain a tick between two reads of its figures: the
    // library's lie between what the stat file says just before and just after.
    const long ticks = sysconf(_SC_CLK_TCK);
    // Converts ticks to microseconds by way of whole milliseconds. At 100 ticks a second, 7 ticks
    // give 7 * 1000 / 100 = 70 ms, then 70000. The order matters: the division drops fractions of
    // a millisecond before the last multiplication.
    const auto millis = [&](int field) {
        return std::stoll(StatField(s.p.GetPID(), field)) * 1000 / ticks * 1000;
    };
    // Fields 14 and 15 of the stat file are the user and the kernel time in ticks.
    const long long userBefore = millis(14), kernelBefore = millis(15);
    s.p.GetTimes(nullptr, nullptr, &kernel, &user);
    const long long userAfter = millis(14), kernelAfter = millis(15);
    EXPECT_GE(user.GetValue(), userBefore);
    EXPECT_LE(user.GetValue(), userAfter);
    EXPECT_GE(kernel.GetValue(), kernelBefore);
    EXPECT_LE(kernel.GetValue(), kernelAfter);
}

TEST(ProcessQuery, UserNameSuspendAndHandleOnlyMembers) {
    char login[256];
    std::string expected;
    // getlogin_r fails when the session has no login name, as under many build services; the user
    // database is then the reference.
    if (getlogin_r(login, sizeof login) == 0)
        expected = login;
    else
        expected = getpwuid(getuid())->pw_name;
    EXPECT_EQ(expected, ToStd(CProcess::GetCurrentUserName()));

    // A stop signal to an orphaned process group is dropped by the system, so the child reports the
    // two signals through its traps instead of stopping.
    CProcess p;
    CPipe out, in;
    p.Create(&out, &in,
             stringEx("sh -c \"trap 'echo tstp' TSTP; trap 'echo cont' CONT; echo ready; while :; do sleep "
                      "0.05; done\""),
             EmptyString, {}, kKeepPriority, false, false);
    // Reads one byte at a time so that nothing behind the newline is consumed. If a byte does not
    // arrive, the partial line is returned and the comparison fails.
    auto readLine = [&] {
        std::string line;
        char c = 0;
        const int64_t limit = 5000000;
        while (SystemPoll(out, &c, 1, limit, false) == 1 && c != '\n')
            line += c;
        return line;
    };
    // The shell prints "ready" only after both traps are set; an earlier signal would have its
    // default effect. It runs a trap once the current command has ended, so the short sleeps keep
    // the answers prompt.
    ASSERT_EQ("ready", readLine());
    EXPECT_TRUE(p.SuspendMainThread());
    EXPECT_EQ("tstp", readLine());
    EXPECT_TRUE(p.ResumeMainThread());
    EXPECT_EQ("cont", readLine());
    Sleeper s;
    EXPECT_TRUE(s.p.GetDynamicBoost());
    // This call and the next only have to return without throwing.
    s.p.SetDynamicBoost(false);
    s.p.ShrinkMemUsage();
    EXPECT_TRUE(s.p.WaitForReady());
    EXPECT_TRUE(s.p.WaitForReady(5));

    CProcess gone;
    gone.Attach(VanishedPid());
    p.Terminate();
    EXPECT_TRUE(p.Wait(10000));
    // The two calls fail for the same reason but carry different codes, 6 for suspending and 7 for
    // resuming. ADD_FAILURE, unlike FAIL, does not leave the test, so the second code is tried
    // even if the first call wrongly succeeds.
    for (int code : {6, 7}) {
        try {
            code == 6 ? gone.SuspendMainThread() : gone.ResumeMainThread();
            ADD_FAILURE() << code;
        } catch (const procExp& e) {
            EXPECT_EQ(code, e.GetCode());
            EXPECT_NE(std::string::npos, MessageOf(e).find("no process or process group can be found"));
        }
    }
}
