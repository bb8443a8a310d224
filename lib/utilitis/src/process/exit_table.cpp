// The exit table of the children that this library started, and the SIGCHLD handler that reaps them.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "process/exit_table.h"

#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "process/process.h"

namespace Zorv {

namespace {

// The words and values are touched by the SIGCHLD handler, so they live in static storage that is
// never destroyed and are changed only atomically. A word: generation (bits 40-63), state (32-39),
// pid (0-31).
std::atomic<uint64_t> g_words[CExitTbl::kCapacity];
std::atomic<int32_t> g_values[CExitTbl::kCapacity];
std::atomic<int32_t> g_highWater{0};
std::atomic<int32_t> g_forks{0};
std::atomic<bool> g_foreignReaping{false};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler needs lock-free words");

// The action that was installed for SIGCHLD before the library's; written once before the library's
// is installed, read by the handler.
struct sigaction g_previous;
std::atomic<bool> g_installed{false};

constexpr uint64_t MakeWord(uint64_t gen, uint32_t state, pid_t pid) {
    return gen << 40 | uint64_t(state) << 32 | uint32_t(pid);
}
constexpr uint64_t GenOf(uint64_t w) {
    return w >> 40;
}
constexpr CExitTbl::State StateOfWord(uint64_t w) {
    return static_cast<CExitTbl::State>(w >> 32 & 0xff);
}
constexpr pid_t PidOf(uint64_t w) {
    return static_cast<pid_t>(uint32_t(w));
}

// The termination value: the exit status, or 128 + the number of the signal that ended the child,
// as a shell reports it.
int32_t ValueOfStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 255;
}

enum class ReapResult { NotEnded, Recorded, Busy, Failed };

// Claims and reaps the child of entry e (whose word was w) if the system reports it ended. Lock-free
// and async-signal-safe. Busy: another reaper holds or held the claim, or the word changed.
ReapResult TryReap(int32_t e, uint64_t w, bool block, int& err) noexcept {
    const pid_t pid = PidOf(w);
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    bool gone = false;
    if (rc == -1) {
        if (errno != ECHILD) {
            err = errno;
            return ReapResult::Failed;
        }
        // Reaped by code outside the library, or by another reaper of ours that is about to record
        // it: only the claim tells which.
        gone = true;
    } else if (info.si_pid == 0) {
        return ReapResult::NotEnded;
    }
    uint64_t expected = w;
    if (!g_words[e].compare_exchange_strong(expected, MakeWord(GenOf(w), CExitTbl::Reaping, pid)))
        return ReapResult::Busy;
    int32_t value = 255; // not known when someone else took the status
    if (!gone) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) value = ValueOfStatus(status);
    }
    g_values[e].store(value, std::memory_order_relaxed);
    g_words[e].store(MakeWord(GenOf(w), CExitTbl::Ended, pid), std::memory_order_release);
    return ReapResult::Recorded;
}

// The entry of a child of ours with that pid that is not yet recorded (running or being reaped).
int32_t FindUnrecorded(pid_t pid, uint64_t& word) noexcept {
    const int32_t high = g_highWater.load();
    for (int32_t e = 0; e < high; ++e) {
        const uint64_t w = g_words[e].load(std::memory_order_acquire);
        const CExitTbl::State s = StateOfWord(w);
        if ((s == CExitTbl::Running || s == CExitTbl::Reaping) && PidOf(w) == pid) {
            word = w;
            return e;
        }
    }
    return -1;
}

// Reaps ended children that the library did not start, for an application that asked the system to
// reap its children. Stops at a child of ours that somebody else is reaping, and while a creation
// may not have made its child's entry yet (that child must not be reaped behind its entry).
void ReapForeign() noexcept {
    for (int guard = 0; guard < 65536; ++guard) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        // Read after the child was seen: a creation that forked it has made its entry by now, or
        // is still counted.
        if (g_forks.load() != 0) return;
        uint64_t w = 0;
        const int32_t e = FindUnrecorded(info.si_pid, w);
        if (e >= 0) {
            int err = 0;
            if (StateOfWord(w) != CExitTbl::Running || TryReap(e, w, false, err) != ReapResult::Recorded)
                return;
            continue;
        }
        ::waitpid(info.si_pid, nullptr, WNOHANG);
    }
}

void FreeEntry(int32_t e) {
    const uint64_t w = g_words[e].load();
    g_words[e].store(MakeWord(GenOf(w) + 1, CExitTbl::Free, 0), std::memory_order_release);
}

[[noreturn]] void RaiseWait(pid_t pid, int err) {
    static const ErrnoPhrase phrases[] = {{EINVAL, "invalid option(s)"}};
    ErrMsg("PosixWait - failed waiting the specified process")
        .Add("process id", pid)
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<procExp>(30);
}

} // namespace

