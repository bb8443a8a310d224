// Read-only queries of processes: the program file, memory figures, mapped modules, the process list
// and the search by program, times, the user name; the stop and continue of a process; and the
// members that only test the handle. Every answer is read anew from /proc and nothing is kept.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include <pwd.h>
#include <signal.h>
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "TextConv/text_conv.h"
#include "dir/cdir.h"
#include "dir/dir_cookie.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/sysinfo.h"
#include "error/throw_spec.h"
#include "file/proc_maps.h"
#include "file/wholefile.h"
#include "process/cmdline_args.h"
#include "process/process.h"
#include "process/process_detail.h"
#include "string/int_parse.h"
#include "string/split.h"
#include "time/time_value.h"

namespace Zorv {

namespace {

// The path of one entry of a process's /proc directory: pid 42 with "stat" gives "/proc/42/stat".
stringEx ProcPath(int pid, const char* leaf) {
    stringEx path("/proc/");
    path.AppendInt(pid).Append("/").Append(leaf);
    return path;
}

// The target of a /proc link, however long: the buffer grows until the target fits with room to
// spare, so it is never cut. -1 with errno when the link cannot be read.
bool ReadLink(const stringEx& link, stringEx& target) {
    // readlink neither ends the text with a NUL nor reports a cut one: a target that is too long
    // just fills the buffer and returns its size. So n == size counts as possibly cut. A target of
    // exactly 4096 bytes fills the first buffer and is read again with 8192.
    for (uint64_t size = 4096;; size *= 2) {
        target.SetLength(size);
        const ssize_t n = ::readlink(link.CStr(), target.Begin(), size);
        // errno stays as readlink left it, for the caller to report; target then holds no usable
        // text.
        if (n < 0) return false;
        if (static_cast<uint64_t>(n) < size) {
            target.Resize(static_cast<uint64_t>(n));
            return true;
        }
    }
}

// The value of "Key:" in a /proc text, in bytes (the file gives kilobytes); 0 when the key is missing.
uint64_t KiloValue(const stringEx& text, const char* key) {
    // The field runs from the key to the end of its line, so it still holds the padding blanks and
    // the unit. "VmSize:     2048 kB" is read as 2048, and 2048 << 10 gives 2097152 bytes.
    const stringEx field = text.GetBetween(stringEx(key), stringEx::WrapLiteral("\n"), 0);
    const uint64_t kb = static_cast<uint64_t>(field.ToInteger());
    return kb << 10;
}

// The program of a full or bare name: a relative name that is no file here is looked for on PATH;
// then it is made absolute.
stringEx ResolveProgram(stringEx program) {
    if (CDir::IsRelativePath(program) && !CDir::IsFileExist(program)) program = CDir::FindInPath(program);
    CDir::ConvToFullPath(program);
    return program;
}

bool WildcardMatches(const stringEx& text, const stringEx& pattern, bool noCase) {
    return text.WildcardMatch(pattern, 0, '?', '*', noCase);
}

// A match anywhere in the text: the first match from offset 0, newline-sensitive, extended syntax,
// with context; the alias shortcuts expanded when convert is set.
bool RegexMatches(const stringEx& text, const stringEx& pattern, bool convert, bool noCase) {
    // The ranges are needed only for the call; the result says whether there was a match.
    std::vector<TextRange> ranges;
    return text.RegexFind(ranges, pattern, 0, 0, noCase, true, true, false, false, convert, true);
}

} // namespace

// Reads the "exe" link of the process, converts the target to the system encoding and makes it a
// full path. A failure of the conversion or of the path resolution is caught below and raised
// again under the same code 17, with the first error as its context.
stringEx CProcess::GetBinFilePath() {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("GetBinFilePath").pid;
        try {
            stringEx target;
            bool ok = ReadLink(ProcPath(pid, "exe"), target);
            // The second try is for the calling process only. /proc/self is resolved by the kernel
            // for whoever reads it, so it also works where /proc belongs to another pid namespace
            // and does not know this process under the number getpid gives.
            if (!ok && pid == ::getpid()) ok = ReadLink(stringEx::WrapLiteral("/proc/self/exe"), target);
            if (!ok) {
                // Copied at once, since building the message may change errno. After a second try
                // it is the error of /proc/self/exe.
                const int err = errno;
                static const ErrnoPhrase phrases[] = {
                    {ENOENT, "path does not exits"},
                    {EIO, "i/o error"},
                    {EACCES, "permission denied"},
                    {ENOTDIR, "a component of the path prefix is not a directory"},
                    {ENAMETOOLONG, "path name is too long"},
                    {ELOOP, "loop exists in path"},
                };
                ErrMsg("CProcess::GetBinFilePath - failed retrieve process binary file path")
                    .Add("process id", pid)
                    .AddSysError(err, PhraseFor(err, phrases))
                    .Throw<procExp>(17);
            }
            return ResolveProgram(TTextConv::ToSys(target));
        } catch (const zrExp& e) {
            ErrMsg("CProcess::GetBinFilePath - failed retrive the process' image path")
                .Context(e)
                .Throw<procExp>(17);
        }
    });
}

