// CProcess: a shared handle of a process, and the free functions over signals and exit.
//
// A handle holds a heap cell with the pid (and, for a child that this library started, the index of
// its entry in the exit table, process/exit_table.h) and a shared atomic count of the copies; the last
// copy releases the cell. A handle bound to an entry follows that child only: once its end is
// recorded the handle never signals the pid again (the pid may already name another process) and
// answers as for a process that no longer exists.
//
// Waiting: a child of this library is reaped by the library (by a wait, by the next creation, or by
// the SIGCHLD handler that the first creation installs) and its termination value kept for
// GetExitCode: the exit status, or 128 + the signal number for a child that a signal ended. Any other
// process is never reaped here: waiting on it watches whether it still exists (every 10 ms; a zombie
// counts as ended).
//
// Every failure raises procExp; the codes are listed with each operation.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <vector>

#include "string/stringEx.h"
#include "thread/cpu_mask.h"

namespace Zorv {

class CPipe;
class CTime;
class CTimeSpan;

// A process found by CProcess::FindByName: its pid and its program as a full path.
struct ProcessEntry {
    int32_t pid = 0;
    stringEx imagePath;
};

class CProcess {
public:
    // The heap cell of a handle: the pid and the exit-table entry it is bound to (-1: none).
    struct PidCell {
        int32_t pid;
        int32_t entry;
    };

    // An invalid handle.
    CProcess() noexcept = default;
    // The calling process (getpid); bound to no entry.
    struct CurrentProcessTag {};
    explicit CProcess(CurrentProcessTag);
    CProcess(const CProcess& other) noexcept;
    CProcess& operator=(const CProcess& other);
    ~CProcess() noexcept(false);

    // The handle of the calling process.
    static CProcess Current();

    // Releases the handle, then refers to pid with a fresh cell bound to no entry.
    void Attach(int pid);
    // Releases the handle, then refers to the existing process pid: procExp 3 when it does not exist
    // or cannot be signalled (the handle stays invalid). Bound to the pid's entry only when that is a
    // child of this library that has not ended.
    void Open(int pid);
    bool IsValid() const noexcept { return m_cell != nullptr; }
    // Frees a cell, dropping its entry's reference; null does nothing. procExp 4 when the table's
    // lock fails and no other exception is in flight.
    static void __CloseProcess(PidCell* cell);

    // True once the process has ended; never blocks. procExp 30 on a failed wait.
    bool TryWait();
    // Blocks until the process has ended; true.
    bool Wait();
    // Waits at most about ms milliseconds (polling every 10 ms): true when ended, false at the limit.
    bool Wait(uint32_t ms);
    // The recorded termination value of an ended child of this library; procExp 15 otherwise.
    int GetExitCode();
    // True when a signal could be sent to pid.
    static bool IsAlive(int pid);
    // SIGKILL (procExp 8 on failure).
    bool Terminate();
    // procExp 31 on failure.
    bool SendSignal(int signal);
    // sigqueue with the data word value; procExp 31 on failure.
    void QueueSignal(int signal, uint64_t value);
    // The calling process's command line (/proc/self/cmdline, trimmed).
    static stringEx GetCurrentCmdLine();

    // Scheduling (policies and levels 0-6 as in thread/sched.h; the level is also carried by the
    // nice value). procExp 9 or 10 from the scheduling calls.
    bool SetSchdPolicy(int policy);
    int GetSchdPolicy();
    // False when the system refused the nice value of the level.
    bool SetPriority(int level);
    int GetPriority();
    // Address-space and open-file limits of the calling process only (a handle of another process is
    // refused with the member's code: 18, 20, 28, 29).
    void GetMemSizeLimits(uint64_t& soft, uint64_t& hard);
    bool SetMemSizeLimits(uint64_t soft, uint64_t hard);
    void GetFileOpenLimits(uint64_t& soft, uint64_t& hard);
    bool SetFileOpenLimits(uint64_t soft, uint64_t hard);
    // The CPUs the process may use, and those of the system (procExp 32).
    void GetCpuAffinity(CpuMask& processSet, CpuMask& systemSet);
    // With clip the mask is first fitted to the system's CPUs (an empty mask becomes the system's
    // set) and keeps the fitted value. procExp 33.
    void SetCpuAffinity(CpuMask& mask, bool clip);

