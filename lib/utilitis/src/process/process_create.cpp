// Starting child processes: preparation before fork, the child's async-signal-safe steps up to exec,
// and the report of a child that could not start its program.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "process/process_create.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TextConv/text_conv.h"
#include "dir/cdir.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "file/pipe.h"
#include "log/global_log.h"
#include "process/cmdline_args.h"
#include "process/exit_table.h"
#include "process/process.h"
#include "process/process_detail.h"
#include "process/process_sched.h"

// Builds a Plan with the arguments, environment, program candidates, ids and priorities, then
// forks a child that works through it and calls execve. A step that fails in the child travels
// back as a Report over a pipe; the creating side turns it into text and logs it, while the child
// exits with 255. A preparation that fails is logged the same way and still yields a short-lived
// child. CProcess::Create and PosixFork both go through ForkChild and differ in who keeps the
// reference to the exit table entry. PosixExec, SwitchUser and PosixDupAndClose do single steps on
// the calling process and throw instead.
extern char** environ;

namespace Zorv {

namespace {

// The step of the child that failed, as it reports it to the creating side.
enum class Step : int { Sched = 1, Chdir, Dup, Stop, Groups, SetGid, SetUid, Exec };

// Sent as raw bytes through the pipe, so it holds plain ints and no pointers. Both ends run the
// same program image and agree on the layout.
struct Report {
    // A Step value; MessageOf switches on it.
    int step;
    int err;
    // Meaning depends on the step: the scheduling policy for Sched, the source descriptor for Dup,
    // 0 for the others.
    int arg1;
    // Used by Dup alone, as the descriptor to be replaced.
    int arg2;
};

// These tables supply the wording that PhraseFor picks for an errno; the same ones serve the
// throwing functions and the messages built for a failed child.
const ErrnoPhrase kExecPhrases[] = {
    {ENOENT, "pathname does not exists"},
    {E2BIG, "the argument list and / or environment list is too big"},
    {ENOEXEC, "the pathname is not a executable file"},
    {ENOMEM, "insufficient system memory"},
    {EACCES, "permission denied"},
    {ENOTDIR, "a prefix directory within the pathname is not exist"},
    {EINVAL, "the system does not support execution of a file with this format"},
    {ETXTBSY, "the new process image file is currently open for writing by some process"},
    {ENAMETOOLONG, "pathname is too long"},
    {ELOOP, "a loop exists in symbolic links"},
};
const ErrnoPhrase kUserInfoPhrases[] = {
    {ENFILE, "too many file descriptors currently opened"},
    {EMFILE, "too many file descriptors currently open in the process"},
    {EIO, "an i/o error has occured"},
};
const ErrnoPhrase kGroupPhrases[] = {{EPERM, "permission denied"}, {EINVAL, "invalid group id"}};
const ErrnoPhrase kUserPhrases[] = {{EPERM, "permission denied"}, {EINVAL, "invalid user id"}};
const ErrnoPhrase kDupPhrases[] = {{EBADF, "invalid file descriptor"}};
const ErrnoPhrase kChdirPhrases[] = {
    {ENOENT, "path does not exists"},
    {EACCES, "permission denied"},
    {ENOTDIR, "a component of the pathname is not a directory"},
    {ENAMETOOLONG, "path is too long"},
    {ELOOP, "a loop exists in symbolic links "},
};

// The signals that the process error handler ignores; a program must not inherit that.
const int kIgnoredByHandler[] = {SIGPIPE, SIGURG, SIGTTIN, SIGTTOU, SIGXFSZ, SIGXCPU};

// The two overloads let the templates further down treat narrow and wide texts alike; past this
// point only system-encoded text is handled.
stringEx ToSysText(const stringEx& text) {
    return TTextConv::ToSys(text);
}
stringEx ToSysText(const wstringEx& text) {
    return TTextConv::WideToSys(text);
}

std::string StdText(const stringEx& text) {
    return std::string(text.CStr(), text.Length());
}

struct UserIds {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The user's ids and supplementary groups from the user database. procExp 2.
UserIds LookupUser(const stringEx& name) {
    // The strings of the entry would live in this buffer. Only the numeric ids are copied out, so
    // it may go away when the function returns.
    std::vector<char> buffer(257);
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        const int rc = ::getpwnam_r(name.CStr(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == EINTR) continue;
        // ERANGE means the buffer was too small for the record, so it grows from 257 to 515, then
        // 1031 and so on until the call succeeds.
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2 + 1);
            continue;
        }
        // getpwnam_r returns its error code instead of setting errno, so rc is what goes into the
        // message.
        if (rc != 0)
            ErrMsg("SwitchUser - failed retrive user infomation")
                .Add("user name", name)
                .AddSysError(rc, PhraseFor(rc, kUserInfoPhrases))
                .Throw<procExp>(2);
        break;
    }
    // A return of 0 with a null result is how getpwnam_r says that the name is unknown; entry is
    // not filled in then and must not be read.
    if (!found)
        ErrMsg("SwitchUser - failed retrive user infomation")
            .Add("user name", name)
            .Add("error desc", "no such user")
            .Throw<procExp>(2);
    UserIds ids;
    ids.uid = entry.pw_uid;
    ids.gid = entry.pw_gid;
    int count = 16;
    for (;;) {
        ids.groups.resize(static_cast<size_t>(count));
        // Goes in as the room available and comes back as the number of groups, so it is set again
        // for each attempt.
        int n = count;
        if (::getgrouplist(name.CStr(), ids.gid, ids.groups.data(), &n) >= 0) {
            ids.groups.resize(static_cast<size_t>(n));
            break;
        }
        // Takes the size the call asked for if it is larger, otherwise doubles. With 20 groups the
        // first try with 16 fails, n comes back as 20 and the second try fits; if n had stayed at
        // 16 the next try would use 32.
        count = n > count ? n : count * 2;
    }
    return ids;
}

// Both the real and the effective user id must match. A process that runs with a different
// effective id still goes through the full switch.
bool IsCurrentUser(const UserIds& ids) {
    return ids.uid == ::getuid() && ids.uid == ::geteuid();
}

// Serves failures of setgroups as well as setgid, in the child's report and in SwitchUser.
ErrMsg GroupMessage(const stringEx& name, gid_t gid, int err) {
    ErrMsg m("SwitchUser - failed set user id");
    m.Add("user name", name)
        .Add("group id", static_cast<unsigned>(gid))
        .AddSysError(err, PhraseFor(err, kGroupPhrases));
    return m;
}

ErrMsg UserMessage(const stringEx& name, uid_t uid, int err) {
    ErrMsg m("SwitchUser - failed set user id");
    m.Add("user name", name)
        .Add("user id", static_cast<unsigned>(uid))
        .AddSysError(err, PhraseFor(err, kUserPhrases));
    return m;
}

ErrMsg DupMessage(int fd, int target, int err) {
    ErrMsg m("PosixDupAndClose - failed duplicate and replace the specified file descriptor");
    m.Add("fd to dup", fd).Add("fd to rep", target).AddSysError(err, PhraseFor(err, kDupPhrases));
    return m;
}

ErrMsg ExecMessage(const stringEx& image, int err) {
    ErrMsg m("PosixExec - failed execute new image");
    m.Add("image path", image).AddSysError(err, PhraseFor(err, kExecPhrases));
    return m;
}

// Everything the child uses, made before fork: the child only reads it.
struct Plan {
    // A preparation that failed: the child ends at once and this is the message of its record.
    bool failed = false;
    // Stays on the creating side: ForkChild logs it itself, so the child has nothing to send.
    stringEx failure;

