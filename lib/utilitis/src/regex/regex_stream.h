// For scanners that read a long input a window at a time and whose pattern may match across line
// ends: one search step over the window that tells a final match from one the input behind the
// window may still change, and from where a match may still begin, so that the scanner holds the
// input only from there on instead of all of it.
#pragma once

#include <cstdint>

#include "regex/are.h"
#include "regex/regex_handle.h"

namespace Zorv {

// True when RegexSearchStep can search with the handle: the pattern has no back reference and no
// lookahead constraint (both look beyond what a window shows). The null handle gives false.
bool RegexCanStream(const RegexHandle& handle);

// The first match in text[0, length) as RegexSearchFirst finds it in the whole input, the whole match
// only. The text starts either where a search starts (`resumed` false) or inside a search that an
// earlier step left undecided (`resumed` true); either way `before` is the character in front of the
// text (its code, -1 at the input's start), read as the pattern reads any character in front of a
// position, as for RegexSearchFirst.
// With `more` the input goes on behind the text: ARE_OK only for a match that no further input can
// move or lengthen; ARE_NO_MATCH sets `liveFrom` to the offset from which a match may still begin
// once more input has come (the length when none may), and nothing in front of it is needed again.
// Without `more` the text ends the input and `liveFrom` is the length. Failures as RegexSearchFirst;
// a handle RegexCanStream refuses gives ARE_ERR_INVALID_ARGUMENT.
int RegexSearchStep(const RegexHandle& handle, const char* text, uint64_t length, int64_t before,
                    bool resumed, bool more, AreMatch& match, uint64_t& liveFrom);
int RegexSearchStep(const RegexHandle& handle, const wchar_t* text, uint64_t length, int64_t before,
                    bool resumed, bool more, AreMatch& match, uint64_t& liveFrom);

} // namespace Zorv
