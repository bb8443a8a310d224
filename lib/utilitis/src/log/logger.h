// The sinks of a log: ILogger and the two loggers of the library, CStreamLogger (a standard output
// stream) and CFileLogger<CSysFile> (one line per record in a system file), and ILogFilter, which a
// log may ask before it hands a record to its loggers.
//
// Line layouts (LF = 0x0A, texts unchanged):
//   stream: "[" stamp "][" tag "(" module ")" LF message LF LF
//   file:   "[" stamp "][" tag "(" module ") " message LF
// where stamp is "%Y-%M-%d %H:%T:%S.%us UTC%Z" in the local zone and tag the level's 9-character tag.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "file/sysfile.h"
#include "log/log_handle.h"
#include "string/stringEx.h"
#include "time/time_value.h"

namespace Zorv {

class ILogger {
public:
    virtual ~ILogger() noexcept(false) {}
    // Writes one record. A failure may be raised; the log drops it.
    virtual void Write(const CTime& time, uint32_t level, const stringEx& module,
                       const stringEx& message) = 0;
    // Pushes buffered output to its destination; the default has nothing to push.
    virtual void Flush() {}
};

class ILogFilter {
public:
    virtual ~ILogFilter() noexcept(false) {}
    // False drops the record.
    virtual bool Accept(const CTime& time, uint32_t level, const stringEx& module,
                        const stringEx& message) noexcept = 0;
};

using ILoggerHandle = TLogHandle<ILogger>;
using ILogFilterHandle = TLogHandle<ILogFilter>;

// Writes records to a stream it does not own (the stream must outlive the logger). Nothing is flushed
// until Flush.
class CStreamLogger : public ILogger {
public:
    explicit CStreamLogger(std::ostream& stream) noexcept : m_stream(&stream) {}
    void Write(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message) override;
    // Flushes the stream; every failure is dropped.
    void Flush() override;

private:
    std::ostream* m_stream;
};

template <class File> class CFileLogger;

// Writes each record as one line with one write, so that records of several threads or processes on
// one file opened for appending never interleave. Shares the descriptor of the file it was given.
template <> class CFileLogger<CSysFile> : public ILogger {
public:
    explicit CFileLogger(const CSysFile& file) : m_file(file) {}
    void Write(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message) override;
    // Synchronises the file with the device; every failure is dropped.
    void Flush() override;
    // The descriptor the lines go to (read by the fatal-signal path).
    int64_t GetHandle() const noexcept { return m_file.GetHandle(); }

private:
    CSysFile m_file;
};

namespace detail::log {
// The time stamp of a log line.
stringEx FormatStamp(const CTime& time);
// The whole file-logger line of a record.
stringEx FormatFileLine(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message);
} // namespace detail::log

} // namespace Zorv