    stringEx image; // the first argument, for messages
    std::vector<std::string> args;
    // Points into the strings of args and ends with a null. args must not grow or be changed once
    // these pointers are taken.
    std::vector<char*> argv;
    // Where the program is looked for, in order; a name with a '/' is its only candidate.
    std::vector<std::string> candidates;
    // For a candidate that is not an executable format: /bin/sh with the candidate in slot 1.
    std::vector<char*> shellArgv;
    std::vector<std::string> env;
    // Points into env under the same rule as argv.
    std::vector<char*> envp;

    // Empty means that the child stays in the creator's working directory.
    std::string workDir;
    bool detached = false;
    bool suspended = false;

    // Set only when the requested level differs from the current one; nice is set for any
    // requested level.
    bool setSched = false;
    int policy = 0;
    struct sched_param param = {};
    bool setNice = false;
    int nice = 0;

    bool switchUser = false;
    // Filled whenever a user name is given, but applied only if switchUser is set.
    UserIds user;
    stringEx userName;

    // The child's pipe ends (-1: no pipes).
    int childOut = -1;
    int childErr = -1;
    int childIn = -1;
};

// Starts from a copy of the creator's environment and lays the additions over it. The creator's
// own environ is left unchanged.
void BuildEnvironment(Plan& plan, const std::vector<stringEx>& additions) {
    for (char** e = environ; e && *e; ++e)
        plan.env.emplace_back(*e);
    for (const stringEx& add : additions) {
        const std::string text = StdText(add);
        const size_t eq = text.find('=');
        // The key keeps its '=', so that "PATH=/x" gives "PATH=", which matches an existing
        // "PATH=/bin" but not "PATHEXT=1".
        const std::string key = text.substr(0, eq == std::string::npos ? text.size() : eq + 1);
        bool replaced = false;
        // An addition without '=' has no name to match and is appended as it stands.
        if (eq != std::string::npos) {
            for (std::string& existing : plan.env) {
                if (existing.compare(0, key.size(), key) == 0) {
                    existing = text;
                    replaced = true;
                    break;
                }
            }
        }
        // Later additions also see earlier ones in plan.env, so if the same new name is added
        // twice, the second value replaces the first.
        if (!replaced) plan.env.push_back(text);
    }
    // The pointers are taken only now that env is complete. Another push_back could move the
    // strings and leave envp pointing at freed memory.
    for (std::string& e : plan.env)
        plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
}

// The PATH search of execvp, over the child's own PATH (the system's default path without one).
void BuildCandidates(Plan& plan) {
    // Needs args and env to be filled, which is why Prepare calls this after BuildEnvironment.
    const std::string& name = plan.args[0];
    // With a '/' in the name PATH is not consulted. A relative name such as "bin/tool" is resolved
    // after the child's chdir, so it counts from the new working directory.
    if (name.find('/') != std::string::npos) {
        plan.candidates.push_back(name);
        return;
    }
    std::string path = "/bin:/usr/bin";
    // No break here: if the environment holds several PATH entries, the last one counts.
    for (const std::string& e : plan.env)
        if (e.compare(0, 5, "PATH=") == 0) path = e.substr(5);
    size_t start = 0;
    // Runs once per element, including the last one, which has no colon after it. PATH "/a::/b"
    // with the name "tool" gives "/a/tool", "./tool" and "/b/tool"; an empty PATH still gives
    // "./tool".
    for (;;) {
        const size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty element is the working directory. (Built, not assigned: GCC 12 reports an
        // overlap in std::string's assignment of a one-character literal that cannot happen.)
        if (dir.empty()) dir.push_back('.');
        plan.candidates.push_back(dir + "/" + name);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

// Does all the work that allocates, takes locks or reads the user database, since the child of a
// possibly multithreaded process may do none of that after fork. Failures leave as exceptions,
// which ForkChild stores in the plan.
void Prepare(Plan& plan, const stringEx& commandLine, const stringEx& workDir,
             const std::vector<stringEx>& environment, uint32_t level, const stringEx& userName) {
    CCmdLineArgs list(commandLine, stringEx::WrapLiteral("-"), stringEx::WrapLiteral(":="), 1);
    // The rest of Prepare and BuildCandidates read entry 0, so an empty command line has to stop
    // here.
    if (list.GetEntryCount() == 0) throw procExp(stringEx("PosixExec - nothing to execute"), 2);
    for (uint32 i = 0; i < list.GetEntryCount(); ++i)
        plan.args.push_back(StdText(list.GetEntry(i).text));
    plan.image = list.GetEntry(0).text;
    // All arguments are in place before the first pointer is taken, because growth of args would
    // move the strings.
    for (std::string& a : plan.args)
        plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    plan.shellArgv.push_back(const_cast<char*>("/bin/sh"));
    // Slot 1 is left open for the child, which puts the candidate's path there. The arguments
    // "tool", "a", "b" give "/bin/sh", the open slot, "a", "b" and the closing null.
    plan.shellArgv.push_back(nullptr);
    for (size_t i = 1; i < plan.args.size(); ++i)
        plan.shellArgv.push_back(plan.args[i].data());
    plan.shellArgv.push_back(nullptr);

    BuildEnvironment(plan, environment);
    BuildCandidates(plan);

    if (!workDir.IsEmpty()) plan.workDir = StdText(workDir);

    if (level != kKeepPriority) {
        const int lv = static_cast<int>(level);
        int now = 0;
        // Reads policy and level of the calling process. The child inherits that policy, so only
        // the priority within it changes.
        GetSchedParam(::getpid(), plan.policy, now);
        if (now != lv) {
            plan.setSched = true;
            // Only the two real-time policies use a priority range. For the others sched_priority
            // keeps its 0, the value Linux demands for them.
            if (plan.policy == SCHED_FIFO || plan.policy == SCHED_RR) {
                const int min = ::sched_get_priority_min(plan.policy);
                const int max = ::sched_get_priority_max(plan.policy);
                if (min == -1 || max == -1) {
                    // Saved at once, since building the message could change errno.
                    const int err = errno;
                    ErrMsg("SetSchedParam - failed retrive sched's pri range")
                        .Add("process id", static_cast<int>(::getpid()))
                        .Add("sched type", plan.policy)
                        .AddSysError(err, err == EINVAL ? "invalid scheduling policy" : nullptr)
                        .Throw<procExp>(10);
                }
                plan.param.sched_priority = PriorityOfLevel(lv, min, max);
            }
        }
        plan.setNice = true;
        plan.nice = NiceOfLevel(lv);
    }

    if (!userName.IsEmpty()) {
        plan.userName = userName;
        plan.user = LookupUser(userName);
        // If the process already runs as that user no ids are changed, so naming oneself works
        // without the privilege that setgroups needs.
        plan.switchUser = !IsCurrentUser(plan.user);
    }
}

// Drops every close-on-exec descriptor but keep (0, 1 and 2 stay too). A child that stops before
// exec would otherwise hold the parent's descriptors, the pipe ends of concurrent creations among
// them, until it runs its program. Async-signal-safe: raw directory reads of /proc/self/fd.
void CloseCloexecDescriptors(int keep) {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without /proc nothing is closed here, and the descriptors stay open until exec closes them.
    if (dir < 0) return;
    // The record layout that the getdents64 system call writes. The name runs on past its one
    // declared byte, and reclen gives the real size of the record.
    struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    // Lives on the stack because the child may not allocate; the alignment suits the 64-bit fields
    // at the start of a record.
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        // 0 is the end of the directory and a negative value an error; both end the scan.
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const Dirent64*>(buffer + at);
            // Moves on before the checks below, as they leave by continue and would otherwise look
            // at the same record forever.
            at += d->reclen;
            int fd = 0;
            const char* c = d->name;
            // Skips "." and ".."; the other names are descriptor numbers in decimal.
            if (*c < '0' || *c > '9') continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            // dir is being read and must stay open until the loop is done; it is closed separately
            // at the end.
            if (fd < 3 || fd == dir || fd == keep) continue;
            const int flags = ::fcntl(fd, F_GETFD);
            // The flag is tested because descriptors without it are meant to reach the program.
            // Closing one that has it only does earlier what exec would do.
            if (flags != -1 && (flags & FD_CLOEXEC)) ::close(fd);
        }
    }
    ::close(dir);
}

// The child from fork to exec: async-signal-safe calls only, no allocation, no lock.
[[noreturn]] void RunChild(const Plan& plan, int reportFd, const sigset_t& programMask) {
    // Ends the child after a failed step. The report is 16 bytes, far below the size up to which a
    // pipe write is atomic, so the reader does not get it in pieces. _exit is used because exit
    // would run the creator's atexit handlers and flush its copied stdio buffers in the child.
    auto fail = [&](Step step, int err, int a1 = 0, int a2 = 0) {
        const Report report{static_cast<int>(step), err, a1, a2};
        (void)!::write(reportFd, &report, sizeof report);
        ::_exit(255);
    };
    // No report is written here, as the creating side already has the message in its own copy of
    // the plan.
    if (plan.failed) ::_exit(255);

    // The child's pipe ends move above the standard descriptors first, so that no later dup2 onto
    // 0, 1 or 2 replaces one of them, and so that each standard descriptor made from them has its
    // close-on-exec flag cleared by dup2.
    int out = -1, err = -1, in = -1;
    if (plan.childOut >= 0) {
        // The 3 is the lowest number fcntl may choose. The copies are close-on-exec themselves, so
        // the program sees the pipes only as 0, 1 and 2.
        out = ::fcntl(plan.childOut, F_DUPFD_CLOEXEC, 3);
        err = ::fcntl(plan.childErr, F_DUPFD_CLOEXEC, 3);
        in = ::fcntl(plan.childIn, F_DUPFD_CLOEXEC, 3);
        if (out < 0 || err < 0 || in < 0) fail(Step::Dup, errno, plan.childOut, 1);
    }

    // Done before the user switch, since raising a priority may need rights that the new user
    // lacks.
    if (plan.setSched && ::sched_setscheduler(0, plan.policy, &plan.param) == -1)
        fail(Step::Sched, errno, plan.policy);
    // The result is not checked: a refused nice value does not keep the program from starting.
    if (plan.setNice) ::setpriority(PRIO_PROCESS, 0, plan.nice);

    // Comes before the user switch, so the directory is entered with the creator's rights, and
    // before exec, so relative candidates count from here.
    if (!plan.workDir.empty() && ::chdir(plan.workDir.c_str()) == -1) fail(Step::Chdir, errno);

    // The new session cuts the child off from the controlling terminal. After 0, 1 and 2 are
    // closed, open takes the lowest free number, 0, and the two dup calls take 1 and 2, so all
    // three refer to /dev/null.
    if (plan.detached) {
        ::setsid();
        ::close(0);
        ::close(1);
        ::close(2);
        (void)!::open("/dev/null", O_RDWR);
        (void)!::dup(0);
        (void)!::dup(0);
    }

    // Comes after the detach block, so a detached child that was given pipes has them in place of
    // /dev/null.
    if (out >= 0) {
        const int pairs[3][2] = {{out, 1}, {err, 2}, {in, 0}};
        for (const auto& p : pairs) {
            int rc;
            do
                rc = ::dup2(p[0], p[1]);
            while (rc == -1 && errno == EINTR);
            if (rc == -1) fail(Step::Dup, errno, p[0], p[1]);
        }
    }

    // The stop comes after the pipes are in place, because the descriptors closed here include the
    // copies at 3 and above. SIGSTOP cannot be blocked, so it works although the other signals are
    // masked. User switch and exec follow only when something continues the child.
    if (plan.suspended) {
        CloseCloexecDescriptors(reportFd);
        if (::kill(::getpid(), SIGSTOP) == -1) fail(Step::Stop, errno);
    }

    if (plan.switchUser) {
        // The order matters: groups, then group id, then user id. Once setuid has given up root,
        // the process may no longer change its groups and the other two calls would fail with
        // EPERM.
        if (::setgroups(plan.user.groups.size(), plan.user.groups.data()) == -1) fail(Step::Groups, errno);
        if (::setgid(plan.user.gid) == -1) fail(Step::SetGid, errno);
        if (::setuid(plan.user.uid) == -1) fail(Step::SetUid, errno);
    }

    // Exec resets signals that have a handler but keeps ignored ones ignored, so these have to be
    // put back by hand. It happens while signals are still blocked, so one that is pending meets
    // the default action when the mask is restored.
    struct sigaction deflt;
    std::memset(&deflt, 0, sizeof deflt);
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    for (int sig : kIgnoredByHandler)
        ::sigaction(sig, &deflt, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &programMask, nullptr);

    // The PATH search of execvp: a candidate that is missing or not searchable is passed over; one
    // that is not an executable format runs through the shell; any other failure ends the search.
    int lastErr = ENOENT;
    // Remembers that some candidate was found but not permitted. If the first gives EACCES and the
    // next ENOENT, the report says EACCES, which tells more than "not found".
    bool denied = false;
    char* const* shellArgv = plan.shellArgv.data();
    // execve returns only on failure, so reaching the next statement means that this candidate did
    // not start.
    for (const std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        int e = errno;
        if (e == ENOEXEC) {
            // The one write into the plan by the child. It goes to the child's own copy of the
            // memory after fork and needs no allocation.
            const_cast<char**>(shellArgv)[1] = const_cast<char*>(candidate.c_str());
            ::execve("/bin/sh", shellArgv, plan.envp.data());
            // From here the shell's failure is judged in place of ENOEXEC.
            e = errno;
        }
        if (e == EACCES) {
            denied = true;
        } else if (e != ENOENT && e != ENOTDIR && e != ESTALE && e != ENODEV && e != ETIMEDOUT) {
            lastErr = e;
            // A hard failure such as E2BIG takes precedence over an earlier EACCES, so the flag is
            // cleared before the search ends.
            denied = false;
            break;
        }
        lastErr = e;
    }
    // fail does not return; the _exit after it makes the [[noreturn]] promise visible to the
    // compiler.
    fail(Step::Exec, denied ? EACCES : lastErr);
    ::_exit(255);
}

// The message of a child's failed step, as the step itself raises it.
stringEx MessageOf(const Report& r, const Plan& plan, int pid) {
    static const ErrnoPhrase schedPhrases[] = {
        {ESRCH, "the value specified by pid does not refer to an existing process"},
        {EINVAL, "invalid scheduling policy"},
        {EPERM, "permission denied"},
    };
    switch (static_cast<Step>(r.step)) {
    case Step::Sched:
        return ErrMsg("SetSchedParam - failed set process' sched param")
            .Add("process id", pid)
            .Add("sched type", r.arg1)
            .AddSysError(r.err, PhraseFor(r.err, schedPhrases))
            .Str();
    case Step::Chdir: {
        stringEx dir(plan.workDir.c_str());
        // The directory is shown with a closing slash: "/tmp" becomes "/tmp/", while "/" stays as
        // it is.
        if (!dir.IsEmpty() && dir[dir.Length() - 1] != '/') dir.Append("/");
        return ErrMsg("CDir::SetPwd - failed set current working dir")
            .Add("dir to set", dir)
            .AddSysError(r.err, PhraseFor(r.err, kChdirPhrases))
            .Str();
    }
    case Step::Dup:
        return DupMessage(r.arg1, r.arg2, r.err).Str();
    case Step::Stop: {
        static const ErrnoPhrase phrases[] = {
            {ESRCH, "no process or process group can be found corresponding to the specified pid"},
            {EINVAL, "unsupported signal number"},
            {EPERM, "permission denied"},
        };
        return ErrMsg("PosixKill - failed send signal")
            .Add("process id", pid)
            .Add("signal no", SIGSTOP)
            .AddSysError(r.err, PhraseFor(r.err, phrases))
            .Str();
    }
    // Both steps share one message with the group id; the errno tells what went wrong.
    case Step::Groups:
    case Step::SetGid:
        return GroupMessage(plan.userName, plan.user.gid, r.err).Str();
    case Step::SetUid:
        return UserMessage(plan.userName, plan.user.uid, r.err).Str();
    case Step::Exec:
        return ExecMessage(plan.image, r.err).Str();
    }
    // Reached only if the number received is not one of the Step values.
    return stringEx("unknown step of child creation");
}

// A child that could not start its program is logged, not thrown: the caller still gets a pid, and
// the child's exit code is 255.
void LogChildFailure(const stringEx& message) {
    LogDebug("util.process", "failed create child process\n@ %s", message.CStr());
}

// Also raised with EAGAIN when the fork worked but the exit table had no room for the child.
[[noreturn]] void RaiseFork(int err) {
    static const ErrnoPhrase phrases[] = {
        {EAGAIN,
         "the system lack the necessary resources to create another process or max child limit is exceeded"},
        {ENOMEM, "insufficient storage space is available"},
    };
    ErrMsg("PosixFork - failed create new process")
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<procExp>(2);
}

// Signals blocked while the mask is in place; the previous mask comes back at the end.
class BlockAllSignals {
public:
    // Keeps signal handlers from running between fork and the child's exec, where they would act
    // on a copy of the creator's state. SIGKILL and SIGSTOP cannot be blocked.
    BlockAllSignals() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &m_old);
    }
    ~BlockAllSignals() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    BlockAllSignals(const BlockAllSignals&) = delete;
    BlockAllSignals& operator=(const BlockAllSignals&) = delete;
    // The mask from before the block; ForkChild derives the program's mask from it, because the
    // child would otherwise pass the full block on through exec.
    const sigset_t& Old() const { return m_old; }

private:
    sigset_t m_old;
};

