// The process handle: sharing and release, waiting, exit codes and signals.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "process/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "file/wholefile.h"
#include "misc/program_path.h"
#include "misc/system_calls.h"
#include "process/exit_table.h"
#include "process/process_detail.h"
#include "thread/sleep.h"
#include "time/clock.h"

namespace Zorv {

namespace {

// Shared by a kill that the system refused and by SignalHandle, which reports ESRCH for an ended
// child without making the call.
const ErrnoPhrase kKillPhrases[] = {
    {ESRCH, "no process or process group can be found corresponding to the specified pid"},
    {EINVAL, "unsupported signal number"},
    {EPERM, "permission denied"},
};

// err is passed in rather than read from errno, because SignalHandle reports an ESRCH that no
// system call produced.
[[noreturn]] void RaiseKill(int pid, int signal, int err, int code) {
    ErrMsg("PosixKill - failed send signal")
        .Add("process id", pid)
        .Add("signal no", signal)
        .AddSysError(err, PhraseFor(err, kKillPhrases))
        .Throw<procExp>(code);
}

// A process that this library did not start is never reaped here: it has ended when it no longer
// exists or is a zombie waiting for its parent.
bool ForeignEnded(int pid) {
    // Signal 0 delivers nothing and only tests the pid. EPERM still proves that the process
    // exists, so ESRCH alone counts as ended here.
    if (::kill(pid, 0) == -1 && errno == ESRCH) return true;
    try {
        stringEx path("/proc/");
        path.AppendInt(pid).Append("/stat");
        stringEx stat;
        ReadWholeFile(stat, path);
        // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
        const uint64_t close = stat.RFindChar(')');
        // For "42 (a) b) Z 1" the last ')' is at index 8 and the state at 10, while the first ')'
        // would give 'b'. Text too short to hold a state counts as not ended, so a waiter polls
        // again.
        if (close == npos || close + 2 >= stat.Length()) return false;
        const char state = stat[close + 2];
        return state == 'Z' || state == 'X';
    } catch (const zrExp&) {
        // The directory went away between the two looks.
        return ::kill(pid, 0) == -1 && errno == ESRCH;
    }
}

} // namespace

bool PosixKill(int pid, int signal, int code) {
    if (::kill(pid, signal) == 0) return true;
    const int err = errno;
    // With signal 0 a missing process is an answer, not an error. With a real signal the same
    // ESRCH is raised, since nothing was delivered.
    if (err == ESRCH && signal == 0) return false;
    RaiseKill(pid, signal, err, code);
}

// _exit ends the process at once: no atexit handlers or static destructors run and stdio buffers
// are not flushed.
void PosixExit(int status) {
    ::_exit(status);
}

CProcess::CProcess(CurrentProcessTag) {
    Adopt(static_cast<int32_t>(::getpid()), -1);
}

CProcess CProcess::Current() {
    return CProcess(CurrentProcessTag{});
}

// Both copies share one cell, and with it the single entry reference that the cell holds. An
// invalid handle has no count, so its copy is just another invalid handle.
CProcess::CProcess(const CProcess& other) noexcept : m_cell(other.m_cell), m_count(other.m_count) {
    if (m_count) m_count->fetch_add(1);
}

CProcess& CProcess::operator=(const CProcess& other) {
    // Equal cells mean that both handles already share one count, or that both are invalid, so
    // there is nothing to exchange.
    if (this == &other || m_cell == other.m_cell) return *this;
    if (other.m_count) other.m_count->fetch_add(1);
    PidCell* cell = other.m_cell;
    std::atomic<int64_t>* count = other.m_count;
    Release();
    m_cell = cell;
    m_count = count;
    return *this;
}

// Releasing the last copy can raise procExp 4. Without noexcept(false) a destructor is implicitly
// noexcept and that exception would terminate the program.
CProcess::~CProcess() noexcept(false) {
    Release();
}

void CProcess::Release() {
    PidCell* cell = m_cell;
    std::atomic<int64_t>* count = m_count;
    // The members are cleared before anything can throw, so the handle is already invalid if
    // __CloseProcess raises.
    m_cell = nullptr;
    m_count = nullptr;
    // fetch_sub returns the count before the subtraction, so exactly one copy sees 1 and frees the
    // cell, even when copies are released in several threads.
    if (count && count->fetch_sub(1) == 1) {
        delete count;
        __CloseProcess(cell);
    }
}

// The old members are overwritten without being released, so the handle must be empty on entry. If
// the count cannot be allocated the new cell is freed and the handle stays invalid.
void CProcess::Adopt(int32_t pid, int32_t entry) {
    auto* cell = new PidCell{pid, entry};
    try {
        m_count = new std::atomic<int64_t>(1);
    } catch (...) {
        delete cell;
        throw;
    }
    m_cell = cell;
}

void CProcess::__CloseProcess(PidCell* cell) {
    if (!cell) return;
    // The cell is copied and freed first, so its memory is returned even when dropping the
    // reference throws. The copy still supplies the entry and the pid for the message.
    const PidCell copy = *cell;
    delete cell;
    if (copy.entry < 0) return;
    try {
        GetExitTbl().DropRef(copy.entry);
    } catch (const zrExp&) {
        // The exception caught here no longer counts as uncaught, so a positive number means that
        // another one is unwinding the stack. Throwing a second one out of a destructor would then
        // terminate the program.
        if (std::uncaught_exceptions() > 0) return;
        const int err = errno;
        ErrMsg("CProcess::__CloseProcess - error close process")
            .Add("pid", copy.pid)
            .Add("system error no", static_cast<unsigned>(err))
            .Add("system error desc", GetSysErrorDesc(err))
            .Throw<procExp>(4);
    }
}

const CProcess::PidCell& CProcess::Require(const char* member) const {
    if (!m_cell) {
        stringEx text("CProcess::");
        text.Append(member).Append(" - invalid object");
        throw procExp(text, 1);
    }
    return *m_cell;
}

bool CProcess::EndRecorded() const noexcept {
    if (!m_cell || m_cell->entry < 0) return false;
    const CExitTbl::State s = CExitTbl::StateOf(m_cell->entry);
    // Reaping counts as ended too: a claim is made only on a child that has ended, and its pid can
    // be reused as soon as the claimer's waitpid returns.
    return s == CExitTbl::Reaping || s == CExitTbl::Ended;
}

// The pid is neither checked nor looked up in the exit table. Even for a child of this library,
// waits on this handle therefore watch the pid, and GetExitCode raises procExp 15.
void CProcess::Attach(int pid) {
    Release();
    Adopt(pid, -1);
}

void CProcess::Open(int pid) {
    ThrowOnly<procExp>([&] {
        Release();
        bool exists = false;
        try {
            // A refused signal raises, which is swallowed below, so a process that exists but may
            // not be signalled is reported like a missing one.
            exists = PosixKill(pid, 0, 0);
        } catch (const zrExp&) {
        }
        if (!exists) {
            const int err = errno;
            ErrMsg("CProcess::Open - failed opening process")
                .Add("process id", pid)
                .Add("system error", err)
                .Add("error desc", "the specified process dose not exist")
                .Throw<procExp>(3);
        }
        auto* cell = new PidCell{pid, -1};
        auto* count = new std::atomic<int64_t>(1);
        // A child of ours that has ended keeps its entry to itself: the pid may be another process now.
        cell->entry = GetExitTbl().RefRunning(pid);
        // Set only after the table lookup, so an exception before this point leaves the handle
        // invalid.
        m_cell = cell;
        m_count = count;
    });
}

bool CProcess::TryWait() {
    return ThrowOnly<procExp>([&] {
        const PidCell& cell = Require("TryWait");
        if (cell.entry >= 0) return CExitTbl::ReapEntry(cell.entry, false);
        return ForeignEnded(cell.pid);
    });
}

bool CProcess::Wait() {
    return ThrowOnly<procExp>([&] {
        const PidCell& cell = Require("Wait");
        // A child of ours blocks in the kernel until it ends. For other processes there is no such
        // wait, hence the polling below.
        if (cell.entry >= 0) return CExitTbl::ReapEntry(cell.entry, true);
        while (!ForeignEnded(cell.pid))
            SleepMilliseconds(10);
        return true;
    });
}

bool CProcess::Wait(uint32_t ms) {
    return ThrowOnly<procExp>([&] {
        Require("Wait");
        const int64_t start = GetTickCountMs();
        for (;;) {
            // The process is tested before the clock, so even ms = 0 makes one test. With ms = 25
            // the tests come at about 0, 10 and 20 ms, and the call returns false at about 30.
            if (TryWait()) return true;
            SleepMilliseconds(10);
            if (GetTickCountMs() - start >= static_cast<int64_t>(ms)) return false;
        }
    });
}

int CProcess::GetExitCode() {
    return ThrowOnly<procExp>([&] {
        const PidCell& cell = Require("GetExitCode");
        // This neither waits nor reaps: a child that has ended but is not yet recorded is refused
        // as well, so call it after a wait has returned true. A child killed by SIGKILL (9) gives
        // 128 + 9 = 137.
        if (cell.entry < 0 || CExitTbl::StateOf(cell.entry) != CExitTbl::Ended)
            ErrMsg("CProcess::GetExitCode - failed getting process' exit code")
                .Add("error desc", "the specified process' dose not exists in the exit code table")
                .Throw<procExp>(15);
        return static_cast<int>(CExitTbl::ValueOf(cell.entry));
    });
}

bool CProcess::IsAlive(int pid) {
    try {
        // A zombie still accepts signal 0 and so reads as alive, while a process that may not be
        // signalled reads as not alive.
        return PosixKill(pid, 0, 0);
    } catch (const zrExp&) {
        return false;
    }
}

namespace detail::process {

// For an ended child this answers as kill would for a missing pid, without touching the pid: false
// for signal 0, otherwise a raised ESRCH with the caller's code.
bool SignalHandle(int pid, bool ended, int signal, int code) {
    if (ended) {
        if (signal == 0) return false;
        RaiseKill(pid, signal, ESRCH, code);
    }
    return PosixKill(pid, signal, code);
}

} // namespace detail::process

using detail::process::SignalHandle;

// True means that the signal was accepted, not that the process has ended; a wait tells that. Once
// the end is recorded the call raises procExp 8.
bool CProcess::Terminate() {
    return ThrowOnly<procExp>(
        [&] { return SignalHandle(Require("Terminate").pid, EndRecorded(), SIGKILL, 8); });
}

bool CProcess::SendSignal(int signal) {
    return ThrowOnly<procExp>(
        [&] { return SignalHandle(Require("SendSignal").pid, EndRecorded(), signal, 31); });
}

void CProcess::QueueSignal(int signal, uint64_t value) {
    ThrowOnly<procExp>([&] {
        const int pid = Require("QueueSignal").pid;
        // This initial value stands when the end is already recorded and sigqueue is skipped.
        // Unlike SendSignal, signal 0 then raises too.
        int err = ESRCH;
        if (!EndRecorded()) {
            union sigval data;
            // The value travels in the pointer member, which on a 64-bit platform carries all 64
            // bits; the int member would keep only 32.
            data.sival_ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            if (::sigqueue(pid, signal, data) == 0) return;
            err = errno;
        }
        static const ErrnoPhrase phrases[] = {
            {ESRCH, "invalid process id"},
            {EPERM, "permission denied"},
            {EAGAIN, "signal queue overflow"},
            {EINVAL, "invalid signal"},
        };
        ErrMsg("CProcess::QueueSignal - failed queue signal to process")
            .Add("target pid", pid)
            .AddSysError(err, PhraseFor(err, phrases))
            .Throw<procExp>(31);
    });
}

stringEx CProcess::GetCurrentCmdLine() {
    stringEx text;
    GetProcessCmdLine(text);
    return text;
}

// The pid stays readable after the process has ended, when it may already name another process.
int32_t CProcess::GetPID() const {
    return ThrowOnly<procExp>([&] { return Require("GetPID").pid; });
}

int32_t CProcess::ToSysHandle() const {
    return ThrowOnly<procExp>([&] { return Require("ToSysHandle").pid; });
}

} // namespace Zorv
