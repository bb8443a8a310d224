// The global log, its lock, suspend and resume, the global record functions, the exit and fork
// handling and the fatal-signal path.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "log/global_log.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "log/logging_thread.h"
#include "log/signal_line.h"

namespace Zorv {

namespace {

// How long a Fatal record waits for a logging thread before it takes the signal path.
constexpr uint32_t kFatalDrainMs = 5000;
// How long the exit handler waits for the global log lock.
constexpr uint32_t kExitLockMs = 5000;

struct GlobalLogState {
    CLogHandle log;
    int32_t saved = 0;
    FAST_PCLOCK lock;
    int32_t suspendDepth = 0;
    bool closed = false; // set at exit: later records are dropped
};

// Never destroyed: records may still arrive from other static destructors and threads after the exit
// handler has run, and the lock must stay usable for them.
union StateStorage {
    constexpr StateStorage() : state() {}
    ~StateStorage() {}
    GlobalLogState state;
};
constinit StateStorage g_storage;

// The global log as the signal path sees it: published lock-free, cleared before the log may go.
constinit std::atomic<CLog*> g_signalLog{nullptr};
static_assert(std::atomic<CLog*>::is_always_lock_free, "read inside signal handlers");

constinit std::atomic<uint64_t> g_forkGeneration{0};

GlobalLogState& State() noexcept {
    return g_storage.state;
}

// The global log, or null when none is set, the process is exiting, or the level cannot pass.
CLog* Target(int level) {
    GlobalLogState& state = State();
    if (state.closed || !state.log.IsValid()) return nullptr;
    CLog* log = state.log.Get();
    return log->WouldWrite(level) ? log : nullptr;
}

void ReleaseGlobalLog() noexcept {
    try {
        GlobalLogState& state = State();
        CFastLockGuard guard(state.lock, kExitLockMs);
        if (!guard.Held()) return;
        state.closed = true;
        g_signalLog.store(nullptr);
        CLogHandle log = std::move(state.log);
        if (log.IsValid()) {
            try {
                log->Flush();
            } catch (...) {
            }
        }
        log.Release();
    } catch (...) {
    }
}

// The log whose output lock the prepare handler took (its logging thread is then between two records,
// so no logger is caught half-way by the fork).
CLog* g_forkOutputLog = nullptr;

void ForkPrepare() noexcept {
    try {
        State().lock.Lock();
        if (State().log.IsValid()) {
            State().log->LockOutput();
            g_forkOutputLog = State().log.Get();
        }
    } catch (...) {
    }
}

void ReleaseForkOutput() noexcept {
    try {
        if (g_forkOutputLog != nullptr) g_forkOutputLog->UnlockOutput();
    } catch (...) {
    }
    g_forkOutputLog = nullptr;
}

void ForkParent() noexcept {
    ReleaseForkOutput();
    try {
        State().lock.Unlock();
    } catch (...) {
    }
}

void ForkChild() noexcept {
    g_forkGeneration.fetch_add(1);
    ReleaseForkOutput();
    FAST_PCLOCK& lock = State().lock;
    try {
        // Held once by this thread (the prepare handler): a fresh lock drops waiters of the parent's
        // threads, which do not exist here. A deeper hold is the forking thread's own and is kept.
        if (lock.RecursionCount() == 1) {
            new (&lock) FAST_PCLOCK();
        } else {
            lock.Unlock();
        }
    } catch (...) {
    }
}

struct ModuleSetup {
    ModuleSetup() noexcept {
        std::atexit(ReleaseGlobalLog);
        pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    }
};
[[maybe_unused]] ModuleSetup g_moduleSetup;

// The Fatal record: write it, then make sure it is out before the caller goes on (usually to end the
// process). Runs with the global log lock held.
void WriteFatal(CLog& log, const stringEx& module, const stringEx& message) {
    log.Write(LogLevelFatal, module, message);
    if (!log.FlushWithin(kFatalDrainMs))
        log.WriteFatalFromSignal(std::string_view(module.CStr(), module.Length()),
                                 std::string_view(message.CStr(), message.Length()));
}

// On the global log's own logging thread a writer may hold the global log lock while it waits for this
// very thread: the Fatal line takes the signal path without any lock.
bool FatalOnLoggingThread(std::string_view module, std::string_view message) noexcept {
    CLog* log = g_signalLog.load();
    if (log == nullptr || !log->OnLoggingThread()) return false;
    log->WriteFatalFromSignal(module, message);
    return true;
}

void PrintfAt(int level, const char* module, const char* format, va_list args) {
    CFastLockGuard guard(State().lock);
    CLog* log = Target(level);
    if (log == nullptr) return;
    const stringEx message = log->FormatMessage(format, args);
    const stringEx name(module);
    if (level == LogLevelFatal) {
        WriteFatal(*log, name, message);
        return;
    }
    log->Write(static_cast<uint32_t>(level), name, message);
}

} // namespace

namespace detail::log {
uint64_t ForkGeneration() noexcept {
    return g_forkGeneration.load();
}
} // namespace detail::log

CLogHandle GetGlobalLog() {
    CFastLockGuard guard(State().lock);
    return State().log;
}

void SetGlobalLog(const CLogHandle& log) {
    GlobalLogState& state = State();
    std::exception_ptr failure;
    {
        CFastLockGuard guard(state.lock);
        if (state.log.SameAs(log)) return;
        // A suspension belongs to the log it was made on: that log gets its threshold back.
        if (state.suspendDepth > 0 && state.log.IsValid()) state.log->ExchangeThreshold(state.saved);
        state.suspendDepth = 0;
        g_signalLog.store(nullptr);
        try {
            state.log.Release();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            state.log = log;
            if (log.IsValid()) {
                detail::log::RefreshSignalZone();
                g_signalLog.store(log.Get());
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void LogFlush() {
    // On the global log's own logging thread the flush would wait for itself (and a writer waiting for
    // this thread may hold the global log lock): its Fatal lines took the signal path already.
    if (CLog* log = g_signalLog.load(); log != nullptr && log->OnLoggingThread()) return;
    CFastLockGuard guard(State().lock);
    if (State().closed || !State().log.IsValid()) return;
    State().log->Flush();
}

void LogSuspend() {
    GlobalLogState& state = State();
    CFastLockGuard guard(state.lock);
    if (!state.log.IsValid()) return;
    if (state.suspendDepth++ == 0) state.saved = state.log->ExchangeThreshold(LogDisabled);
}

void LogResume() {
    GlobalLogState& state = State();
    CFastLockGuard guard(state.lock);
    if (!state.log.IsValid() || state.suspendDepth == 0) return;
    if (--state.suspendDepth == 0) state.log->ExchangeThreshold(state.saved);
}

bool LogDebugEnabled() {
    CFastLockGuard guard(State().lock);
    return !State().closed && State().log.IsValid() && State().log->GetThreshold() <= LogLevelDebug;
}

void LogPrintfV(int level, const char* module, const char* format, va_list args) {
    PrintfAt(level, module, format, args);
}

void LogPrintf(int level, const char* module, const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        PrintfAt(level, module, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void LogFatalV(const char* module, const char* format, va_list args) {
    if (g_signalLog.load() == nullptr) return;
    if (g_signalLog.load()->OnLoggingThread()) {
        char text[1024];
        va_list copy;
        va_copy(copy, args);
        const int count = std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        std::size_t length = count > 0 ? static_cast<std::size_t>(count) : 0;
        if (length >= sizeof text) length = sizeof text - 1;
        if (FatalOnLoggingThread(module, std::string_view(text, length))) return;
    }
    PrintfAt(LogLevelFatal, module, format, args);
}

#define ZORV_GLOBAL_PRINTF(Name, Body)                                                                       \
    void Name(const char* module, const char* format, ...) {                                                 \
        if (g_signalLog.load() == nullptr) return; /* no log: not even the lock */                           \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        try {                                                                                                \
            Body;                                                                                            \
        } catch (...) {                                                                                      \
            va_end(args);                                                                                    \
            throw;                                                                                           \
        }                                                                                                    \
        va_end(args);                                                                                        \
    }
ZORV_GLOBAL_PRINTF(LogDebug, PrintfAt(LogLevelDebug, module, format, args))
ZORV_GLOBAL_PRINTF(LogInfo, PrintfAt(LogLevelInfo, module, format, args))
ZORV_GLOBAL_PRINTF(LogWarning, PrintfAt(LogLevelWarning, module, format, args))
ZORV_GLOBAL_PRINTF(LogError, PrintfAt(LogLevelError, module, format, args))
ZORV_GLOBAL_PRINTF(LogNote, PrintfAt(LogLevelNote, module, format, args))
ZORV_GLOBAL_PRINTF(LogFatal, LogFatalV(module, format, args))
#undef ZORV_GLOBAL_PRINTF

void LogWriteStr(int level, const stringEx& module, const stringEx& message) {
    if (level == LogLevelFatal) {
        LogFatalStr(module, message);
        return;
    }
    CFastLockGuard guard(State().lock);
    if (CLog* log = Target(level)) log->Write(static_cast<uint32_t>(level), module, message);
}

void LogDebugStr(const stringEx& module, const stringEx& message) {
    LogWriteStr(LogLevelDebug, module, message);
}
void LogInfoStr(const stringEx& module, const stringEx& message) {
    LogWriteStr(LogLevelInfo, module, message);
}
void LogWarningStr(const stringEx& module, const stringEx& message) {
    LogWriteStr(LogLevelWarning, module, message);
}
void LogErrorStr(const stringEx& module, const stringEx& message) {
    LogWriteStr(LogLevelError, module, message);
}
void LogNoteStr(const stringEx& module, const stringEx& message) {
    LogWriteStr(LogLevelNote, module, message);
}

void LogFatalStr(const stringEx& module, const stringEx& message) {
    if (g_signalLog.load() == nullptr) return;
    if (FatalOnLoggingThread(std::string_view(module.CStr(), module.Length()),
                             std::string_view(message.CStr(), message.Length())))
        return;
    CFastLockGuard guard(State().lock);
    if (CLog* log = Target(LogLevelFatal)) WriteFatal(*log, module, message);
}

bool HasGlobalLog() noexcept {
    return g_signalLog.load() != nullptr;
}

void LogFatalFromSignal(std::string_view module, std::string_view message) noexcept {
    if (CLog* log = g_signalLog.load()) log->WriteFatalFromSignal(module, message);
}

} // namespace Zorv
