// What the scanner's tests share: compiling a pattern for the scanner, and a set of strings the
// scanner looks for written as one sorted line ("/i" marks a folded string), and a run of byte sets
// written as its ranges, so that a table can name the set or the run it expects; every match of a
// text found search after search, and by streamed steps over the text arriving in pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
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

// Every match of the engine's whole search, as SearchEveryMatch goes through the text.
inline std::vector<std::pair<uint64_t, uint64_t>>
WholeSearch(const Zorv::RegexHandle& h, const std::string& text, bool notEol = false, bool atStart = true) {
    return SearchEveryMatch(text, notEol, atStart,
                            [&](const char* t, uint64_t n, int64_t b, bool e, Zorv::AreMatch& m) {
                                return Zorv::RegexSearchFirst(h, t, n, b, e, m);
                            });
}

// Every match of the scanner's searches, as SearchEveryMatch goes through the text; with `rest` each
// search after the first is the rest of the last one's text, as the search command makes them.
inline std::vector<std::pair<uint64_t, uint64_t>> ScannerSearch(Zorv::RegexScanner& scan,
                                                                const std::string& text, bool notEol = false,
                                                                bool atStart = true, bool rest = false) {
    return SearchEveryMatch(
        text, notEol, atStart, [&](const char* t, uint64_t n, int64_t b, bool e, Zorv::AreMatch& m) {
            return rest ? scan.SearchRest(t, n, b, e, m) : scan.SearchFirst(t, n, b, e, m);
        });
}

// Each named text as it is, with a final newline and ending in ';': how the end-anchored shapes'
// texts end.
inline std::vector<std::pair<std::string, std::string>>
WithEnds(const std::vector<std::pair<std::string, std::string>>& base) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, text] : base) {
        out.emplace_back(name, text);
        out.emplace_back(name + " + newline", text + "\n");
        out.emplace_back(name + " + ';'", text + ";");
    }
    return out;
}

// What streamed steps over a text found, and what they cost.
struct StreamedMatches {
    std::vector<std::pair<uint64_t, uint64_t>> matches;
    uint64_t held = 0;  // the most input held at once: from where a match may still begin to the end
    uint64_t looks = 0; // characters the runs that find the live start read
};

// Streamed steps over the text arriving `piece` characters at a time, each handed the input from
// where the step before said a match may still begin, as the search command reads a pipe; as there,
// no step begins at the end of a text that is not empty (an empty match there prints nothing).
inline StreamedMatches StepThrough(const Zorv::RegexHandle& h, const std::string& text, size_t piece) {
    StreamedMatches out;
    Zorv::RegexScanner scan(h);
    uint64_t from = 0, resumeAt = ~uint64_t(0), fed = 0;
    for (;;) {
        fed = text.size() - fed < piece ? text.size() : fed + piece;
        const bool atEnd = fed == text.size();
        while (from < fed || (atEnd && from == fed && from == 0)) {
            const bool resumed = from == resumeAt;
            const int64_t before = from > 0 ? int64_t(static_cast<unsigned char>(text[from - 1])) : -1;
            Zorv::AreMatch m{-1, -1};
            uint64_t live = 0;
            const int r = scan.SearchStep(text.data() + from, fed - from, before, resumed, !atEnd, m, live);
            if (r == Zorv::ARE_NO_MATCH) {
                EXPECT_LE(live, fed - from);
                const uint64_t p = from + live;
                resumeAt = atEnd || (p == from && !resumed) ? ~uint64_t(0) : p;
                from = p;
                break;
            }
            EXPECT_EQ(Zorv::ARE_OK, r);
            if (r != Zorv::ARE_OK) return out;
            resumeAt = ~uint64_t(0);
            out.matches.emplace_back(from + uint64_t(m.start), from + uint64_t(m.end));
            from += uint64_t(m.end) + (m.end == m.start ? 1 : 0);
            if (from > fed) break;
        }
        out.held = std::max<uint64_t>(out.held, fed - std::min(from, fed));
        out.looks = scan.LiveLooks();
        if (atEnd) return out;
    }
}

// Streamed steps over the text arriving in pieces of 1 (over its first `oneByOne` characters only),
// 7, 97 and 4096 characters and all at once find what `want` gives for the text they were handed.
template <class Want>
void ExpectStepsFind(const Zorv::RegexHandle& h, const std::string& text, size_t oneByOne, const Want& want,
                     const std::string& what) {
    const auto whole = want(text);
    for (const size_t piece :
         {size_t(1), size_t(7), size_t(97), size_t(4096), text.size() > 0 ? text.size() : 1}) {
        const std::string t = piece == 1 ? text.substr(0, oneByOne) : text;
        EXPECT_EQ(piece == 1 ? want(t) : whole, StepThrough(h, t, piece).matches)
            << what << " in pieces of " << piece;
    }
}