// Counts a creation from before fork until its child has an entry.
class ForkInFlight {
public:
    // Tied to a scope so that the count also goes down when RaiseFork throws.
    ForkInFlight() { CExitTbl::BeginFork(); }
    ~ForkInFlight() { CExitTbl::EndFork(); }
    ForkInFlight(const ForkInFlight&) = delete;
    ForkInFlight& operator=(const ForkInFlight&) = delete;
};

} // namespace

namespace detail::process {

// Starts a child from system-encoded texts; returns its pid and its entry (one reference).
std::pair<int, int32_t> ForkChild(const stringEx& commandLine, const stringEx& workDir,
                                  const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                                  bool detached, const stringEx& userName, CPipe* outPipe, CPipe* errPipe,
                                  CPipe* inPipe) {
    CExitTbl& table = GetExitTbl();
    InstallChildHandler();
    table.Purge();

    Plan plan;
    plan.detached = detached;
    plan.suspended = suspended;
    // A failed preparation does not stop the creation. The fork still happens and the child exits
    // with 255 at once, so the caller sees this failure the same way as one in the child.
    try {
        Prepare(plan, commandLine, workDir, environment, level, userName);
    } catch (const zrExp& e) {
        plan.failed = true;
        plan.failure = e.GetMessage();
    }

    CPipe childOut, childErr, childIn;
    // Pipes are set up only if both output and input are asked for; an errPipe alone has no
    // effect.
    if (outPipe && inPipe) {
        // CreatePair takes the reading end first. The caller therefore reads from outPipe and
        // writes to inPipe, and the child gets the opposite ends.
        CPipe::CreatePair(*outPipe, childOut);
        CPipe::CreatePair(childIn, *inPipe);
        if (errPipe)
            CPipe::CreatePair(*errPipe, childErr);
        else
            childErr = childOut.Duplicate();
        // The plan holds bare numbers; the CPipe objects still own the descriptors and must stay
        // open until after the fork.
        plan.childOut = static_cast<int>(childOut.GetHandle());
        plan.childErr = static_cast<int>(childErr.GetHandle());
        plan.childIn = static_cast<int>(childIn.GetHandle());
    }

    CPipe reportRead, reportWrite;
    CPipe::CreatePair(reportRead, reportWrite);

    sigset_t programMask;
    pid_t pid;
    int32_t entry;
    {
        // Declared before the signal block and so destroyed after it: the old mask is back before
        // the creation stops being counted.
        ForkInFlight counted;
        BlockAllSignals blocked;
        programMask = blocked.Old();
        // SIGRTMIN is left unblocked in the program even if the creating thread had it blocked.
        sigdelset(&programMask, SIGRTMIN);
        pid = ::fork();
        // The child does not come back from this call, so none of the destructors in this function
        // run in it.
        if (pid == 0) RunChild(plan, static_cast<int>(reportWrite.GetHandle()), programMask);
        if (pid == -1) RaiseFork(errno);
        // Entered while the creation is still counted, so the table can tell that a child may
        // exist that it does not know yet.
        entry = table.AddChild(pid);
    }
    if (entry < 0) {
        // No room to follow it: the child must not run untracked.
        ::kill(pid, SIGKILL);
        RetryOnEintr([&] { return ::waitpid(pid, nullptr, 0); });
        RaiseFork(EAGAIN);
    }
    // A child that ended before its entry existed is reaped now, with any other ended child of ours.
    CExitTbl::ReapEnded();

    // The child has its own copies. If these stayed open here, a reader of outPipe would not see
    // the end of the data after the child is gone.
    childOut.Close();
    childErr.Close();
    childIn.Close();
    // Must come before the read below: as long as this side holds a writing end, the read cannot
    // see the end of the pipe and would wait forever after a successful exec.
    reportWrite.Close();

    if (plan.failed) {
        LogChildFailure(plan.failure);
    } else if (!suspended) {
        Report report{};
        uint64_t got = 0;
        try {
            // Waits until the child has reported or its end of the pipe is closed, so the caller
            // returns only after the outcome of the exec is known. A read error is swallowed
            // because the child exists by now and its pid must still reach the caller.
            got = reportRead.Read(&report, sizeof report, true);
        } catch (const zrExp&) {
        }
        // Anything short of a whole record counts as no failure reported.
        if (got == sizeof report) LogChildFailure(MessageOf(report, plan, pid));
    }
    return {pid, entry};
}

} // namespace detail::process