// Uses no process handle. Each figure is in bytes and optional: a null pointer is skipped. The
// physical figures come from sysconf where it can tell them, and /proc/meminfo supplies what is
// left. The available figures count free memory only, not caches that the kernel could give back.
void CProcess::GetSysMemStatus(uint64_t* totalPhys, uint64_t* availPhys, uint64_t* totalVirtual,
                               uint64_t* availVirtual) {
    ThrowOnly<procExp>([&] {
        const uint64_t page = static_cast<uint64_t>(GetSystemInfo().pageSize);
        bool totalDone = false;
        bool availDone = false;
        if (totalPhys) {
            const long pages = ::sysconf(_SC_PHYS_PAGES);
            // sysconf gives -1 when it cannot determine the value. The flag then stays false and
            // the figure is taken from /proc/meminfo below.
            if (pages != -1) {
                *totalPhys = static_cast<uint64_t>(pages) * page;
                totalDone = true;
            }
        }
        if (availPhys) {
            const long pages = ::sysconf(_SC_AVPHYS_PAGES);
            if (pages != -1) {
                *availPhys = static_cast<uint64_t>(pages) * page;
                availDone = true;
            }
        }
        // A figure that was not asked for counts as done. A call for totalPhys alone ends here
        // once sysconf has answered, while a request for a virtual figure goes on to the file,
        // because the sysconf values include no swap.
        if ((!totalPhys || totalDone) && (!availPhys || availDone) && !totalVirtual && !availVirtual) return;
        try {
            stringEx info;
            ReadWholeFile(info, stringEx::WrapLiteral("/proc/meminfo"));
            const uint64_t memTotal = KiloValue(info, "MemTotal:");
            const uint64_t memFree = KiloValue(info, "MemFree:");
            const uint64_t swapTotal = KiloValue(info, "SwapTotal:");
            const uint64_t swapFree = KiloValue(info, "SwapFree:");
            // Only the figures that sysconf could not give are filled, so a value that is already
            // stored is not replaced by the file's.
            if (totalPhys && !totalDone) *totalPhys = memTotal;
            if (availPhys && !availDone) *availPhys = memFree;
            // Virtual memory here means RAM plus swap: 8 GiB of RAM and 2 GiB of swap give 10 GiB.
            // Without swap the sum is the RAM alone.
            if (totalVirtual) *totalVirtual = memTotal + swapTotal;
            if (availVirtual) *availVirtual = memFree + swapFree;
        } catch (const zrExp& e) {
            ErrMsg("CProcess::GetSysMemStatus - failed retrive system memory status")
                .Context(e)
                .Throw<procExp>(21);
        }
    });
}

