// A global log for the tests: every record goes straight to standard error (with write(2), so it also
// works from a signal handler and is seen by death tests) and is counted.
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

#include "log/global_log.h"

namespace ZorvTest {

class CaptureLog final : public Zorv::IGlobalLog {
public:
    explicit CaptureLog(std::size_t bufferSize = 4096) : bufferSize_(bufferSize) {}

    void WriteFatal(std::string_view module, std::string_view message) override {
        ++records;
        last.assign(message);
        if (echo) Emit("[FATAL ", module, message);
        if (onWrite) onWrite();
    }
    void Flush() override {
        ++flushes;
        if (echo) Put("[FLUSH]\n");
    }
    std::size_t FormatBufferSize() const noexcept override { return bufferSize_; }
    void WriteFatalFromSignal(std::string_view module, std::string_view message) noexcept override {
        Emit("[SIGNAL ", module, message);
        if (raiseInSignal != 0) raise(raiseInSignal);
    }

    int records = 0;
    int flushes = 0;
    std::string last;
    void (*onWrite)() = nullptr; // called after a record is written (to test re-entry)
    int raiseInSignal = 0;       // signal raised from inside the signal-path write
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

    std::size_t bufferSize_;
};

// Installs a CaptureLog for the lifetime of the object.
class ScopedCaptureLog {
public:
    explicit ScopedCaptureLog(std::size_t bufferSize = 4096) : log(bufferSize) {
        previous_ = Zorv::SetGlobalLog(&log);
    }
    ~ScopedCaptureLog() { Zorv::SetGlobalLog(previous_); }
    ScopedCaptureLog(const ScopedCaptureLog&) = delete;
    ScopedCaptureLog& operator=(const ScopedCaptureLog&) = delete;

    CaptureLog log;

private:
    Zorv::IGlobalLog* previous_;
};

// Number of non-overlapping occurrences of needle in text.
inline int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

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