namespace {

template <class S> std::vector<stringEx> SysTexts(const std::vector<S>& texts) {
    std::vector<stringEx> out;
    out.reserve(texts.size());
    for (const S& t : texts)
        out.push_back(ToSysText(t));
    return out;
}

// Brings both text types to the system encoding before ForkChild, so the narrow and wide entry
// points share everything after it.
template <class S>
std::pair<int, int32_t> ForkFrom(const S& commandLine, const S& workDir, const std::vector<S>& environment,
                                 uint32_t level, bool suspended, bool detached, const S& userName,
                                 CPipe* outPipe, CPipe* errPipe, CPipe* inPipe) {
    return detail::process::ForkChild(ToSysText(commandLine), ToSysText(workDir), SysTexts(environment),
                                      level, suspended, detached, ToSysText(userName), outPipe, errPipe,
                                      inPipe);
}

// Returns the bare pid and gives back the reference that ForkChild handed over, whereas CreateFrom
// keeps it in the object.
template <class S>
int PosixForkOf(const S& commandLine, const S& workDir, const std::vector<S>& environment, uint32_t level,
                bool suspended, bool detached, const S& userName, CPipe* outPipe, CPipe* errPipe,
                CPipe* inPipe) {
    return ThrowOnly<procExp, pipeExp>([&] {
        const auto [pid, entry] = ForkFrom(commandLine, workDir, environment, level, suspended, detached,
                                           userName, outPipe, errPipe, inPipe);
        // Nobody holds the child: it is forgotten once it has ended, unless Open attaches to it.
        GetExitTbl().DropRef(entry);
        return pid;
    });
}

} // namespace

