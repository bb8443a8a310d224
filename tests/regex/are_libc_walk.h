// The matches the C library's regexec finds in a text one after another, each search beginning
// where the last one ended, as are_walk.h's walks go through it: the oracle of the tests that hold
// a back-reference search's fast path against its plain one. Random texts for them.
#pragma once

#include <regex.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "are_walk.h"

namespace are_test {

// Whole match and the first `spans` - 1 groups of each match, in the extended syntax (case ignored
// with icase). A search after the text's start is not at a line's start; the patterns hold nothing
// that tells a newline from another character.
inline Found LibcMatches(const std::string& pattern, bool icase, const std::string& text, size_t spans) {
    Found out;
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | (icase ? REG_ICASE : 0)) != 0) {
        ADD_FAILURE() << "regcomp refused " << pattern;
        return out;
    }
    std::vector<regmatch_t> pm(spans);
    for (size_t from = 0; from <= text.size();) {
        if (regexec(&re, text.c_str() + from, spans, pm.data(), from > 0 ? REG_NOTBOL : 0) != 0) break;
        std::vector<std::pair<int64_t, int64_t>> found;
        for (const regmatch_t& s : pm)
            found.emplace_back(s.rm_so < 0 ? -1 : int64_t(from) + s.rm_so,
                               s.rm_eo < 0 ? -1 : int64_t(from) + s.rm_eo);
        out.push_back(found);
        from += size_t(pm[0].rm_eo == pm[0].rm_so ? pm[0].rm_eo + 1 : pm[0].rm_eo);
    }
    regfree(&re);
    return out;
}

// Holds a fast path of the back-reference search against the plain one: the pattern (advanced
// syntax, case ignored with icase) is compiled for the fast walk, the plain walk and the wide
// instance's walk, and switch_(fast, plain, wide) turns the fast path on and off; on every text the
// three walks must find the same matches, and the C library the same whole matches and first
// `libcSpans` - 1 groups.
template <class Switch>
void CompareWalks(const std::string& pattern, bool icase, const std::vector<std::string>& texts,
                  size_t libcSpans, const Switch& switch_) {
    const std::string full = std::string("***:") + (icase ? "(?i)" : "") + pattern;
    const Zorv::RegexHandle fast = CompileAdvanced<char>(full, false);
    const Zorv::RegexHandle plain = CompileAdvanced<char>(full, false);
    const Zorv::RegexHandle wide = CompileAdvanced<wchar_t>(full, false);
    ASSERT_TRUE(fast && plain && wide) << full;
    switch_(fast, plain, wide);
    if (::testing::Test::HasFatalFailure()) return;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(full + ", text " + std::to_string(i) + " of " + std::to_string(texts[i].size()) +
                     " characters");
        const Found want = AllMatches(plain, Walk::kEngine, texts[i]);
        EXPECT_EQ(AllMatches(fast, Walk::kEngine, texts[i]), want);
        EXPECT_EQ(AllMatches(wide, Walk::kEngine, Widen(texts[i])), want);
        Found whole = want;
        for (auto& spans : whole)
            spans.resize(libcSpans);
        EXPECT_EQ(LibcMatches(pattern, icase, texts[i], libcSpans), whole);
    }
}

inline std::string RandomText(std::mt19937& rng, size_t n, const std::string& alphabet) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % alphabet.size()];
    return s;
}

} // namespace are_test
