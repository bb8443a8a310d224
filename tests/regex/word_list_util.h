// What the word-list tests share: the bytes of identifiers, lists joined into one alternation, and
// the plain search they are judged by (the leftmost-longest word at each step).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wordlist {

inline const std::string kIdentifier = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

inline std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string Join(const std::vector<std::string>& words) {
    std::string alt;
    for (const std::string& w : words)
        alt += (alt.empty() ? "" : "|") + w;
    return alt;
}

// The leftmost-longest word at each step, a position at a time; with `icase` without regard to case.
inline std::vector<std::pair<uint64_t, uint64_t>> PlainSearch(const std::vector<std::string>& words,
                                                              const std::string& text, bool icase) {
    std::unordered_set<std::string> set;
    size_t longest = 0;
    for (const std::string& w : words) {
        set.insert(icase ? Lower(w) : w);
        longest = std::max(longest, w.size());
    }
    const std::string t = icase ? Lower(text) : text;
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t p = 0; p < t.size();) {
        size_t found = 0;
        for (size_t len = std::min<uint64_t>(longest, t.size() - p); len > 0 && !found; --len)
            if (set.count(t.substr(p, len))) found = len;
        if (found) {
            out.emplace_back(p, p + found);
            p += found;
        } else {
            ++p;
        }
    }
    return out;
}

} // namespace wordlist