int PosixFork(const stringEx& commandLine, const stringEx& workDir, const std::vector<stringEx>& environment,
              uint32_t level, bool suspended, bool detached, const stringEx& userName, CPipe* outPipe,
              CPipe* errPipe, CPipe* inPipe) {
    return PosixForkOf(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                       errPipe, inPipe);
}

int PosixFork(const wstringEx& commandLine, const wstringEx& workDir,
              const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached,
              const wstringEx& userName, CPipe* outPipe, CPipe* errPipe, CPipe* inPipe) {
    return PosixForkOf(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                       errPipe, inPipe);
}

template <class S>
int CProcess::CreateFrom(const S& commandLine, const S& workDir, const std::vector<S>& environment,
                         uint32_t level, bool suspended, bool detached, const S& userName, CPipe* outPipe,
                         CPipe* errPipe, CPipe* inPipe) {
    return ThrowOnly<procExp, pipeExp>([&] {
        // The earlier child is let go first, so the object no longer refers to it even if the new
        // creation fails.
        Release();
        // Both allocations come before the fork, so running out of memory cannot leave a started
        // child that no object knows.
        auto* cell = new PidCell{0, -1};
        std::atomic<int64_t>* count = nullptr;
        try {
            count = new std::atomic<int64_t>(1);
            const auto [pid, entry] = ForkFrom(commandLine, workDir, environment, level, suspended, detached,
                                               userName, outPipe, errPipe, inPipe);
            cell->pid = pid;
            cell->entry = entry;
        } catch (...) {
            // Deleting count is fine if its own allocation was what failed, as it is still null
            // then.
            delete cell;
            delete count;
            throw;
        }
        // The members are set only after everything has succeeded; before that an exception leaves
        // the object as Release left it.
        m_cell = cell;
        m_count = count;
        return static_cast<int>(cell->pid);
    });
}

