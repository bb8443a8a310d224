// Helpers of the log tests: a recording logger, files read back, the line pattern.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "error/errhandler.h"
#include "file/sysfile.h"
#include "log/global_log.h"
#include "support/count_of.h"
#include "support/temp_dir.h"

namespace ZorvTest {

struct Seen {
    int64_t time;
    uint32_t level;
    std::string module;
    std::string message;
};

// Keeps every record it is given (shared list, so a test can watch it after the log owns the logger).
class RecordingLogger : public Zorv::ILogger {
public:
    explicit RecordingLogger(std::string name = "", std::vector<std::string>* order = nullptr)
        : m_name(std::move(name)), m_order(order) {}
    void Write(const Zorv::CTime& time, uint32_t level, const Zorv::stringEx& module,
               const Zorv::stringEx& message) override {
        if (delayMs != 0) usleep(delayMs * 1000);
        std::lock_guard<std::mutex> hold(m_mutex);
        seen.push_back({time.GetValue(), level, std::string(module.CStr(), module.Length()),
                        std::string(message.CStr(), message.Length())});
        if (m_order) m_order->push_back(m_name);
        if (raises) throw Zorv::logExp(Zorv::stringEx("logger failed"), 99);
    }
    void Flush() override { ++flushes; }

    std::vector<Seen> Records() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return seen;
    }

    std::vector<Seen> seen;
    std::atomic<int> flushes{0};
    bool raises = false;
    unsigned delayMs = 0;

private:
    std::mutex m_mutex;
    std::string m_name;
    std::vector<std::string>* m_order;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline Zorv::CSysFile OpenForAppend(const std::string& path) {
    Zorv::CSysFile file;
    file.Open(Zorv::stringEx(path.c_str()), Zorv::FILE_WRITE, Zorv::FILE_CREATE | O_APPEND,
              Zorv::FILE_SHARE_NONE, 0644, 0);
    return file;
}

// Every time stamp of the text, in the shape "2009-03-07 14:05:09.000123 UTC+0800" right after a "[",
// replaced by "STAMP"; a "[" followed by anything else stays as it is.
inline std::string MaskStamps(const std::string& text) {
    static const std::string shape = "0000-00-00 00:00:00.000000 UTC+0000";
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        out += text[at];
        if (text[at++] != '[' || at + shape.size() > text.size()) continue;
        bool fits = true;
        for (std::size_t i = 0; i < shape.size() && fits; ++i) {
            const char c = text[at + i];
            if (shape[i] == '0')
                fits = c >= '0' && c <= '9';
            else if (shape[i] == '+')
                fits = c == '+' || c == '-';
            else
                fits = c == shape[i];
        }
        if (!fits) continue;
        out += "STAMP";
        at += shape.size();
    }
    return out;
}

// Installs a log as the global log for the scope and takes it out again.
class ScopedGlobalLog {
public:
    explicit ScopedGlobalLog(const Zorv::CLogHandle& log) { Zorv::SetGlobalLog(log); }
    ~ScopedGlobalLog() { Zorv::SetGlobalLog(Zorv::CLogHandle()); }
    ScopedGlobalLog(const ScopedGlobalLog&) = delete;
    ScopedGlobalLog& operator=(const ScopedGlobalLog&) = delete;
};

} // namespace ZorvTest
