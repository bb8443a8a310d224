// Strings one of which every match of a compiled 8-bit automaton holds, wherever in the match they
// stand: a search looks for them with the vector byte search and runs an automaton only around what
// it finds. The set is the cheapest cut of the automaton's steps (every way from the entry to the
// exit takes one of them), each step followed by the bytes the automaton is then forced to read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "regex/are_class_run.h"
#include "regex/are_nfa.h"
#include "string/multi_literal.h"

namespace Zorv::detail::regex {

// The bytes in a row; with `folded` each byte names its class of bytes that fold alike (the fold
// table's value), and any member of the class stands there. The string searches' own type: a set
// read off the automaton (tens of thousands of a word list's beginnings) is handed to them as it
// is, not copied.
using AreRequiredString = bytesearch::SetString;

// Bounds that keep both the analysis and the search that uses it cheap.
inline constexpr size_t kAreMaxRequiredStrings = 8;
inline constexpr size_t kAreMaxRequiredLength = 16;
inline constexpr int32_t kAreMaxRequiredStates = 2000;
// The largest estimated share of text positions at which a run of byte classes is looked for.
inline constexpr double kAreClassRunShare = 0.001;

// Estimated share of the bytes of program text that are b.
double AreByteShare(unsigned char b);

// The set for the automaton c (no lookahead arcs), or an empty set when every cut would cost more
// than scanning the text (a step that reads a wide class, or a match that may be empty).
// colorOf: the colour of each byte (256 entries); fold: the name of each byte's class of bytes
// that fold alike (256 entries), or null when only exact bytes may be looked for.
std::vector<AreRequiredString> AreFindRequired(const AreCompactNfa& c, const AreColor* colorOf,
                                               const unsigned char* fold);

// For an automaton whose matches hold no string worth looking for: the sets of bytes of a run of
// positions that every match reads one after another (states every match passes, each way out of one
// taking a byte to the same next state), the stretch of at most kAreMaxClassRun of them that looking
// for costs least by an estimate of how often each byte stands in text. Empty when there is none, or
// when it would turn up too often to beat running the automaton over the whole text.
std::vector<AreByteSet> AreFindClassRun(const AreCompactNfa& c, const AreColor* colorOf);

} // namespace Zorv::detail::regex