// The two unnamed texts are ignored. With no error pipe to pass on, the child's stderr goes into
// the output pipe together with stdout.
int CProcess::Create(const stringEx& userName, const stringEx&, const stringEx&, CPipe* outPipe,
                     CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
                     const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                      nullptr, inPipe);
}
int CProcess::Create(const wstringEx& userName, const wstringEx&, const wstringEx&, CPipe* outPipe,
                     CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
                     const std::vector<wstringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                      nullptr, inPipe);
}
// With errPipe given, stderr gets a pipe of its own.
int CProcess::Create(const stringEx& userName, const stringEx&, const stringEx&, CPipe* outPipe,
                     CPipe* errPipe, CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
                     const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                      errPipe, inPipe);
}
int CProcess::Create(const wstringEx& userName, const wstringEx&, const wstringEx&, CPipe* outPipe,
                     CPipe* errPipe, CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
                     const std::vector<wstringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, outPipe,
                      errPipe, inPipe);
}
// Without pipes the child keeps the creator's standard descriptors, or gets /dev/null if it is
// detached.
int CProcess::Create(const stringEx& userName, const stringEx&, const stringEx&, const stringEx& commandLine,
                     const stringEx& workDir, const std::vector<stringEx>& environment, uint32_t level,
                     bool suspended, bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, nullptr,
                      nullptr, nullptr);
}
int CProcess::Create(const wstringEx& userName, const wstringEx&, const wstringEx&,
                     const wstringEx& commandLine, const wstringEx& workDir,
                     const std::vector<wstringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, userName, nullptr,
                      nullptr, nullptr);
}
int CProcess::Create(CPipe* outPipe, CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
                     const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, EmptyString, outPipe,
                      nullptr, inPipe);
}
int CProcess::Create(CPipe* outPipe, CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
                     const std::vector<wstringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, wstringEx(), outPipe,
                      nullptr, inPipe);
}
int CProcess::Create(CPipe* outPipe, CPipe* errPipe, CPipe* inPipe, const stringEx& commandLine,
                     const stringEx& workDir, const std::vector<stringEx>& environment, uint32_t level,
                     bool suspended, bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, EmptyString, outPipe,
                      errPipe, inPipe);
}
int CProcess::Create(CPipe* outPipe, CPipe* errPipe, CPipe* inPipe, const wstringEx& commandLine,
                     const wstringEx& workDir, const std::vector<wstringEx>& environment, uint32_t level,
                     bool suspended, bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, wstringEx(), outPipe,
                      errPipe, inPipe);
}
int CProcess::Create(const stringEx& commandLine, const stringEx& workDir,
                     const std::vector<stringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, EmptyString, nullptr,
                      nullptr, nullptr);
}
int CProcess::Create(const wstringEx& commandLine, const wstringEx& workDir,
                     const std::vector<wstringEx>& environment, uint32_t level, bool suspended,
                     bool detached) {
    return CreateFrom(commandLine, workDir, environment, level, suspended, detached, wstringEx(), nullptr,
                      nullptr, nullptr);
}

