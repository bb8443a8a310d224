// A global log for the tests: a CLog whose capturing logger writes every record straight to standard
// error (with write(2), so death tests see it) and counts it, and a file logger on standard error, which
// the fatal-signal path writes to.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "file/sysfile.h"
#include "log/global_log.h"
#include "support/count_of.h"

// Set in a build with AddressSanitizer, whose own allocator and signal handling some tests of the
// fatal paths cannot run beside.
#if defined(__SANITIZE_ADDRESS__)
#define FATAL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FATAL_TEST_ASAN 1
#endif
#endif

namespace ZorvTest {

class CaptureLogger final : public Zorv::ILogger {
public:
    void Write(const Zorv::CTime&, uint32_t, const Zorv::stringEx& module,
               const Zorv::stringEx& message) override {
        ++records;
        last.assign(message.CStr(), message.Length());
        if (echo)
            Emit("[FATAL ", std::string_view(module.CStr(), module.Length()),
                 std::string_view(message.CStr(), message.Length()));
        if (onWrite) onWrite();
    }
    void Flush() override {
        ++flushes;
        if (echo) Put("[FLUSH]\n");
    }

    int records = 0;
    int flushes = 0;
    std::string last;
    void (*onWrite)() = nullptr; // called after a record is written (to test re-entry)
    bool echo = true;            // write records and flushes to standard error

private:
    static void Put(std::string_view text) noexcept {
        while (!text.empty()) {
            ssize_t n = write(2, text.data(), text.size());
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    static void Emit(std::string_view tag, std::string_view module, std::string_view message) noexcept {
        Put(tag);
        Put(module);
        Put("] ");
        Put(message);
        Put("\n");
    }
};

// Installs a CLog with a CaptureLogger (and a file logger on standard error for the signal path) as
// the global log for the lifetime of the object.
class ScopedCaptureLog {
public:
    explicit ScopedCaptureLog(uint32_t bufferSize = 4096, bool fileLogger = false)
        : handle_(new Zorv::CLog(0, bufferSize)) {
        auto* capture = new CaptureLogger;
        Zorv::ILoggerHandle logger(capture);
        handle_->PushLogger(logger);
        if (fileLogger) {
            Zorv::CSysFile err;
            err.Open(2);
            handle_->PushLogger(Zorv::ILoggerHandle(new Zorv::CFileLogger<Zorv::CSysFile>(err)));
        }
        log_ = capture;
        Zorv::SetGlobalLog(handle_);
    }
    ~ScopedCaptureLog() { Zorv::SetGlobalLog(Zorv::CLogHandle()); }
    ScopedCaptureLog(const ScopedCaptureLog&) = delete;
    ScopedCaptureLog& operator=(const ScopedCaptureLog&) = delete;

    CaptureLogger& log() { return *log_; }

private:
    Zorv::CLogHandle handle_;
    CaptureLogger* log_;
};

// Matchers for the standard error of a death test (gtest alone, no gmock).
class OutputMatcher : public ::testing::MatcherInterface<const std::string&> {
public:
    OutputMatcher(std::function<bool(const std::string&)> test, std::string what)
        : test_(std::move(test)), what_(std::move(what)) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override {
        return test_(text);
    }
    void DescribeTo(std::ostream* os) const override { *os << what_; }

private:
    std::function<bool(const std::string&)> test_;
    std::string what_;
};

// The whole of standard error is the text.
inline ::testing::Matcher<const std::string&> OutputIs(const std::string& expected) {
    return ::testing::MakeMatcher(new OutputMatcher(
        [expected](const std::string& s) { return s == expected; }, "is \"" + expected + "\""));
}

inline ::testing::Matcher<const std::string&> OutputIsEmpty() {
    return ::testing::MakeMatcher(
        new OutputMatcher([](const std::string& s) { return s.empty(); }, "is empty"));
}

// Every needle occurs in the output.
inline ::testing::Matcher<const std::string&> OutputHas(std::initializer_list<std::string> needles) {
    std::vector<std::string> all(needles);
    std::string what = "contains";
    for (const std::string& n : all)
        what += " \"" + n + "\"";
    return ::testing::MakeMatcher(new OutputMatcher(
        [all](const std::string& s) {
            for (const std::string& n : all)
                if (s.find(n) == std::string::npos) return false;
            return true;
        },
        what));
}

// The needle occurs exactly count times.
inline ::testing::Matcher<const std::string&> OutputHasTimes(std::string needle, int count) {
    std::string what = "contains \"" + needle + "\" " + std::to_string(count) + " time(s)";
    return ::testing::MakeMatcher(new OutputMatcher(
        [needle, count](const std::string& s) { return CountOf(s, needle) == count; }, what));
}

} // namespace ZorvTest
