// Strings one of which every match of a compiled 8-bit automaton begins with (an alternation of
// words, a set of prefixes): a search looks for the whole set at once and runs the automaton only
// from where one of them stands. Read off the automaton from its entry, one byte of the match at a
// time, as long as the strings stay few.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "regex/are_nfa.h"
#include "regex/are_required.h"

namespace Zorv::detail::regex {

// Bounds that keep the set small enough for one vector search.
inline constexpr size_t kAreMaxStartStrings = 64;
inline constexpr size_t kAreMaxStartLength = 8;
// The largest automaton whose start strings are read off (an alternation of ten thousand words).
inline constexpr int32_t kAreMaxStartStates = 262144;

// The set for the automaton c (no lookahead arcs): every match's text begins with one of the
// strings; a string may be shorter than some of the matches it stands for, never than a match.
// Empty when the set would hold more than maxStrings strings at every length, or when a match may
// be empty. colorOf: the colour of each byte (256 entries); fold: the name of each byte's class of
// bytes that fold alike (256 entries), or null when only exact bytes may be looked for. *cut (when
// given): whether the strings stopped growing because there would have been more than maxStrings, so
// that a larger bound may give other (longer) strings.
std::vector<AreRequiredString> AreFindStartStrings(const AreCompactNfa& c, const AreColor* colorOf,
                                                   const unsigned char* fold,
                                                   size_t maxStrings = kAreMaxStartStrings,
                                                   bool* cut = nullptr);

// The same set read in steps: a search that first asks for a few strings and, where they were cut,
// for more reads on from the depth at which the first ask stopped, not from the entry again.
class AreStartStrings {
public:
    // (c, colorOf and fold outlive the reader.)
    AreStartStrings(const AreCompactNfa& c, const AreColor* colorOf, const unsigned char* fold);
    // An automaton built from a plain list of words alone (regex/are_word_list.h), given as the
    // pattern's text (`words`, outliving the reader) and whether its case was ignored: the same
    // strings, read off the sorted words (tens of thousands of them) instead of the automaton's
    // state sets. Where the colours are not those such a list gives, the automaton is read.
    AreStartStrings(const AreCompactNfa& c, const AreColor* colorOf, const unsigned char* fold,
                    std::string_view words, bool ignoreCase);
    ~AreStartStrings();
    AreStartStrings(const AreStartStrings&) = delete;
    AreStartStrings& operator=(const AreStartStrings&) = delete;
    // What AreFindStartStrings(c, colorOf, fold, maxStrings, cut) gives, for a bound no smaller than
    // the last call's.
    std::vector<AreRequiredString> Find(size_t maxStrings, bool* cut = nullptr);
    // Whether the strings are read off the words (else off the automaton).
    bool ReadsWords() const;

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};

} // namespace Zorv::detail::regex