// Both figures are sizes of the address space, not of the RAM in use. A kernel thread or a zombie
// has no Vm lines in its status file and so yields 0 for both, without an exception.
void CProcess::GetMemUsage(uint64_t& peak, uint64_t& current) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("GetMemUsage").pid;
        try {
            stringEx status;
            ReadWholeFile(status, ProcPath(pid, "status"));
            // Both values are parsed before either output is assigned, so a failure up to here
            // leaves the caller's variables untouched.
            const uint64_t p = KiloValue(status, "VmPeak:");
            const uint64_t c = KiloValue(status, "VmSize:");
            peak = p;
            current = c;
        } catch (const zrExp& e) {
            ErrMsg("CProcess::GetMemUsage - failed retrive the process' memory usage status")
                .Context(e)
                .Throw<procExp>(19);
        }
    });
}

// The shared search behind the two GetModuleFilePath members. The address belongs to the address
// space of the handle's process; it is compared as a number and never dereferenced, so it need not
// be valid in the caller. The member name goes to Require, and byBase selects both the test and
// the wording of the error.
stringEx CProcess::FindModuleOf(const void* address, bool byBase, const char* member) {
    const int pid = Require(member).pid;
    const char* first = byBase ? "CProcess::GetModuleFilePathByBase - failed retrive the module's image path"
                               : "CProcess::GetModuleFilePathByAny - failed retrive the module's image path";
    try {
        stringEx text;
        ReadWholeFile(text, ProcPath(pid, "maps"));
        std::vector<MapsEntry> maps;
        ParseProcMaps(maps, text);
        const uint64_t at = reinterpret_cast<uintptr_t>(address);
        for (const MapsEntry& m : maps) {
            const uint64_t start = static_cast<uint64_t>(m.start);
            const uint64_t end = static_cast<uint64_t>(m.end);
            // A file usually has several mappings, and byBase accepts the start of any of them,
            // not just the lowest. The other test treats a range as half-open: for 1000-3000 (hex)
            // the address 2fff is inside and 3000 is not, so adjacent mappings never both match.
            if (byBase ? start == at : (start <= at && at < end)) return TTextConv::ToSys(m.path);
        }
        stringEx shown;
        shown.AppendFormat(24, "%p", address);
        ErrMsg(first)
            .Add(byBase ? "base address" : "given address", shown)
            .Add("error desc", "module not found")
            .Throw<procExp>(17);
    } catch (const zrExp& e) {
        ErrMsg(first).Context(e).Throw<procExp>(17);
    }
}

stringEx CProcess::GetModuleFilePathByBase(const void* base) {
    return ThrowOnly<procExp>([&] { return FindModuleOf(base, true, "GetModuleFilePathByBase"); });
}

stringEx CProcess::GetModuleFilePathByAny(const void* address) {
    return ThrowOnly<procExp>([&] { return FindModuleOf(address, false, "GetModuleFilePathByAny"); });
}

// Appends to modules without clearing it and returns the number of paths added by this call, which
// is smaller than modules.size() when the caller passed a filled vector.
uint32_t CProcess::EnumAllModules(std::vector<stringEx>& modules) {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("EnumAllModules").pid;
        try {
            stringEx text;
            ReadWholeFile(text, ProcPath(pid, "maps"));
            // The files layer's reading of a maps line keeps a path with blanks whole.
            std::vector<MapsEntry> maps;
            ParseProcMaps(maps, text);
            // maps has a line for each mapped segment, so a library mapped in four pieces is
            // listed four times. The set reduces this to one entry and makes the result sorted by
            // path instead of by address.
            std::set<stringEx> paths;
            for (const MapsEntry& m : maps)
                paths.insert(m.path);
            for (const stringEx& p : paths)
                modules.push_back(TTextConv::ToSys(p));
            return static_cast<uint32_t>(paths.size());
        } catch (const zrExp& e) {
            ErrMsg("CProcess::EnumAllModules - failed retrive the process' module list")
                .Context(e)
                .Throw<procExp>(24);
        }
    });
}

