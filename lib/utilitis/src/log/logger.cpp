// The two loggers and the level names and tags.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "log/logger.h"

#include <ostream>

#include "log/log_level.h"
#include "string/stream_io.h"

namespace Zorv {

namespace {

constexpr const char* kStampFormat = "%Y-%M-%d %H:%T:%S.%us UTC%Z";

} // namespace

stringEx LogLevelName(uint32_t level) {
    static constexpr const char* kNames[] = {"debug only",      "info",        "warning", "error",
                                             "important notes", "fatal error", "disabled"};
    // The parameter is unsigned, so a negative LogLevel arrives as a huge value and reads
    // "unknown". The bound of 7 takes in LogDisabled (6), which has a name although it is only a
    // threshold.
    return stringEx::WrapLiteral(level < 7 ? kNames[level] : "unknown");
}

namespace detail::log {

std::string_view LevelTag(uint32_t level) noexcept {
    // Each tag is padded to nine characters, so the module starts in the same column at every
    // level. The closing bracket belongs to the tag; the writers put the opening one before it.
    static constexpr std::string_view kTags[] = {"Debug]   ", "Info]    ", "Warning] ",
                                                 "Error]   ", "Note]    ", "Fatal]   "};
    // The bound is 6 here, not 7 as for the names: LogDisabled has no tag and gives "Unknown] ".
    return level < 6 ? kTags[level] : std::string_view("Unknown] ");
}

stringEx FormatStamp(const CTime& time) {
    stringEx stamp;
    time.Format(stamp, stringEx::WrapLiteral(kStampFormat), LOCAL_TIMEZONE);
    return stamp;
}

stringEx FormatFileLine(const CTime& time, uint32_t level, const stringEx& module, const stringEx& message) {
    const stringEx stamp = FormatStamp(time);
    const std::string_view tag = LevelTag(level);
    stringEx line;
    // The fixed pieces "[", "][", "(", ") " and LF add up to 7 characters, so the 8 covers them
    // with one to spare.
    line.Reserve(stamp.Length() + module.Length() + message.Length() + tag.size() + 8);
    line.Append("[");
    line.Append(stamp);
    line.Append("][");
    line.Append(stringEx::WrapMemory(tag.data(), tag.size()));
    line.Append("(");
    line.Append(module);
    line.Append(") ");
    line.Append(message);
    line.Append("\n");
    return line;
}

} // namespace detail::log

void CStreamLogger::Write(const CTime& time, uint32_t level, const stringEx& module,
                          const stringEx& message) {
    // The stamp is built before the first insertion, so a failure in formatting it leaves the
    // stream without half a record.
    const stringEx stamp = detail::log::FormatStamp(time);
    const std::string_view tag = detail::log::LevelTag(level);
    std::ostream& os = *m_stream;
    // One insertion per piece, in order; nothing is gathered.
    os << "[" << stamp << "][";
    os.write(tag.data(), static_cast<std::streamsize>(tag.size()));
    os << "(" << module << ")\n"
       << message << "\n"
       << "\n";
}

void CStreamLogger::Flush() {
    try {
        m_stream->flush();
    } catch (...) {
    }
}

void CFileLogger<CSysFile>::Write(const CTime& time, uint32_t level, const stringEx& module,
                                  const stringEx& message) {
    // The line is complete before the file is touched; if building it raises, nothing of the
    // record has been written.
    const stringEx line = detail::log::FormatFileLine(time, level, module, message);
    // The length is passed along with the pointer, so the size written does not depend on where a
    // NUL stands in the message.
    m_file.Write(line.CStr(), line.Length());
}

void CFileLogger<CSysFile>::Flush() {
    try {
        m_file.Flush();
    } catch (...) {
    }
}

} // namespace Zorv
