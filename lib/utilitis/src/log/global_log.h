// The process-wide global log and the global record functions. Every function holds the global log
// lock for its whole run, so the global log is changed, suspended, flushed and written by one caller at
// a time. While no global log is set every record function returns at once without formatting
// anything (the normal state of a program that installs no log). A record passes when its level is at
// or above the threshold and the log has a logger; a Fatal record is followed by a flush.
//
// At exit the global log is drained and flushed (even when other handles keep it) and later records
// are dropped. A forked child inherits the global log lock free; a log in thread mode writes
// synchronously there.
#pragma once

#include <cstdarg>
#include <string_view>

#include "log/log.h"

namespace Zorv {

class stringEx;

// A copy of the global log handle (empty when none is set).
CLogHandle GetGlobalLog();
// Makes the log the global log (an empty handle leaves none). The old log is released here and
// destroyed when that was its last reference.
void SetGlobalLog(const CLogHandle& log);

// Flushes the global log (waiting for its logging thread to hand over every record).
void LogFlush();
// Suspend sets the threshold to 6 (nothing passes); the resume that ends the nesting restores it. A
// resume without a suspend does nothing.
void LogSuspend();
void LogResume();

void LogPrintf(int level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LogPrintfV(int level, const char* module, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void LogWriteStr(int level, const stringEx& module, const stringEx& message);

void LogDebug(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfo(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogError(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogNote(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The Fatal record returns once its line is written. On the global log's own logging thread, or when
// that thread does not hand the record over within a few seconds, the line goes through the
// fatal-signal path instead (the caller is about to end the process).
void LogFatal(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogFatalV(const char* module, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

void LogDebugStr(const stringEx& module, const stringEx& message);
void LogInfoStr(const stringEx& module, const stringEx& message);
void LogWarningStr(const stringEx& module, const stringEx& message);
void LogErrorStr(const stringEx& module, const stringEx& message);
void LogNoteStr(const stringEx& module, const stringEx& message);
void LogFatalStr(const stringEx& module, const stringEx& message);

// True when a global log is set and its threshold lets Debug records through: callers build the text
// of a costly Debug record only then.
bool LogDebugEnabled();

// ---- the fatal-signal path (async-signal-safe) ----
// True when a global log is set (one lock-free load).
bool HasGlobalLog() noexcept;
// The Fatal line to the global log's file loggers only: one write(2) each, no lock, no allocation, no
// logging thread.
void LogFatalFromSignal(std::string_view module, std::string_view message) noexcept;

} // namespace Zorv
