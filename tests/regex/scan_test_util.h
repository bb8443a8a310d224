// What the scanner's tests share: compiling a pattern for the scanner, and a set of strings the
// scanner looks for written as one sorted line ("/i" marks a folded string), and a run of byte sets
// written as its ranges, so that a table can name the set or the run it expects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "string/npos.h"
#include "string/stringEx.h"

inline Zorv::RegexHandle CompileForScan(const std::string& pattern, bool icase, bool newline) {
    int rc = 0;
    Zorv::RegexHandle h =
        Zorv::RegexCompileChecked(Zorv::stringEx(pattern.c_str()), icase, newline, true, true, rc);
    EXPECT_EQ(rc, Zorv::ARE_OK) << pattern;
    return h;
}

inline std::string DescribeLiterals(const std::vector<Zorv::RegexLiteral>& set) {
    std::vector<std::string> each;
    for (const Zorv::RegexLiteral& l : set)
        each.push_back(l.bytes + (l.folded ? "/i" : ""));
    std::sort(each.begin(), each.end());
    std::string s;
    for (const std::string& e : each)
        s += (s.empty() ? "" : " ") + e;
    return s;
}

// A run of byte sets, each set as its ranges: "[0-9][A-Za-z]".
inline std::string DescribeByteSets(const std::vector<std::string>& sets) {
    std::string s;
    for (const std::string& set : sets) {
        s += "[";
        for (size_t i = 0; i < set.size();) {
            size_t j = i;
            while (j + 1 < set.size() && set[j + 1] == set[j] + 1)
                ++j;
            s += set[i];
            if (j > i) s += std::string(j > i + 1 ? "-" : "") + set[j];
            i = j + 1;
        }
        s += "]";
    }
    return s;
}

// Every match of a text, one search after the other, each from the end of the last (for patterns
// that match no empty string).
inline std::vector<std::pair<uint64_t, uint64_t>> ScanEveryMatch(Zorv::RegexScanner& scan,
                                                                 const std::string& text) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t p = 0; p < text.size();) {
        Zorv::AreMatch m{-1, -1};
        const int64_t before = p > 0 ? static_cast<unsigned char>(text[p - 1]) : -1;
        if (scan.SearchFirst(text.data() + p, text.size() - p, before, false, m) != Zorv::ARE_OK) break;
        out.emplace_back(p + uint64_t(m.start), p + uint64_t(m.end));
        p += uint64_t(m.end);
    }
    return out;
}

// Every match, each search starting where the previous match ended (one further after an empty
// one) and told the character in front of it (at the text's start a line start with `atStart`,
// else a letter), as the search command goes through its input; a search that fails ends the list
// with (npos, its code).
template <class Search>
std::vector<std::pair<uint64_t, uint64_t>> SearchEveryMatch(const std::string& text, bool notEol,
                                                            bool atStart, const Search& search) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t from = 0; from <= text.size();) {
        Zorv::AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
        const int rc = search(text.data() + from, text.size() - from, before, notEol, m);
        if (rc != Zorv::ARE_OK) {
            if (rc != Zorv::ARE_NO_MATCH) out.emplace_back(Zorv::npos, uint64_t(rc));
            break;
        }
        const uint64_t s = from + uint64_t(m.start), e = from + uint64_t(m.end);
        out.emplace_back(s, e);
        from = e > s ? e : s + 1;
    }
    return out;
}