// The pattern is tested against the module's whole path, directories included.
uint32_t CProcess::FindModules(std::vector<stringEx>& modules, const stringEx& pattern, bool noCase) {
    return ThrowOnly<procExp>([&] {
        // Collected in a local list, so that entries the caller's vector already held are neither
        // filtered nor counted.
        std::vector<stringEx> all;
        EnumAllModules(all);
        uint32_t found = 0;
        for (const stringEx& m : all) {
            if (WildcardMatches(m, pattern, noCase)) {
                modules.push_back(m);
                ++found;
            }
        }
        return found;
    });
}

// The regular expression form, told apart by its four arguments. The third one is convert here,
// whereas it is noCase in the wildcard form above.
uint32_t CProcess::FindModules(std::vector<stringEx>& modules, const stringEx& pattern, bool convert,
                               bool noCase) {
    return ThrowOnly<procExp>([&] {
        std::vector<stringEx> all;
        EnumAllModules(all);
        uint32_t found = 0;
        for (const stringEx& m : all) {
            if (RegexMatches(m, pattern, convert, noCase)) {
                modules.push_back(m);
                ++found;
            }
        }
        return found;
    });
}

// Appends to pids and returns how many were added. The list is a snapshot: a process may end
// before the caller uses its pid, so later reads of its /proc files have to expect failure.
int32_t CProcess::EnumAllProc(std::vector<int32_t>& pids) {
    return ThrowOnly<procExp>([&] {
        try {
            CDir proc;
            proc.Open(stringEx::WrapLiteral("/proc"));
            DirCookie cookie;
            stringEx path;
            int32_t added = 0;
            while (proc.NextSubDir(cookie, path, true, false)) {
                const uint64_t slash = path.RFindChar('/');
                // The name after the last slash is read as a number: in "/proc/1234" the slash is
                // at 5 and reading starts at 6, giving 1234. Entries such as "/proc/sys" give no
                // positive number and are dropped by the test below, which also keeps the cast to
                // 32 bits from cutting a value.
                const int64_t pid = path.ToInteger(slash == npos ? 0 : slash + 1);
                if (pid > 0 && pid <= INT32_MAX) {
                    pids.push_back(static_cast<int32_t>(pid));
                    ++added;
                }
            }
            return added;
        } catch (const zrExp& e) {
            ErrMsg("CProcess::EnumAllProc - failed enum process").Context(e).Throw<procExp>(23);
        }
    });
}

// The common part of both FindByName forms: lists the processes, works out the full program path
// of each and keeps those for which matches returns true. A failure to list the processes goes to
// the caller, while a failure within one process skips just that process.
template <class Match> uint32_t CProcess::FindProcesses(std::vector<ProcessEntry>& found, Match matches) {
    // found may already hold entries, so the result is the growth of the vector and not its size.
    const size_t before = found.size();
    std::vector<int32_t> pids;
    EnumAllProc(pids);
    for (int32_t pid : pids) {
        try {
            stringEx cmdline;
            ReadWholeFile(cmdline, ProcPath(pid, "cmdline"));
            cmdline.TrimRightInPlace();
            cmdline.TrimLeftInPlace();
            // The program is the first NUL-separated argument; a program path with blanks stays whole.
            const uint64_t nul = cmdline.FindChar('\0');
            // Cuts the arguments off: "/usr/bin/vi", NUL, "-R", NUL becomes "/usr/bin/vi". Without
            // the cut, a later argument could be taken for part of the program name.
            if (nul != npos) cmdline.Resize(nul);
            cmdline = TTextConv::ToSys(cmdline);
            CCmdLineArgs args(cmdline, stringEx::WrapLiteral("-"), stringEx::WrapLiteral(":="), 1);
            // A kernel thread has an empty cmdline and so no first entry to read; the count is
            // tested before GetEntry for that reason.
            stringEx program = args.GetEntryCount() > 0 ? args.GetEntry(0).text : stringEx();
            // A program whose own name holds blanks is split by the argument rules: the whole first
            // argument is the name then.
            if (args.GetEntryCount() > 1 && !CDir::IsFileExist(program)) program = cmdline;
            program = ResolveProgram(program);
            if (matches(program)) found.push_back(ProcessEntry{pid, program});
        } catch (...) {
            // A process that ended meanwhile, or whose program cannot be resolved, is left out.
        }
    }
    return static_cast<uint32_t>(found.size() - before);
}

