// CLog: the log object. An ordered stack of loggers that every record is handed to (bottom first), a
// level threshold, a maximum message length for the printf-style record functions, an optional filter
// and an optional logging thread that takes the writing off the writer's thread (EnableThread).
//
// Locks, outermost first: the global log lock (log/global_log.h), a log's own lock, the logging
// thread's drain lock, its queue's lock; a log's own lock before the thread's output lock. All are
// recursive. A logger or filter must not write to, flush or switch the log it serves.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string_view>
#include <vector>

#include "error/zrExp.h"
#include "log/log_handle.h"
#include "log/log_level.h"
#include "log/logger.h"
#include "sync/fast_lock.h"

namespace Zorv {

namespace IMPL {
class CLoggingThread;
} // namespace IMPL

class CLog {
public:
    // Synchronous, no logger, no filter. A maximum message length of 0 gives empty printf-style messages.
    CLog(int32_t threshold, uint32_t maxMessageLength);
    // Switches thread mode off (queued records are written), flushes and releases the loggers.
    ~CLog() noexcept(false);
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // One record, stamped now, to the filter and every logger (or into the logging thread's queue). No
    // threshold test; a logger's failure is dropped.
    void Write(uint32_t level, const stringEx& module, const stringEx& message);
    // Waits until every record written before it has been handed to the loggers, then flushes them.
    void Flush();

    // logExp 5 for an invalid handle.
    void PushLogger(const ILoggerHandle& logger);
    // logExp 1 on an empty stack; the returned handle keeps the logger alive.
    ILoggerHandle PopLogger();
    // Removes the lowest entry that is the same logger; false when none is.
    bool RemoveLogger(const ILoggerHandle& logger);
    bool ContainsLogger(const ILoggerHandle& logger);
    void SetLoggers(const std::vector<ILoggerHandle>& loggers);
    void GetLoggers(std::vector<ILoggerHandle>& out);
    uint32_t GetLoggerCount();
    bool HasLoggers();

    void SetFilter(const ILogFilterHandle& filter);
    ILogFilterHandle GetFilter();
    bool HasFilter();

    // On: a logging thread with a queue of capacity records (0 is refused: false); off: the queued
    // records are written and the thread ends. True when already in the asked mode or switched.
    bool EnableThread(bool on, uint32_t capacity);
    bool IsThreadEnabled();
    // Keep the logging thread from writing while the caller works on a logger's sink itself; nothing
    // without a thread. The thread mode must not change between the two calls.
    void LockOutput();
    void UnlockOutput();

    int32_t GetThreshold() const noexcept { return m_threshold.load(std::memory_order_relaxed); }
    // Atomic exchange; returns the threshold before.
    int32_t ExchangeThreshold(int32_t threshold) noexcept { return m_threshold.exchange(threshold); }
    uint32_t GetMaxMessageLength() const noexcept { return m_maxMessageLength; }

    // ---- record functions: threshold and stack tested before anything is formatted; level 5 flushes ----
    void Printf(int level, const char* module, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void PrintfV(int level, const char* module, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    void WriteStr(int level, const stringEx& module, const stringEx& message);
    void Debug(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Info(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Warning(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Error(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Note(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Fatal(const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void DebugStr(const stringEx& module, const stringEx& message) {
        WriteStr(LogLevelDebug, module, message);
    }
    void InfoStr(const stringEx& module, const stringEx& message) { WriteStr(LogLevelInfo, module, message); }
    void WarningStr(const stringEx& module, const stringEx& message) {
        WriteStr(LogLevelWarning, module, message);
    }
    void ErrorStr(const stringEx& module, const stringEx& message) {
        WriteStr(LogLevelError, module, message);
    }
    void NoteStr(const stringEx& module, const stringEx& message) { WriteStr(LogLevelNote, module, message); }
    void FatalStr(const stringEx& module, const stringEx& message) {
        WriteStr(LogLevelFatal, module, message);
    }

    // ---- for the global log and the fatal paths ----
    // True when the level passes the threshold and the stack is not empty (takes the log's own lock).
    bool WouldWrite(int level);
    // The message of a printf-style record, cut to the maximum message length.
    stringEx FormatMessage(const char* format, va_list args) const __attribute__((format(printf, 2, 0)));
    // Flush with a limit on the wait for the logging thread: false when the records were not all handed
    // over in time (the loggers are then not flushed).
    bool FlushWithin(uint32_t ms);
    // True on this log's logging thread.
    bool OnLoggingThread() const noexcept;
    // Async-signal-safe: the record as a file-logger line, one write(2) to each file logger's
    // descriptor; other loggers are skipped. No lock, no allocation.
    void WriteFatalFromSignal(std::string_view module, std::string_view message) const noexcept;

private:
    friend class IMPL::CLoggingThread;
    static constexpr int kSignalSlots = 8;

    // Hands one record to the filter and the loggers, dropping the loggers' failures.
    void Deliver(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message);
    void FlushLoggers();
    // With the log lock held: a thread that failed, or one left behind by a fork, is taken out.
    IMPL::CLoggingThread* LiveThread();
    void StopThread();
    // Publishes the file loggers' descriptors for the signal path (log lock held).
    void PublishSignalDescriptors() noexcept;
    // Stack or filter change: under the output lock when a thread exists.
    template <class Change> void ChangeOutput(Change change);

    std::vector<ILoggerHandle> m_loggers;
    uint32_t m_maxMessageLength;
    std::atomic<int32_t> m_threshold;
    ILogFilterHandle m_filter;
    IMPL::CLoggingThread* m_thread = nullptr;
    FAST_PCLOCK m_lock;
    std::atomic<int> m_signalFds[kSignalSlots];
};

using CLogHandle = TLogHandle<CLog>;

} // namespace Zorv
