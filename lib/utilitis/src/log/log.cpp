// CLog: the logger stack, synchronous and threaded writing, flushing and the member record functions.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "log/log.h"

#include <unistd.h>

#include <exception>
#include <new>

#include "log/logging_thread.h"
#include "log/signal_line.h"
#include "sync/deadline.h"
#include "time/clock.h"

namespace Zorv {

namespace {

// Holds the thread's output lock (when there is a thread) for a change of the stack or the filter.
class OutputHold {
public:
    // Keeps the address of the lock rather than the thread, so the destructor unlocks exactly what
    // was locked here. The thread object must outlive this hold; ChangeOutput ensures that by
    // holding the log's own lock, which EnableThread needs before it can end the thread.
    explicit OutputHold(IMPL::CLoggingThread* thread) : m_lock(thread ? &thread->OutputLock() : nullptr) {
        if (m_lock) m_lock->Lock();
    }
    ~OutputHold() noexcept(false) {
        if (m_lock) m_lock->Unlock();
    }
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;

private:
    FAST_PCLOCK* m_lock;
};

} // namespace

// The slots start at -1 because WriteFatalFromSignal skips only negative values; a slot left at 0
// would send the fatal line to descriptor 0.
CLog::CLog(int32_t threshold, uint32_t maxMessageLength)
    : m_maxMessageLength(maxMessageLength), m_threshold(threshold) {
    for (std::atomic<int>& fd : m_signalFds)
        fd.store(-1);
}

// The order matters: the thread is ended first so its queue is written while the loggers still
// exist, then the loggers are flushed, then the signal slots are cleared before a release can
// close a file behind them. A flush failure is kept and raised only after the lock scope has
// ended, and only when no other exception is unwinding, since a second one would terminate the
// process.
CLog::~CLog() noexcept(false) {
    std::exception_ptr failure;
    {
        CFastLockGuard guard(m_lock);
        // The capacity is ignored when switching off; EnableThread looks at it only to create a
        // thread.
        EnableThread(false, 0x7FFFFFFF);
        try {
            Flush();
        } catch (...) {
            failure = std::current_exception();
        }
        for (std::atomic<int>& fd : m_signalFds)
            fd.store(-1);
        for (ILoggerHandle& logger : m_loggers) {
            try {
                logger.Release();
            } catch (...) {
            }
        }
    }
    if (failure && std::uncaught_exceptions() == 0) std::rethrow_exception(failure);
}

// The filter decides once for the whole stack, so a refusal drops the record for every logger.
// Accept stands outside the try block, so its exception leaves this function, while a failing
// logger does not keep the record from those above it.
void CLog::Deliver(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message) {
    if (m_filter.IsValid() && !m_filter->Accept(time, level, module, message)) return;
    for (ILoggerHandle& logger : m_loggers) {
        // SetLoggers takes handles unchecked, so the stack can hold empty ones, which are passed
        // over here.
        if (!logger.IsValid()) continue;
        try {
            logger->Write(time, level, module, message);
        } catch (...) {
        }
    }
}

void CLog::FlushLoggers() {
    for (ILoggerHandle& logger : m_loggers) {
        if (!logger.IsValid()) continue;
        try {
            logger->Flush();
        } catch (...) {
        }
    }
}

// Called with m_lock held. A null result means the caller must do the writing itself; m_thread may
// still be set in that case, in a forked child, so callers use the returned pointer and not the
// field.
IMPL::CLoggingThread* CLog::LiveThread() {
    if (m_thread == nullptr) return nullptr;
    // In a forked child the thread is not there: write synchronously, and leave the object alone (its
    // locks and semaphores may be in any state).
    if (m_thread->ForkGeneration() != detail::log::ForkGeneration()) return nullptr;
    if (m_thread->Failed()) StopThread();
    return m_thread;
}

void CLog::Write(uint32_t level, const stringEx& module, const stringEx& message) {
    CFastLockGuard guard(m_lock);
    // Stamped under m_lock, so records enter the queue in the order of their stamps. The same
    // stamp is used if the push fails and the record is delivered below.
    const CTime now = GetSysTime();
    if (IMPL::CLoggingThread* thread = LiveThread()) {
        IMPL::LOG_RECORD record;
        record.time = now;
        record.level = level;
        // Borrowed text may be gone before the thread writes it; shared text stays shared.
        record.module = module;
        record.module.Unshare();
        record.message = message;
        record.message.Unshare();
        if (thread->Push(record)) return;
        // The thread failed while this writer waited: it is taken out and the record written here.
        StopThread();
    }
    Deliver(now, level, module, message);
}

// m_lock stays held during the wait, so other writers cannot add records and the wait covers a
// fixed set. When the wait fails by exception the loggers are flushed all the same.
void CLog::Flush() {
    CFastLockGuard guard(m_lock);
    if (IMPL::CLoggingThread* thread = LiveThread()) {
        try {
            thread->WaitHanded(WaitForever);
        } catch (...) {
        }
    }
    FlushLoggers();
}

// Unlike Flush, an exception from the wait counts as not handed over and returns false. The limit
// covers only the wait for the thread, not the time to take m_lock or to flush the loggers.
bool CLog::FlushWithin(uint32_t ms) {
    CFastLockGuard guard(m_lock);
    if (IMPL::CLoggingThread* thread = LiveThread()) {
        try {
            if (!thread->WaitHanded(ms)) return false;
        } catch (...) {
            return false;
        }
    }
    FlushLoggers();
    return true;
}

// Takes no lock: a flushing caller can hold m_lock while it waits for the logging thread, and that
// thread would block forever here if it needed m_lock.
bool CLog::OnLoggingThread() const noexcept {
    IMPL::CLoggingThread* thread = m_thread;
    return thread != nullptr && thread->IsCurrentThread();
}

// The output lock is taken after m_lock and released before it. Without a live thread m_lock alone
// is enough, because Deliver then runs under it. An exception thrown by change leaves at once and
// skips the publishing, so a change must throw before it alters anything.
template <class Change> void CLog::ChangeOutput(Change change) {
    std::exception_ptr failure;
    {
        CFastLockGuard guard(m_lock);
        OutputHold output(LiveThread());
        change(failure);
        // Done under the same locks as the change, so the slots always follow the stack of the
        // latest completed change.
        PublishSignalDescriptors();
    }
    if (failure) std::rethrow_exception(failure);
}

// Duplicates are accepted: a logger pushed twice gets each record twice.
void CLog::PushLogger(const ILoggerHandle& logger) {
    if (!logger.IsValid()) throw logExp(stringEx::WrapLiteral("CLog::PushLogger - invalid logger handle"), 5);
    ChangeOutput([&](std::exception_ptr&) { m_loggers.push_back(logger); });
}

ILoggerHandle CLog::PopLogger() {
    ILoggerHandle top;
    ChangeOutput([&](std::exception_ptr&) {
        // Thrown before the stack is touched; both holds are released as the exception passes
        // through ChangeOutput.
        if (m_loggers.empty()) throw logExp(stringEx::WrapLiteral("CLog::PopLogger - nothing to pop"), 1);
        top = std::move(m_loggers.back());
        m_loggers.pop_back();
    });
    return top;
}

// One call removes one entry: with the stack A, B, A, removing A leaves B, A, and a second call
// leaves B.
bool CLog::RemoveLogger(const ILoggerHandle& logger) {
    ILoggerHandle removed;
    bool found = false;
    ChangeOutput([&](std::exception_ptr&) {
        for (auto it = m_loggers.begin(); it != m_loggers.end(); ++it) {
            if (!it->SameAs(logger)) continue;
            removed = std::move(*it);
            m_loggers.erase(it);
            found = true;
            return;
        }
    });
    // The reference goes here, outside the locks; a failure of the logger's destruction reaches the caller.
    removed.Release();
    return found;
}

bool CLog::ContainsLogger(const ILoggerHandle& logger) {
    CFastLockGuard guard(m_lock);
    for (const ILoggerHandle& entry : m_loggers)
        if (entry.SameAs(logger)) return true;
    return false;
}

void CLog::SetLoggers(const std::vector<ILoggerHandle>& loggers) {
    std::vector<ILoggerHandle> old;
    ChangeOutput([&](std::exception_ptr&) {
        // Copied first, so an allocation failure leaves the present stack in place; the two swaps
        // that follow do not allocate.
        std::vector<ILoggerHandle> copy(loggers);
        old.swap(m_loggers);
        m_loggers.swap(copy);
    });
    // The old loggers are released outside the locks, since a last reference runs the logger's
    // destructor. Each one is released even if an earlier one failed, and the first failure is
    // raised at the end.
    std::exception_ptr failure;
    for (ILoggerHandle& logger : old) {
        try {
            logger.Release();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void CLog::GetLoggers(std::vector<ILoggerHandle>& out) {
    std::vector<ILoggerHandle> copy;
    {
        CFastLockGuard guard(m_lock);
        copy = m_loggers;
    }
    out.swap(copy);
    // copy now holds the array's old content; releasing it may destroy loggers, outside the lock.
}

uint32_t CLog::GetLoggerCount() {
    CFastLockGuard guard(m_lock);
    return static_cast<uint32_t>(m_loggers.size());
}

bool CLog::HasLoggers() {
    CFastLockGuard guard(m_lock);
    return !m_loggers.empty();
}

// The old filter is moved out and released after the locks are gone, so its destruction never runs
// under them.
void CLog::SetFilter(const ILogFilterHandle& filter) {
    ILogFilterHandle old;
    ChangeOutput([&](std::exception_ptr&) {
        if (m_filter.SameAs(filter)) return;
        old = std::move(m_filter);
        m_filter = filter;
    });
    old.Release();
}

ILogFilterHandle CLog::GetFilter() {
    CFastLockGuard guard(m_lock);
    return m_filter;
}

bool CLog::HasFilter() {
    CFastLockGuard guard(m_lock);
    return !m_filter.IsEmpty();
}

bool CLog::IsThreadEnabled() {
    CFastLockGuard guard(m_lock);
    return LiveThread() != nullptr;
}

// m_lock is not taken, so other callers can still queue records while the output is held.
void CLog::LockOutput() {
    if (IMPL::CLoggingThread* thread = m_thread) thread->OutputLock().Lock();
}

void CLog::UnlockOutput() {
    if (IMPL::CLoggingThread* thread = m_thread) thread->OutputLock().Unlock();
}

// Needs m_lock held by the caller. Failures are dropped, because the callers go on to write or
// flush without the thread.
void CLog::StopThread() {
    IMPL::CLoggingThread* thread = m_thread;
    if (thread == nullptr) return;
    if (thread->ForkGeneration() != detail::log::ForkGeneration()) {
        // Left behind by a fork: the object's thread does not exist here, so the object is forgotten.
        m_thread = nullptr;
        return;
    }
    try {
        if (!thread->Failed() && !thread->TryStop())
            thread->Wait();
        else
            thread->Wait();
    } catch (...) {
    }
    // Cleared only after the wait, so OnLoggingThread still answers true on the thread while it
    // finishes, and before the delete, so a throwing destructor leaves no dangling pointer.
    m_thread = nullptr;
    try {
        delete thread; // its destructor ends a thread that still runs before the members go
    } catch (...) {
    }
}

// If a live thread exists, asking for one returns true and keeps its queue: EnableThread(true,
// 100) on a log with a queue of 50 leaves it at 50.
bool CLog::EnableThread(bool on, uint32_t capacity) {
    CFastLockGuard guard(m_lock);
    const bool has = LiveThread() != nullptr;
    if (has == on) return true;
    if (!on) {
        StopThread();
        return true;
    }
    if (capacity == 0) return false;
    IMPL::CLoggingThread* thread = nullptr;
    try {
        thread = new IMPL::CLoggingThread(this, capacity);
        // Set before Start, so OnLoggingThread can recognise the thread from its first record; the
        // failure path takes it back.
        m_thread = thread;
        thread->Start();
    } catch (...) {
        m_thread = nullptr;
        try {
            delete thread;
        } catch (...) {
        }
        return false;
    }
    return true;
}

// Fills the slots from the bottom of the stack. A file logger on descriptor 4, another kind of
// logger and a file logger on 7 give 4, 7 and six times -1. File loggers beyond the eighth get no
// fatal-signal line.
void CLog::PublishSignalDescriptors() noexcept {
    int slot = 0;
    for (const ILoggerHandle& logger : m_loggers) {
        if (slot == kSignalSlots) break;
        if (auto* file = dynamic_cast<CFileLogger<CSysFile>*>(logger.Get()))
            m_signalFds[slot++].store(static_cast<int>(file->GetHandle()));
    }
    while (slot < kSignalSlots)
        m_signalFds[slot++].store(-1);
    detail::log::RefreshSignalZone();
}

// Neither the threshold nor the filter is consulted. The line is built in a stack buffer, which
// bounds its length and avoids allocation.
void CLog::WriteFatalFromSignal(std::string_view module, std::string_view message) const noexcept {
    char line[2048];
    const std::size_t length = detail::log::BuildSignalLine(line, sizeof line, module, message);
    for (const std::atomic<int>& slot : m_signalFds) {
        const int fd = slot.load();
        if (fd < 0) continue;
        // The result is deliberately ignored: a failed or short write is not retried, and the next
        // descriptor still gets its line.
        [[maybe_unused]] ssize_t written = ::write(fd, line, length);
    }
}

// ---- member record functions ----

bool CLog::WouldWrite(int level) {
    // Tested before the lock is taken, so a record below the threshold costs one atomic load. A
    // suspended threshold of 6 stops even Fatal, which is 5.
    if (level < GetThreshold()) return false;
    CFastLockGuard guard(m_lock);
    return !m_loggers.empty();
}

stringEx CLog::FormatMessage(const char* format, va_list args) const {
    stringEx message;
    if (m_maxMessageLength != 0) message.FormatV(m_maxMessageLength, format, args);
    return message;
}

// The lock is free between the test and Write, so formatting does not hold up other writers. If
// the stack is emptied meanwhile, the record simply reaches no logger.
void CLog::PrintfV(int level, const char* module, const char* format, va_list args) {
    if (!WouldWrite(level)) return;
    const stringEx message = FormatMessage(format, args);
    Write(static_cast<uint32_t>(level), stringEx(module), message);
    if (level == LogLevelFatal) Flush();
}

void CLog::WriteStr(int level, const stringEx& module, const stringEx& message) {
    if (!WouldWrite(level)) return;
    Write(static_cast<uint32_t>(level), module, message);
    if (level == LogLevelFatal) Flush();
}

// The catch block exists because va_end must also run when PrintfV throws.
void CLog::Printf(int level, const char* module, const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        PrintfV(level, module, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

// Each expansion goes through PrintfV, since a variadic function cannot pass its own arguments on
// to Printf.
#define ZORV_LOG_MEMBER(Name, Level)                                                                         \
    void CLog::Name(const char* module, const char* format, ...) {                                           \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        try {                                                                                                \
            PrintfV(Level, module, format, args);                                                            \
        } catch (...) {                                                                                      \
            va_end(args);                                                                                    \
            throw;                                                                                           \
        }                                                                                                    \
        va_end(args);                                                                                        \
    }
ZORV_LOG_MEMBER(Debug, LogLevelDebug)
ZORV_LOG_MEMBER(Info, LogLevelInfo)
ZORV_LOG_MEMBER(Warning, LogLevelWarning)
ZORV_LOG_MEMBER(Error, LogLevelError)
ZORV_LOG_MEMBER(Note, LogLevelNote)
ZORV_LOG_MEMBER(Fatal, LogLevelFatal)
#undef ZORV_LOG_MEMBER

} // namespace Zorv