// The pattern is compared with the resolved full path, which is also the path stored in the entry,
// and not with the name the process was started under.
uint32_t CProcess::FindByName(std::vector<ProcessEntry>& found, const stringEx& pattern, bool noCase) {
    return ThrowOnly<procExp>([&] {
        return FindProcesses(
            found, [&](const stringEx& program) { return WildcardMatches(program, pattern, noCase); });
    });
}

uint32_t CProcess::FindByName(std::vector<ProcessEntry>& found, const stringEx& pattern, bool convert,
                              bool noCase) {
    return ThrowOnly<procExp>([&] {
        return FindProcesses(
            found, [&](const stringEx& program) { return RegexMatches(program, pattern, convert, noCase); });
    });
}

// Each output is optional. Processor time is that of the process itself; the time of children it
// has waited for is left out in both branches.
void CProcess::GetTimes(CTime* creation, CTime* exit, CTimeSpan* kernel, CTimeSpan* user) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("GetTimes").pid;
        // times() and the stat file count in the same unit, clock ticks, so one conversion at the
        // end serves both branches.
        const uint64_t ticks = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
        uint64_t userTicks = 0;
        uint64_t systemTicks = 0;
        if (pid == ::getpid()) {
            struct tms t;
            if (::times(&t) == static_cast<clock_t>(-1)) {
                const int err = errno;
                ErrMsg("CProcess::GetTimes - failed opening process")
                    .Add("system error", err)
                    .Add("error desc", SysErrorText(err))
                    .Throw<procExp>(26);
            }
            userTicks = static_cast<uint64_t>(t.tms_utime);
            systemTicks = static_cast<uint64_t>(t.tms_stime);
        } else {
            // Another process's figures come from its stat file: user time is field 14, system 15.
            stringEx stat;
            try {
                ReadWholeFile(stat, ProcPath(pid, "stat"));
            } catch (const zrExp&) {
                // A read can fail without setting errno. ENOENT is reported then, so that the
                // message never carries error number 0.
                const int err = errno != 0 ? errno : ENOENT;
                ErrMsg("CProcess::GetTimes - failed opening process")
                    .Add("system error", err)
                    .Add("error desc", SysErrorText(err))
                    .Throw<procExp>(26);
            }
            // The second field is the program name in parentheses, and the name itself may hold
            // blanks or ")". Only after the last ")" can fields be counted reliably. Skipping ") "
            // makes field 3, the state, index 0 of the rest, so field 14 has index 11 and field 15
            // index 12.
            const uint64_t close = stat.RFindChar(')');
            const stringEx rest = close == npos ? stringEx() : stringEx::SubCopy(stat, close + 2, npos);
            const stringEx blank = stringEx::WrapLiteral(" ");
            userTicks = static_cast<uint64_t>(rest.GetFieldRef(blank, 11).ToInteger());
            systemTicks = static_cast<uint64_t>(rest.GetFieldRef(blank, 12).ToInteger());
        }
        // No start or end time is determined: both outputs are set to CTime(0), for a running
        // process as for an ended one.
        if (creation) *creation = CTime(0);
        if (exit) *exit = CTime(0);
        // Ticks become whole milliseconds and then microseconds. With 100 ticks a second, 250
        // ticks give 2500 ms and thus 2500000. The multiplication comes before the division, since
        // 250 / 100 would lose the half second.
        if (kernel) *kernel = CTimeSpan(static_cast<int64_t>(systemTicks * 1000 / ticks) * 1000);
        if (user) *user = CTimeSpan(static_cast<int64_t>(userTicks * 1000 / ticks) * 1000);
    });
}