CExitTbl& GetExitTbl() {
    // Never destroyed: handles released by exit handlers, and a late SIGCHLD, still find it.
    static CExitTbl* table = new CExitTbl;
    return *table;
}

int32_t CExitTbl::AddChild(pid_t pid) {
    CFastLockGuard guard(m_lock);
    int32_t high = g_highWater.load();
    int32_t e = 0;
    while (e < high && StateOfWord(g_words[e].load()) != Free)
        ++e;
    if (e == high) {
        if (high == kCapacity) return -1;
        g_highWater.store(++high);
    }
    m_refs[e] = 1;
    g_values[e].store(-1, std::memory_order_relaxed);
    const uint64_t old = g_words[e].load();
    g_words[e].store(MakeWord(GenOf(old), Running, pid), std::memory_order_release);
    return e;
}

int32_t CExitTbl::RefRunning(pid_t pid) {
    CFastLockGuard guard(m_lock);
    uint64_t w = 0;
    const int32_t e = FindUnrecorded(pid, w);
    if (e < 0 || StateOfWord(w) != Running) return -1;
    ++m_refs[e];
    return e;
}

void CExitTbl::DropRef(int32_t e) {
    CFastLockGuard guard(m_lock);
    if (--m_refs[e] == 0 && StateOfWord(g_words[e].load()) == Ended) FreeEntry(e);
}

void CExitTbl::Purge() {
    CFastLockGuard guard(m_lock);
    const int32_t high = g_highWater.load();
    for (int32_t e = 0; e < high; ++e)
        if (m_refs[e] == 0 && StateOfWord(g_words[e].load()) == Ended) FreeEntry(e);
}

void CExitTbl::ReapEnded() noexcept {
    const int32_t high = g_highWater.load();
    for (int32_t e = 0; e < high; ++e) {
        const uint64_t w = g_words[e].load(std::memory_order_acquire);
        int err = 0;
        if (StateOfWord(w) == Running) TryReap(e, w, false, err);
    }
    if (g_foreignReaping.load()) ReapForeign();
}

bool CExitTbl::ReapEntry(int32_t e, bool block) {
    for (;;) {
        const uint64_t w = g_words[e].load(std::memory_order_acquire);
        switch (StateOfWord(w)) {
        case Free:
        case Ended:
            return true;
        case Reaping:
            // The claimer has a child that has ended in hand and records it at once.
            sched_yield();
            continue;
        case Running:
            break;
        }
        int err = 0;
        switch (TryReap(e, w, block, err)) {
        case ReapResult::Recorded:
            return true;
        case ReapResult::NotEnded:
            return false;
        case ReapResult::Busy:
            continue;
        case ReapResult::Failed:
            if (err == EINTR) continue; // the SIGCHLD handler may have reaped it meanwhile
            RaiseWait(PidOf(w), err);
        }
    }
}

CExitTbl::State CExitTbl::StateOf(int32_t e) noexcept {
    return StateOfWord(g_words[e].load(std::memory_order_acquire));
}

int32_t CExitTbl::ValueOf(int32_t e) noexcept {
    return g_values[e].load(std::memory_order_relaxed);
}

void CExitTbl::BeginFork() noexcept {
    g_forks.fetch_add(1);
}

void CExitTbl::EndFork() noexcept {
    g_forks.fetch_sub(1);
}

void CExitTbl::SetForeignReaping(bool on) noexcept {
    g_foreignReaping.store(on);
}

void OnChildTerminated(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    CExitTbl::ReapEnded();
    // Whoever had SIGCHLD before still hears of it.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
               g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(signal);
    }
    errno = savedErrno;
}

void InstallChildHandler() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    CFastLockGuard guard(GetExitTbl().Lock());
    if (g_installed.load()) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnChildTerminated;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NOCLDSTOP;
    struct sigaction previous;
    std::memset(&previous, 0, sizeof previous);
    // The previous action is read first, so that the handler can chain to it from its first call.
    if (::sigaction(SIGCHLD, nullptr, &previous) == 0) {
        g_previous = previous;
        const bool ignored = (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) ||
                             (previous.sa_flags & SA_NOCLDWAIT) != 0;
        // The application wanted no zombies: the handler reaps its children, as the system did.
        CExitTbl::SetForeignReaping(ignored);
        if (::sigaction(SIGCHLD, &action, nullptr) == 0) {
            g_installed.store(true);
            return;
        }
    }
    const int err = errno;
    static const ErrnoPhrase phrases[] = {{EINVAL, "unsupport signal number"}};
    ErrMsg("CExitTbl::CExitTbl - failed setup the child terminate handler")
        .AddSysError(err, PhraseFor(err, phrases))
        .Throw<procExp>(34);
}

} // namespace Zorv
