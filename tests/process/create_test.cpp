// Creation of children: real programs through pipes, environment, working directory, user, priority,
// detachment and suspension; exit values recorded without loss; the child's inherited signal state and
// descriptors; the Debug record of a child that could not start its program.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file/pipe.h"
#include "log/global_log.h"
#include "log/log.h"
#include "log/logger.h"
#include "process/process.h"
#include "process/process_create.h"
#include "process_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "thread/thread_caches.h"

using namespace Zorv;
using namespace proctest;
using ZorvTest::MessageOf;
using ZorvTest::ScopedTempDir;
using ZorvTest::ToEx;

namespace {

// Starts real programs through the process handle and checks what they print, how they end and
// what they inherit. Most tests follow one path: create with pipes, close the parent's input end,
// read the output to its end, wait, then ask for the exit value. Failures after the fork show up
// as exit value 255 and a Debug record, not as an exception from the creation. Signal actions, the
// global log and the environment belong to the whole test program, so tests that change them
// restore them or run in a separate process.
const std::vector<stringEx> kNoEnv;

// Reads a pipe end to its end of file.
std::string ReadAll(CPipe& pipe) {
    // A read of 0 bytes is the end of file, which comes only when the last copy of the write end
    // is closed. A write end left open in any process would keep this loop waiting.
    std::string out;
    char buf[512];
    for (;;) {
        const uint64_t n = pipe.Read(buf, sizeof buf, false);
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

// Runs a command with its output (and error) on one pipe; returns what it wrote, and its handle.
std::string RunAndRead(CProcess& p, const std::string& command, const std::vector<stringEx>& env = kNoEnv,
                       const std::string& dir = "", uint32_t level = kKeepPriority, bool detached = false) {
    // The output is drained before the wait, because a child that fills the pipe blocks until
    // someone reads. Closing the input end first lets a program that reads its input finish. A
    // timeout is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    CPipe out, in;
    p.Create(&out, &in, ToEx(command), ToEx(dir), env, level, false, detached);
    in.Close();
    std::string text = ReadAll(out);
    EXPECT_TRUE(p.Wait(10000)) << command;
    return text;
}

// A handle that is killed and waited for (within a limit) at the end of the test.
struct Child {
    CProcess p;
    ~Child() {
        // A child that has already ended is left alone. It can still end between this check and
        // the kill, and Terminate then throws; the exception is swallowed because one leaving a
        // destructor would end the test program.
        if (p.IsValid() && !p.TryWait()) {
            try {
                p.Terminate();
            } catch (const zrExp&) {
            }
            p.Wait(5000);
        }
    }
};

// The records of the global log while it is installed.
class DebugCapture {
public:
    // The sink keeps a reference to this object, which is why copying is disabled. The destructor
    // takes the log out of global use before the mutex and the records go away.
    DebugCapture() : m_log(new CLog(0, 4096)) {
        m_log->PushLogger(ILoggerHandle(new Sink(*this)));
        SetGlobalLog(m_log);
    }
    ~DebugCapture() { SetGlobalLog(CLogHandle()); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::vector<std::string> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    struct Sink : ILogger {
        explicit Sink(DebugCapture& owner) : owner(owner) {}
        void Write(const CTime&, uint32_t level, const stringEx& module, const stringEx& message) override {
            // Only level 0 is kept, so a test can compare the exact number of records. Each is
            // stored as module, a bar and the message, under the same lock that Records takes for
            // its copy.
            if (level != 0) return;
            std::lock_guard<std::mutex> lock(owner.m_mutex);
            owner.m_records.push_back(std::string(module.CStr(), module.Length()) + "|" +
                                      std::string(message.CStr(), message.Length()));
        }
        DebugCapture& owner;
    };
    CLogHandle m_log;
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

std::string ReadLink(const std::string& path) {
    // readlink writes no terminator, so the text is built from the returned length. A failure
    // gives an empty string.
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// A missing key yields a mask of all ones, so a check that a bit is clear fails instead of passing
// on absent data. The value is hexadecimal; stoull skips the blank space after the colon and stops
// at the line's end.
uint64_t StatusMask(const std::string& status, const std::string& key) {
    const size_t at = status.find(key + ":");
    if (at == std::string::npos) return ~uint64_t(0);
    return std::stoull(status.substr(at + key.size() + 1), nullptr, 16);
}

} // namespace

TEST(ProcessCreate, ExitValuesAreRecordedForEveryWayOfEnding) {
    struct Case {
        const char* command;
        int value;
    };
    // The shell in the third case signals itself through $$, giving 128 + 15 = 143. An unknown
    // program and an empty command both give 255.
    const Case cases[] = {
        {"sh -c \"exit 3\"", 3},
        {"true", 0},
        {"sh -c \"kill -TERM $$\"", 128 + SIGTERM}, // a signal ends it: 128 + its number
        {"no-such-program-zv24", 255},
        {"", 255},
    };
    for (const Case& c : cases) {
        Child child;
        // Even a command that cannot run yields a positive pid, because the failure happens in the
        // child and is seen only as its exit value.
        const int pid = child.p.Create(ToEx(c.command), EmptyString, kNoEnv, kKeepPriority, false, false);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(pid, child.p.GetPID());
        ASSERT_TRUE(child.p.Wait(10000)) << c.command;
        EXPECT_EQ(c.value, child.p.GetExitCode()) << c.command;
        // Waiting does not use up the result: further waits on an ended child return true at once.
        EXPECT_TRUE(child.p.TryWait());
        EXPECT_TRUE(child.p.Wait());
    }
}

TEST(ProcessCreate, AChildThatCannotStartWritesItsDebugRecord) {
    DebugCapture log;
    struct Case {
        const char* command;
        const char* message;
    };
    // Only the first word becomes the image path, so "-x" is absent from the record. A command of
    // blanks fails before any exec, and so carries no error code. Executing a directory such as
    // /etc is refused with 13, EACCES.
    const Case cases[] = {
        {"no-such-program-zv24 -x", "util.process|failed create child process\n"
                                    "@ PosixExec - failed execute new image\n"
                                    "  image path = no-such-program-zv24\n"
                                    "  error code = 2\n"
                                    "  error desc = pathname does not exists"},
        {"   ", "util.process|failed create child process\n@ PosixExec - nothing to execute"},
        {"/etc", "util.process|failed create child process\n"
                 "@ PosixExec - failed execute new image\n"
                 "  image path = /etc\n"
                 "  error code = 13\n"
                 "  error desc = permission denied"},
    };
    for (const Case& c : cases) {
        // Each child is waited for before the next is created, so the records arrive in the order
        // of the cases and can be compared by index.
        Child child;
        child.p.Create(ToEx(c.command), EmptyString, kNoEnv, kKeepPriority, false, false);
        ASSERT_TRUE(child.p.Wait(10000));
        EXPECT_EQ(255, child.p.GetExitCode());
    }
    const std::vector<std::string> records = log.Records();
    ASSERT_EQ(3u, records.size());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cases[i].message, records[i]);
}

TEST(ProcessCreate, CatThroughBothPipesAndErrorsToTheOutputPipe) {
    {
        CProcess p;
        CPipe out, in;
        p.Create(&out, &in, ToEx("cat"), EmptyString, kNoEnv, kKeepPriority, false, false);
        // These 18 bytes fit in the pipe's buffer, so the write finishes without anyone reading. A
        // text larger than the buffers could leave the test and cat each waiting for the other.
        const std::string text = "line one\nline two\n";
        ASSERT_EQ(text.size(), in.Write(text.data(), text.size()));
        in.Close(); // cat sees the end of its input only when no copy of the write end is left
        EXPECT_EQ(text, ReadAll(out));
        ASSERT_TRUE(p.Wait(10000));
        EXPECT_EQ(0, p.GetExitCode());
    }
    {
        CProcess p;
        // With a single output pipe both streams share it, and the shell runs its two echoes one
        // after the other, so the order is fixed.
        EXPECT_EQ("err\nout\n", RunAndRead(p, "sh -c \"echo err >&2; echo out\""));
    }
    {
        CProcess p;
        CPipe out, err, in;
        p.Create(&out, &err, &in, ToEx("sh -c \"echo err >&2; echo out\""), EmptyString, kNoEnv,
                 kKeepPriority, false, false);
        in.Close();
        // Reading the pipes one after the other works only because the error text is tiny; a child
        // filling the error pipe would block and never close its output.
        EXPECT_EQ("out\n", ReadAll(out));
        EXPECT_EQ("err\n", ReadAll(err));
        ASSERT_TRUE(p.Wait(10000));
    }
}

TEST(ProcessCreate, QuotedArgumentsReachTheProgramWhole) {
    CProcess p;
    // printf reuses its format for each argument left, so two arguments give two bracket pairs.
    // The double blank survives only if the quoted part is passed on unsplit.
    EXPECT_EQ("[a  b][c]", RunAndRead(p, "printf [%s] \"a  b\" c"));
}

TEST(ProcessCreate, TheProgramHoldsNoPipeEndBeyondItsStandardDescriptors) {
    // Another creation's pipes are open meanwhile: a stopped child holds them.
    Child other;
    CPipe otherOut, otherIn;
    // The suspend flag is set, so this child stops before cat is executed and the close-on-exec
    // flags have not yet taken effect in it.
    other.p.Create(&otherOut, &otherIn, ToEx("cat"), EmptyString, kNoEnv, kKeepPriority, true, false);
    CProcess p;
    CPipe out, in;
    // $$ stays the pid of the outer shell even inside the command substitutions, so the listing
    // shows the descriptors of the program started, not those of the helpers.
    p.Create(&out, &in, ToEx("sh -c \"for f in /proc/$$/fd/*; do echo $(basename $f) $(readlink $f); done\""),
             EmptyString, kNoEnv, kKeepPriority, false, false);
    in.Close();
    const std::string listing = ReadAll(out);
    ASSERT_TRUE(p.Wait(10000));
    // Both ends of a pipe link to the same "pipe:[number]" text, so the parent's end identifies
    // the pipe the child holds at its other end.
    auto target = [](const CPipe& end) {
        return ReadLink("/proc/self/fd/" + std::to_string(end.GetHandle()));
    };
    const std::string outPipe = target(out);
    const std::set<std::string> ours = {outPipe, target(otherOut), target(otherIn)};
    std::map<std::string, std::string> fds;
    std::istringstream lines(listing);
    for (std::string fd, t; lines >> fd >> t;)
        fds[fd] = t;
    EXPECT_EQ(outPipe, fds["1"]) << listing;
    EXPECT_EQ(outPipe, fds["2"]) << listing;
    // The parent's input end is closed by now and its link can no longer be read, so only the kind
    // of descriptor 0 is checked.
    EXPECT_EQ(0u, fds["0"].rfind("pipe:", 0)) << listing;
    // Descriptors the test program itself inherited may show up; none of this library's pipes may.
    for (const auto& [fd, t] : fds) {
        if (fd != "0" && fd != "1" && fd != "2") {
            EXPECT_EQ(0u, ours.count(t)) << fd << " " << t;
        }
    }
    // The write end is closed before the child is continued, so cat meets the end of its input as
    // soon as it runs and writes nothing.
    otherIn.Close();
    other.p.SendSignal(SIGCONT);
    EXPECT_EQ("", ReadAll(otherOut)); // its input ended: no other program kept the write end
    EXPECT_TRUE(other.p.Wait(10000));
}

TEST(ProcessCreate, SignalsIgnoredOrBlockedHereAreNotInherited) {
    // Exec resets caught signals to their default but keeps ignored ones ignored, and the blocked
    // mask passes through too. The child therefore has to undo these before it executes the
    // program.
    const int ignored[] = {SIGPIPE, SIGURG, SIGTTIN, SIGTTOU, SIGXFSZ, SIGXCPU};
    struct sigaction ign = {}, old[6];
    ign.sa_handler = SIG_IGN;
    for (int i = 0; i < 6; ++i)
        sigaction(ignored[i], &ign, &old[i]);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGRTMIN);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &previous);

    CProcess p;
    const std::string status = RunAndRead(p, "cat /proc/self/status");
    // The mask and the actions are put back before the checks, so the rest of the test program
    // does not run with them changed.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    for (int i = 0; i < 6; ++i)
        sigaction(ignored[i], &old[i], nullptr);

    const uint64_t sigIgn = StatusMask(status, "SigIgn");
    const uint64_t sigBlk = StatusMask(status, "SigBlk");
    // Signal n is bit n - 1 of the mask; SIGURG is 23 on common Linux platforms, so its bit is 22.
    // The shift binds tighter than the & that picks the bit.
    for (int sig : ignored)
        EXPECT_EQ(0u, sigIgn >> (sig - 1) & 1) << sig;
    EXPECT_EQ(0u, sigBlk >> (SIGRTMIN - 1) & 1);
    EXPECT_EQ(1u, sigBlk >> (SIGUSR2 - 1) & 1); // what the caller blocked on purpose stays
}

TEST(ProcessCreate, EnvironmentAdditionsInOrderAndThePathOfTheChild) {
    // Removed first, so that the later check of the parent's own environment can only fail if the
    // creation changed it.
    unsetenv("ZV24_A");
    CProcess p;
    const std::string env =
        RunAndRead(p, "env", {ToEx("ZV24_A=1"), ToEx("ZV24_B=two words"), ToEx("ZV24_A=3")});
    // The newlines on both sides pin a whole line. ZV24_A is given twice and the later value wins;
    // the next check shows that the first did not stay behind as a duplicate entry.
    EXPECT_NE(std::string::npos, env.find("\nZV24_A=3\n"));
    EXPECT_EQ(std::string::npos, env.find("ZV24_A=1"));
    EXPECT_NE(std::string::npos, env.find("\nZV24_B=two words\n"));
    EXPECT_EQ(nullptr, getenv("ZV24_A")); // the parent's environment is untouched
    // The program is looked for on the child's own PATH.
    Child child;
    // The env program exists, but not in the one directory on this PATH. Had the search used the
    // parent's PATH, it would have run and ended with 0.
    child.p.Create(ToEx("env"), EmptyString, {ToEx("PATH=/nonexistent-zv24")}, kKeepPriority, false, false);
    ASSERT_TRUE(child.p.Wait(10000));
    EXPECT_EQ(255, child.p.GetExitCode());
}

TEST(ProcessCreate, WorkingDirectoryAndDetachment) {
    ScopedTempDir dir;
    CProcess p;
    EXPECT_EQ(dir.Path() + "\n", RunAndRead(p, "pwd", kNoEnv, dir.Path()));

    CProcess missing;
    // Create itself returns normally; the child ends with 255 because it cannot enter the
    // directory, and does not run pwd somewhere else.
    missing.Create(ToEx("pwd"), ToEx(dir.Path() + "/none"), kNoEnv, kKeepPriority, false, false);
    ASSERT_TRUE(missing.Wait(10000));
    EXPECT_EQ(255, missing.GetExitCode());

    // Detached: a new session, and /dev/null as the standard descriptors.
    const std::string file = dir.Path() + "/fds";
    CProcess d;
    // The result goes to a file because the standard descriptors lead to /dev/null. Left unquoted,
    // $t puts the three link targets on one line. Field 6 of stat is the session id; cutting at
    // blanks works because the program name in field 2, "(sh)", has none.
    d.Create(ToEx("sh -c \"t=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); s=$(cut -d' ' -f6 "
                  "/proc/$$/stat); echo $t $s $$ > " +
                  file + "\""),
             EmptyString, kNoEnv, kKeepPriority, false, true);
    ASSERT_TRUE(d.Wait(10000));
    EXPECT_EQ(0, d.GetExitCode());
    std::istringstream lines(ReadFile(file));
    std::string a, b, c, sid, pid;
    lines >> a >> b >> c >> sid >> pid;
    EXPECT_EQ("/dev/null", a);
    EXPECT_EQ("/dev/null", b);
    EXPECT_EQ("/dev/null", c);
    // A process that starts a new session leads it, so the session id equals its own pid.
    EXPECT_EQ(pid, sid);

    // Detached with pipes: the pipes win.
    CProcess dp;
    EXPECT_EQ("through\n", RunAndRead(dp, "echo through", kNoEnv, "", kKeepPriority, true));
}

TEST(ProcessCreate, PriorityLevelsSetTheChildsNiceValue) {
    const int own = std::stoi(StatField(getpid(), 19));
    struct Case {
        uint32_t level;
        int nice;
    };
    // Without the privilege a nice value below the current one is refused and the child keeps ours.
    auto reachable = [own](int nice) { return geteuid() == 0 ? nice : std::max(nice, own); };
    const Case cases[] = {{0, 19}, {2, reachable(5)}, {9, reachable(0)}, {kKeepPriority, own}};
    for (const Case& c : cases) {
        Child child;
        CPipe out, in;
        // exec replaces the shell with sleep under the same pid, so the kill reaches the sleeper
        // itself and leaves no orphan behind.
        child.p.Create(&out, &in, ToEx("sh -c \"echo ready; exec sleep 30\""), EmptyString, kNoEnv, c.level,
                       false, false);
        char buf[8];
        // "ready" and its newline are 6 bytes. Having read them proves that the program is
        // running, so the priority was set before the value is looked up.
        ASSERT_GT(out.Read(buf, 6, true), 0u);
        EXPECT_EQ(std::to_string(c.nice), StatField(child.p.GetPID(), 19)) << c.level;
        child.p.Terminate();
        ASSERT_TRUE(child.p.Wait(10000));
        EXPECT_EQ(128 + SIGKILL, child.p.GetExitCode());
    }
}

TEST(ProcessCreate, ASuspendedChildStopsBeforeItsProgram) {
    Child child;
    CPipe out, in;
    child.p.Create(&out, &in, ToEx("sh -c \"echo $ZV24_S\""), EmptyString, {ToEx("ZV24_S=resumed")},
                   kKeepPriority, true, false);
    in.Close();
    // The stop happens in the child, on its own time, so its state is polled until field 3 shows
    // T, stopped. Sending SIGCONT earlier could be lost, leaving the child stopped for good.
    ASSERT_TRUE(Eventually([&] { return StatField(child.p.GetPID(), 3) == "T"; }));
    // Stopped is not ended: both calls report false and leave the child to be continued.
    EXPECT_FALSE(child.p.TryWait());
    EXPECT_FALSE(child.p.Wait(0));
    ASSERT_TRUE(child.p.SendSignal(SIGCONT));
    EXPECT_EQ("resumed\n", ReadAll(out));
    ASSERT_TRUE(child.p.Wait(10000));
    EXPECT_EQ(0, child.p.GetExitCode());
}

TEST(ProcessCreate, AnEndedChildIsNeverSignalledAgain) {
    CProcess p;
    p.Create(ToEx("sleep 30"), EmptyString, kNoEnv, kKeepPriority, false, false);
    // Copied while the child runs and never waited on itself, the copy still sees the value that
    // the wait through p finds.
    CProcess copy = p;
    ASSERT_TRUE(p.Terminate());
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(128 + SIGKILL, copy.GetExitCode());
    // The pid may already name another process: the handle answers as for a vanished one.
    EXPECT_FALSE(copy.SendSignal(0));
    try {
        copy.Terminate();
        FAIL() << "signalled an ended child";
    } catch (const procExp& e) {
        EXPECT_EQ(8, e.GetCode());
        EXPECT_NE(std::string::npos, MessageOf(e).find("error code = 3\n"));
    }
    EXPECT_THROW(copy.QueueSignal(SIGUSR1, 0), procExp);
}

TEST(ProcessCreate, AChildNobodyWaitsForIsReapedAndKeepsItsValue) {
    CProcess p;
    const int pid = p.Create(ToEx("sh -c \"exit 7\""), EmptyString, kNoEnv, kKeepPriority, false, false);
    // The handler reaps it: no zombie stays, and the value is there without a wait.
    ASSERT_TRUE(Eventually([&] { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }));
    EXPECT_EQ(7, p.GetExitCode());
    EXPECT_TRUE(p.TryWait());
    // Opened while it runs, a second handle shares the entry and outlives the first.
    CProcess q;
    const int second = q.Create(ToEx("sleep 30"), EmptyString, kNoEnv, kKeepPriority, false, false);
    CProcess opened;
    // The handle must be opened while the child still runs. Dropping q afterwards leaves this
    // handle to keep the entry, and the recorded 128 + 9 = 137, available.
    opened.Open(second);
    q = CProcess();
    opened.Terminate();
    ASSERT_TRUE(opened.Wait(10000));
    EXPECT_EQ(128 + SIGKILL, opened.GetExitCode());
    // Opened after it ended: nothing to attach to.
    EXPECT_THROW(q.Open(second), procExp);
}

TEST(ProcessCreate, ChildrenOfTheApplicationAreLeftToIt) {
    CProcess p;
    p.Create(ToEx("true"), EmptyString, kNoEnv, kKeepPriority, false, false); // the handler is in place
    ASSERT_TRUE(p.Wait(10000));
    ForkedChild own(5);
    // The forked child must already be a zombie when the next creation runs; only then would a
    // reaper that takes any child steal it, and Reap would no longer get the 5.
    ASSERT_TRUE(Eventually([&] { return own.IsZombie(); }));
    CProcess more;
    more.Create(ToEx("true"), EmptyString, kNoEnv, kKeepPriority, false,
                false); // a creation reaps only its own
    ASSERT_TRUE(more.Wait(10000));
    const int status = own.Reap();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(5, WEXITSTATUS(status));
}

TEST(ProcessCreate, ConcurrentCreationsKeepTheirOwnValues) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 5; ++i) {
                // The 20 values are distinct, from 0 to 34, so a value taken from another thread's
                // or round's child shows up as wrong. They stay below 256, the range an exit
                // status can carry.
                const int value = t * 10 + i;
                CProcess p;
                p.Create(ToEx("sh -c \"exit " + std::to_string(value) + "\""), EmptyString, kNoEnv,
                         kKeepPriority, false, false);
                // The exit value is asked for only after a successful wait. Mismatches are counted
                // here and checked once, after the threads have joined.
                if (!p.Wait(10000) || p.GetExitCode() != value) wrong.fetch_add(1);
            }
            ReleaseThreadCaches(); // what a library thread does at its end
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(ProcessCreate, WideFormsConvertTheirTexts) {
    CProcess p;
    CPipe out, in;
    // The command, the directory and the environment are all wide here; the echoed variable shows
    // that the additions were converted too.
    p.Create(&out, &in, wstringEx(L"sh -c \"echo $ZV24_W\""), wstringEx(L"/"), {wstringEx(L"ZV24_W=wide")},
             kKeepPriority, false, false);
    in.Close();
    EXPECT_EQ("wide\n", ReadAll(out));
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(0, p.GetExitCode());
}

TEST(ProcessCreate, SwitchUserToNobody) {
    // The current user changes nothing, with or without privileges.
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(nullptr, me);
    EXPECT_NO_THROW(SwitchUser(ToEx(me->pw_name)));
    EXPECT_EQ(me->pw_uid, getuid());
    try {
        SwitchUser(ToEx("no-such-user-zv24"));
        FAIL() << "an unknown user was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(2, e.GetCode());
        EXPECT_EQ(0u, MessageOf(e).find(
                          "SwitchUser - failed retrive user infomation\n  user name  = no-such-user-zv24"));
    }
    if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    // The ids are copied out because later user lookups may overwrite the static record that
    // getpwnam returns.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int n = 64;
    std::vector<gid_t> groups(64);
    // n goes in as the capacity and comes back as the number of groups; more than 64 makes the
    // call return -1 and stops the test here.
    ASSERT_GE(getgrouplist("nobody", gid, groups.data(), &n), 0);
    groups.resize(static_cast<size_t>(n));
    std::sort(groups.begin(), groups.end());

    CProcess p;
    CPipe out, in;
    // The switch takes place in the child, which prints its uid on the first line and its group
    // ids on the second.
    p.Create(ToEx("nobody"), EmptyString, EmptyString, &out, &in, ToEx("sh -c \"id -u; id -G\""), ToEx("/"),
             kNoEnv, kKeepPriority, false, false);
    in.Close();
    std::istringstream lines(ReadAll(out));
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(0, p.GetExitCode());
    unsigned long shownUid = 0;
    lines >> shownUid;
    EXPECT_EQ(uid, shownUid);
    std::vector<gid_t> shown;
    for (unsigned long g; lines >> g;)
        shown.push_back(static_cast<gid_t>(g));
    // Neither source promises an order or freedom from duplicates, so both lists are sorted and
    // reduced before they are compared as sets.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    EXPECT_EQ(groups, shown);
    EXPECT_EQ(0u, getuid()); // the parent stays root
}

TEST(ProcessCreate, PosixDupAndCloseReplacesTheTarget) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int target = dup(fd);
    PosixDupAndClose(fd, target);
    EXPECT_GE(fcntl(fd, F_GETFD), 0); // the descriptor given stays open
    close(target);
    close(fd);
    try {
        // target is closed by now and serves only as a number in the message; the failure comes
        // from -1, with error 9, EBADF.
        PosixDupAndClose(-1, target);
        FAIL() << "a bad descriptor was taken";
    } catch (const procExp& e) {
        EXPECT_EQ(2, e.GetCode());
        EXPECT_EQ("PosixDupAndClose - failed duplicate and replace the specified file descriptor\n"
                  "  fd to dup  = -1\n"
                  "  fd to rep  = " +
                      std::to_string(target) +
                      "\n"
                      "  error code = 9\n"
                      "  error desc = invalid file descriptor",
                  MessageOf(e));
    }
}

