// Every match of a compiled pattern over a text, each search beginning where the last one ended
// (one further after an empty one) with the character in front of it, as the search command goes
// through a text: by fresh engine calls, which report groups 1 to 3 too, or by the scanner's first
// search and its searches of the rest, which report the whole match only. The tests that hold a
// fast path against the plain one (a program switch turned off) compare two such walks.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_both.h"
#include "regex/are.h"
#include "regex/are_compile.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

namespace are_test {

// Whole match and groups 1 to 3 of each match.
using Found = std::vector<std::vector<std::pair<int64_t, int64_t>>>;

// The advanced syntax, case kept, in the given newline mode.
template <class Ch> Zorv::RegexHandle CompileAdvanced(const std::string& pattern, bool newline) {
    int rc = 0;
    Zorv::RegexHandle h;
    if constexpr (sizeof(Ch) == 1) {
        h = Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), false, newline, true, true, rc);
    } else {
        const std::wstring w = Widen(pattern);
        h = Zorv::RegexCompileChecked(Zorv::wstringEx(w.c_str()), false, newline, true, true, rc);
    }
    EXPECT_EQ(rc, Zorv::ARE_OK) << pattern;
    return h;
}

// The compiled program of a handle of the Ch instance, for switching a fast path off.
template <class Ch> auto& ProgramOf(const Zorv::RegexHandle& h) {
    using T =
        std::conditional_t<sizeof(Ch) == 1, Zorv::detail::regex::AreNarrow, Zorv::detail::regex::AreWide>;
    return *static_cast<Zorv::detail::regex::AreProgram<T>*>(
        const_cast<Zorv::AreRegex&>(h.Get()->regex).program);
}

enum class Walk { kEngine, kScanner };

// `flags`: added to the engine's own flags of each call.
template <class Ch>
Found AllMatches(const Zorv::RegexHandle& h, Walk walk, const std::basic_string<Ch>& text,
                 int32_t flags = 0) {
    Found out;
    Zorv::RegexScanner scan(h);
    const bool modeOn = h.NewlineMode();
    for (uint64_t from = 0; from <= text.size();) {
        const int64_t before = from > 0 ? int64_t(std::make_unsigned_t<Ch>(text[from - 1])) : -1;
        Zorv::AreMatch m[4];
        for (Zorv::AreMatch& s : m)
            s = Zorv::AreMatch{-1, -1};
        const Ch* t = text.data() + from;
        const uint64_t n = text.size() - from;
        int r;
        if (walk == Walk::kScanner) {
            r = from == 0 ? scan.SearchFirst(t, n, before, false, m[0])
                          : scan.SearchRest(t, n, before, false, m[0]);
        } else {
            const int32_t step =
                Zorv::detail::regex::StepFlags(false, false, before >= 0, modeOn, before == '\n');
            // Each search after the first goes on behind a match: the engine reads the character in front.
            const Ch left = static_cast<Ch>(before);
            r = Zorv::AreExec(&h.Get()->regex, t, n, nullptr, 4, m, step | flags,
                              before >= 0 ? &left : nullptr);
        }
        if (r == Zorv::ARE_NO_MATCH) break;
        EXPECT_EQ(r, Zorv::ARE_OK);
        if (r != Zorv::ARE_OK) break;
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const Zorv::AreMatch& s : m)
            spans.emplace_back(s.start < 0 ? -1 : int64_t(from) + s.start,
                               s.end < 0 ? -1 : int64_t(from) + s.end);
        if (walk == Walk::kScanner) spans.resize(1);
        out.push_back(spans);
        from += uint64_t(m[0].end == m[0].start ? m[0].end + 1 : m[0].end);
    }
    return out;
}

inline Found WholeOnly(Found f) {
    for (auto& spans : f)
        spans.resize(1);
    return f;
}

} // namespace are_test
