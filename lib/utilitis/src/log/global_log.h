// The global log as the rest of the library sees it before the logging subsystem proper: a slot where
// that subsystem installs its global log, and the record functions of the error handler's fatal paths.
// While no log is installed every call returns at once without formatting anything; the search command
// never installs one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

namespace Zorv {

class stringEx;

// What an installed global log provides. The log keeps its own threshold, loggers and lock.
class IGlobalLog {
public:
    // Writes one Fatal (level 5) record with the module name to the loggers when the threshold lets
    // Fatal through and there is at least one logger, then flushes the log.
    virtual void WriteFatal(std::string_view module, std::string_view message) = 0;
    // Flushes the loggers.
    virtual void Flush() = 0;
    // Size limit, terminator included, for formatting one record.
    virtual std::size_t FormatBufferSize() const noexcept = 0;
    // The fatal-signal path: called inside a signal handler, so it must be async-signal-safe (no
    // allocation, no lock, no stdio; write(2) to the loggers' descriptors is fine).
    virtual void WriteFatalFromSignal(std::string_view module, std::string_view message) noexcept = 0;
    // Whether the threshold admits Debug (level 0) records; a log that keeps no Debug records says no.
    virtual bool AdmitsDebug() const noexcept { return false; }
    // Writes one Debug record with the module name to the loggers.
    virtual void WriteDebug(std::string_view /*module*/, std::string_view /*message*/) {}

protected:
    ~IGlobalLog() = default;
};

// Installs log as the global log (nullptr uninstalls) and returns the previous one. The caller keeps
// the object alive while it is installed.
IGlobalLog* SetGlobalLog(IGlobalLog* log) noexcept;

// The installed global log or nullptr; a single lock-free load, safe inside a signal handler.
IGlobalLog* GetGlobalLog() noexcept;

// Formats a Fatal record printf-style, cut to the log's buffer size, and writes it.
void LogFatal(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogFatalV(const char* module, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Writes a ready Fatal record (no allocation of its own: borrowed strings pass straight through).
void LogFatalStr(const stringEx& module, const stringEx& message);

// Flushes the loggers of the global log.
void LogFlush();

// True when a global log is installed and admits Debug records: callers build the text of a Debug
// record only then.
bool IsDebugLogged() noexcept;
// Formats a Debug record printf-style and writes it; returns at once while no installed log admits
// Debug records.
void LogDebug(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes a ready Debug record.
void LogDebugStr(const stringEx& module, const stringEx& message);

} // namespace Zorv