    // Starts a child (process/process_create.h) and refers to it; returns its pid. The handle is
    // released first and stays invalid when the creation fails. The two texts after the user name
    // are accepted and not used. Pipes work only when both the output and the input pipe are given.
    int Create(const stringEx& userName, const stringEx& unused1, const stringEx& unused2, CPipe* outPipe,
               CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
               const std::vector<stringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(const wstringEx& userName, const wstringEx& unused1, const wstringEx& unused2, CPipe* outPipe,
               CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
               const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(const stringEx& userName, const stringEx& unused1, const stringEx& unused2, CPipe* outPipe,
               CPipe* errPipe, CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
               const std::vector<stringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(const wstringEx& userName, const wstringEx& unused1, const wstringEx& unused2, CPipe* outPipe,
               CPipe* errPipe, CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
               const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(const stringEx& userName, const stringEx& unused1, const stringEx& unused2,
               const stringEx& commandLine, const stringEx& workDir, const std::vector<stringEx>& environment,
               uint32_t level, bool suspended, bool detached);
    int Create(const wstringEx& userName, const wstringEx& unused1, const wstringEx& unused2,
               const wstringEx& commandLine, const wstringEx& workDir,
               const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(CPipe* outPipe, CPipe* inPipe, const stringEx& commandLine, const stringEx& workDir,
               const std::vector<stringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(CPipe* outPipe, CPipe* inPipe, const wstringEx& commandLine, const wstringEx& workDir,
               const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached);
    int Create(CPipe* outPipe, CPipe* errPipe, CPipe* inPipe, const stringEx& commandLine,
               const stringEx& workDir, const std::vector<stringEx>& environment, uint32_t level,
               bool suspended, bool detached);
    int Create(CPipe* outPipe, CPipe* errPipe, CPipe* inPipe, const wstringEx& commandLine,
               const wstringEx& workDir, const std::vector<wstringEx>& environment, uint32_t level,
               bool suspended, bool detached);
    int Create(const stringEx& commandLine, const stringEx& workDir, const std::vector<stringEx>& environment,
               uint32_t level, bool suspended, bool detached);
    int Create(const wstringEx& commandLine, const wstringEx& workDir,
               const std::vector<wstringEx>& environment, uint32_t level, bool suspended, bool detached);

    // Queries, read anew from /proc on every call. The vectors are appended to and never cleared;
    // each result counts what the call appended.
    //
    // The full path of the program file (procExp 17).
    stringEx GetBinFilePath();
    // Physical figures from sysconf, the others (and physical ones sysconf cannot tell) from
    // /proc/meminfo, in bytes; null pointers are skipped (procExp 21).
    static void GetSysMemStatus(uint64_t* totalPhys, uint64_t* availPhys, uint64_t* totalVirtual,
                                uint64_t* availVirtual);
    // Peak and current virtual size in bytes (procExp 19).
    void GetMemUsage(uint64_t& peak, uint64_t& current);
    // The file mapped at base, or around address (procExp 17 when there is none).
    stringEx GetModuleFilePathByBase(const void* base);
    stringEx GetModuleFilePathByAny(const void* address);
    // The distinct mapped files, in byte order (procExp 24).
    uint32_t EnumAllModules(std::vector<stringEx>& modules);
    // Mapped files whose whole path matches a wildcard pattern ('?' one character, '*' any run).
    uint32_t FindModules(std::vector<stringEx>& modules, const stringEx& pattern, bool noCase);
    // Mapped files in which a regular expression finds a match.
    uint32_t FindModules(std::vector<stringEx>& modules, const stringEx& pattern, bool convert, bool noCase);
    // The pids of /proc (procExp 23).
    static int32_t EnumAllProc(std::vector<int32_t>& pids);
    // Processes whose program (the first argument of the command line, as a full path) matches; a
    // process that cannot be read is left out.
    static uint32_t FindByName(std::vector<ProcessEntry>& found, const stringEx& pattern, bool noCase);
    static uint32_t FindByName(std::vector<ProcessEntry>& found, const stringEx& pattern, bool convert,
                               bool noCase);
    // Creation and exit time 0; kernel and user time in whole milliseconds: the calling process's
    // from times(), another process's from its stat file (procExp 26). Null pointers are skipped.
    void GetTimes(CTime* creation, CTime* exit, CTimeSpan* kernel, CTimeSpan* user);
    // The login name, else the name of the real user id (procExp 25).
    static stringEx GetCurrentUserName();
    // SIGTSTP and SIGCONT to the process (procExp 6 and 7).
    bool SuspendMainThread();
    bool ResumeMainThread();
    // Members that only test the handle.
    void SetDynamicBoost(bool boost);
    bool GetDynamicBoost();
    void ShrinkMemUsage();
    bool WaitForReady();
    bool WaitForReady(uint32_t ms);
    bool WaitForReady(uint32_t ms, bool alertable);

    int32_t GetPID() const;
    int32_t ToSysHandle() const;

private:
    friend class CExitTbl;
    // "CProcess::<member> - invalid object", procExp 1, unless the handle is valid.
    const PidCell& Require(const char* member) const;
    // Drops this copy; the last one frees the cell.
    void Release();
    // Takes a new cell (count 1) after a release.
    void Adopt(int32_t pid, int32_t entry);
    template <class S>
    int CreateFrom(const S& commandLine, const S& workDir, const std::vector<S>& environment, uint32_t level,
                   bool suspended, bool detached, const S& userName, CPipe* outPipe, CPipe* errPipe,
                   CPipe* inPipe);
    stringEx FindModuleOf(const void* address, bool byBase, const char* member);
    template <class Match> static uint32_t FindProcesses(std::vector<ProcessEntry>& found, Match matches);
    // True when the handle's child has ended and been recorded: its pid is not to be signalled again.
    bool EndRecorded() const noexcept;

    PidCell* m_cell = nullptr;
    std::atomic<int64_t>* m_count = nullptr;
};

// kill(pid, signal): true on success; false for signal 0 on a pid that does not exist; every other
// failure raises procExp with code.
bool PosixKill(int pid, int signal, int code);
// _exit(status).
[[noreturn]] void PosixExit(int status);

// The SIGCHLD handler: reaps the ended children of this library (all ended children when the action
// before it ignored SIGCHLD), records their values, then calls the action installed before it.
void OnChildTerminated(int signal, siginfo_t* info, void* context);
// Unblocks SIGCHLD in the calling thread and installs OnChildTerminated as the process's SIGCHLD
// action, keeping the action before it to chain to; installs once (later calls only unblock).
// procExp 34 when the system refuses.
void InstallChildHandler();

} // namespace Zorv