namespace {
// Atomic because the handler can interrupt any thread while the test reads the counter.
std::atomic<int> g_appHandlerCalls{0};
void AppHandler(int) {
    g_appHandlerCalls.fetch_add(1);
}
} // namespace

// The SIGCHLD action is process-wide: these run in a fresh copy of the test program.
TEST(ProcessCreateDeathTest, TheApplicationsHandlerIsStillCalled) {
    // The threadsafe style starts the test program anew for the statement below, so the SIGCHLD
    // action set there never reaches the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The application's handler is installed before the first creation, so the library finds it in
    // place. Both must work: the handler runs and the exit value is recorded. The outcome travels
    // in the process's exit status, because a failed EXPECT in the child would not reach the
    // parent.
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_handler = AppHandler;
            sigaction(SIGCHLD, &action, nullptr);
            CProcess p;
            p.Create(ToEx("true"), EmptyString, kNoEnv, kKeepPriority, false, false);
            const bool waited = p.Wait(10000);
            const bool called = Eventually([] { return g_appHandlerCalls.load() > 0; });
            _exit(waited && called && p.GetExitCode() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessCreateDeathTest, AnApplicationThatIgnoredChildrenStillGetsThemReaped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With SIGCHLD ignored, the kernel discards ended children by itself, and the application
    // relies on that. A zombie would still accept signal 0, so ESRCH proves that its own child was
    // reaped. The library's child must nevertheless deliver its 9.
    EXPECT_EXIT(
        {
            signal(SIGCHLD, SIG_IGN);
            CProcess p;
            p.Create(ToEx("sh -c \"exit 9\""), EmptyString, kNoEnv, kKeepPriority, false, false);
            const bool waited = p.Wait(10000) && p.GetExitCode() == 9;
            const pid_t own = fork();
            if (own == 0) _exit(0);
            const bool reaped = Eventually([&] { return kill(own, 0) == -1 && errno == ESRCH; });
            _exit(waited && reaped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
