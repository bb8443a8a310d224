// Runs a pattern over a text through both engine instances: the 8-bit one on the bytes as given,
// the wide one on the same characters widened to wchar_t. Where pattern and text are ASCII the two
// instances must agree in every respect, so every hand-worked table of the suite checks both; a
// disagreement is recorded as a test failure.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/are.h"

namespace are_test {

struct Outcome {
    int compileRc = Zorv::ARE_OK;
    int64_t info = 0;
    uint64_t groups = 0;
    int execRc = Zorv::ARE_NO_MATCH;
    std::vector<std::pair<int64_t, int64_t>> slots;
    bool operator==(const Outcome& o) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "compile " << o.compileRc << " info 0x" << std::hex << o.info << std::dec << " groups " << o.groups
       << " exec " << o.execRc << " slots";
    for (const auto& s : o.slots)
        os << " (" << s.first << "," << s.second << ")";
    return os;
}

inline std::wstring Widen(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s)
        w += static_cast<wchar_t>(c);
    return w;
}

inline bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One instance; slots are filled with -5 before the call so that untouched ones show.
template <class Char>
Outcome RunIn(const std::basic_string<Char>& pattern, int32_t cflags, const std::basic_string<Char>& text,
              uint64_t nslots, int32_t eflags) {
    Outcome o;
    Zorv::AreRegex re;
    o.compileRc = Zorv::AreCompile(&re, pattern.data(), pattern.size(), cflags);
    if (o.compileRc != Zorv::ARE_OK) return o;
    o.info = re.info;
    o.groups = re.groupCount;
    std::vector<Zorv::AreMatch> m(nslots, Zorv::AreMatch{-5, -5});
    Zorv::AreDetails details{};
    o.execRc = Zorv::AreExec(&re, text.data(), text.size(), &details, nslots, m.data(), eflags);
    for (const auto& s : m)
        o.slots.emplace_back(s.start, s.end);
    Zorv::AreFree(&re);
    return o;
}

// The 8-bit outcome, after checking that the wide instance gives the same one.
inline Outcome RunBoth(const std::string& pattern, int32_t cflags, const std::string& text,
                       uint64_t nslots = 1, int32_t eflags = 0) {
    Outcome narrow = RunIn<char>(pattern, cflags, text, nslots, eflags);
    if (IsAscii(pattern) && IsAscii(text)) {
        Outcome wide = RunIn<wchar_t>(Widen(pattern), cflags, Widen(text), nslots, eflags);
        EXPECT_EQ(wide, narrow) << "the wide instance differs on pattern " << pattern;
    }
    return narrow;
}

// A row of the suite's tables: the slots AreExec must give for the pattern (advanced syntax) on the
// text, empty for no match.
struct SlotRow {
    const char* pattern;
    const char* text;
    std::vector<std::pair<int64_t, int64_t>> slots;
};

// Each row through both instances; without slots, and under the smallest cache, the same whole match.
inline void ExpectRows(const std::vector<SlotRow>& rows) {
    for (const SlotRow& c : rows) {
        const size_t n = c.slots.empty() ? 1 : c.slots.size();
        const Outcome o = RunBoth(c.pattern, Zorv::ARE_ADVANCED, c.text, n);
        ASSERT_EQ(o.compileRc, Zorv::ARE_OK) << c.pattern;
        if (c.slots.empty()) {
            EXPECT_EQ(o.execRc, Zorv::ARE_NO_MATCH) << c.pattern << " on " << c.text;
            continue;
        }
        ASSERT_EQ(o.execRc, Zorv::ARE_OK) << c.pattern << " on " << c.text;
        EXPECT_EQ(o.slots, c.slots) << c.pattern << " on " << c.text;
        EXPECT_EQ(RunBoth(c.pattern, Zorv::ARE_ADVANCED, c.text, 1).slots[0], c.slots[0]) << c.pattern;
        EXPECT_EQ(RunBoth(c.pattern, Zorv::ARE_ADVANCED, c.text, 1, Zorv::ARE_SMALL_CACHE).slots[0],
                  c.slots[0])
            << c.pattern;
    }
}

} // namespace are_test