// Replaces the calling process and so returns only by throwing. The texts go to execvp as they
// are, without conversion, and the search uses the process's own PATH and environment.
void PosixExec(const CCmdLineArgs& args) {
    ThrowOnly<procExp>([&]() -> void {
        if (args.GetEntryCount() == 0) throw procExp(stringEx("PosixExec - nothing to execute"), 2);
        std::vector<std::string> texts;
        for (uint32 i = 0; i < args.GetEntryCount(); ++i)
            texts.push_back(StdText(args.GetEntry(i).text));
        std::vector<char*> argv;
        // Pointers are taken after the last text is stored, because growth of the vector would
        // move the strings.
        for (std::string& t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        throw procExp(ExecMessage(args.GetEntry(0).text, errno).Str(), 2);
    });
    __builtin_unreachable(); // ThrowOnly's body above never returns
}

// Changes the calling process for good, in the same order as the child does: groups and group id
// while the rights are still there, user id last. Nothing changes if it already runs as that user.
void SwitchUser(const stringEx& userName) {
    ThrowOnly<procExp>([&] {
        const stringEx name = TTextConv::ToSys(userName);
        const UserIds ids = LookupUser(name);
        if (IsCurrentUser(ids)) return;
        // The || stops at the first call that fails, so errno belongs to that call.
        if (::setgroups(ids.groups.size(), ids.groups.data()) == -1 || ::setgid(ids.gid) == -1)
            throw procExp(GroupMessage(name, ids.gid, errno).Str(), 2);
        if (::setuid(ids.uid) == -1) throw procExp(UserMessage(name, ids.uid, errno).Str(), 2);
    });
}

// dup2 closes whatever target referred to and makes it a copy of fd; fd itself stays open.
void PosixDupAndClose(int fd, int target) {
    ThrowOnly<procExp>([&] {
        if (RetryOnEintr([&] { return ::dup2(fd, target); }) == -1)
            throw procExp(DupMessage(fd, target, errno).Str(), 2);
    });
}

} // namespace Zorv