// Prefers the login name of the session. Where there is none, as in a service without a terminal,
// the name comes from the user database for the real user id, not the effective one.
stringEx CProcess::GetCurrentUserName() {
    return ThrowOnly<procExp>([&] {
        std::vector<char> buffer(65);
        for (;;) {
            const int rc = ::getlogin_r(buffer.data(), buffer.size());
            if (rc == 0) return stringEx(buffer.data());
            // The error number is the return value here, not errno. A buffer that is too small
            // grows from 65 to 131, then 263, and the whole lookup starts again.
            if (rc == ERANGE) {
                buffer.resize(buffer.size() * 2 + 1);
                continue;
            }
            struct passwd entry;
            struct passwd* found = nullptr;
            int result;
            // getpwuid_r also returns its error number and is repeated when a signal interrupts
            // it. The strings of entry lie in buffer, so the name must be used before buffer is
            // resized.
            do
                result = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
            while (result == EINTR);
            if (result == ERANGE) {
                buffer.resize(buffer.size() * 2 + 1);
                continue;
            }
            if (result == 0 && found) return stringEx(entry.pw_name);
            // No entry for the user id is a failure too, not an empty name.
            const int err = result != 0 ? result : ENOENT;
            static const ErrnoPhrase phrases[] = {
                {ENFILE, "too many file descriptors currently opened"},
                {EMFILE, "too many file descriptors currently open in the process"},
                {EIO, "an i/o error has occured"},
                {ENOENT, "no entry for the user id"},
            };
            ErrMsg("CProcess::GetCurrentUserName - failed retrive user infomation")
                .Add("process id", static_cast<int>(::getpid()))
                .AddSysError(err, PhraseFor(err, phrases))
                .Throw<procExp>(25);
        }
    });
}

// The signal goes to the process, so by default all its threads stop and not just the main one.
// SIGTSTP, unlike SIGSTOP, can be caught or ignored by the program, so a true result means that
// the signal was sent, not that the process has stopped.
bool CProcess::SuspendMainThread() {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("SuspendMainThread").pid;
        // Once the end of a child is recorded, its pid may already belong to another process.
        // SignalHandle then reports the failure for a missing process without signalling that pid.
        if (EndRecorded()) return detail::process::SignalHandle(pid, true, SIGTSTP, 6);
        return PosixKill(pid, SIGTSTP, 6);
    });
}

// The counterpart of SuspendMainThread. SIGCONT continues a stopped process even if the program
// ignores or blocks the signal.
bool CProcess::ResumeMainThread() {
    return ThrowOnly<procExp>([&] {
        const int pid = Require("ResumeMainThread").pid;
        if (EndRecorded()) return detail::process::SignalHandle(pid, true, SIGCONT, 7);
        return PosixKill(pid, SIGCONT, 7);
    });
}

// The argument has no effect; the call merely tests the handle. GetDynamicBoost accordingly
// returns true whatever was set here.
void CProcess::SetDynamicBoost(bool) {
    ThrowOnly<procExp>([&] { Require("SetDynamicBoost"); });
}

bool CProcess::GetDynamicBoost() {
    return ThrowOnly<procExp>([&] {
        Require("GetDynamicBoost");
        return true;
    });
}

void CProcess::ShrinkMemUsage() {
    ThrowOnly<procExp>([&] { Require("ShrinkMemUsage"); });
}

// The three forms return at once, ignoring any arguments, and none waits for the process. They are
// not wrapped in ThrowOnly, so whatever Require raises reaches the caller as it is.
bool CProcess::WaitForReady() {
    Require("WaitForReady");
    return true;
}

bool CProcess::WaitForReady(uint32_t) {
    Require("WaitForReady");
    return true;
}

bool CProcess::WaitForReady(uint32_t, bool) {
    Require("WaitForReady");
    return true;
}

} // namespace Zorv
