// Wildcard match of a text against a pattern with a one-element and a many-element wildcard, both
// chosen by the caller, optionally with an escape character that makes the next pattern element
// literal, and optionally reporting where the trailing wildcard run of the match began. The
// string classes' WildcardMatch* members forward here.
//
// Text and pattern are counted: matching never reads past either length to look for a terminator
// (views are not terminated). An embedded NUL still ends the text or the pattern, as a terminator
// would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::wildcard {

struct Options {
    int32_t one;    // matches any one element
    int32_t many;   // matches any run of elements, the empty run included
    int32_t escape; // makes the next pattern element literal; ignored unless useEscape
    bool useEscape;
    bool ignoreCase; // literal elements fold as in string/nocase.h
};

// Matches t[offset .. n) against p[0 .. pn). An offset at or past n never matches. On success
// *runStart (when not null) receives the index in t where the last open wildcard run began, or
// the index of the text's last element when no run is open; on failure it is left alone.
template <class C>
bool Match(const C* t, size_t n, size_t offset, const C* p, size_t pn, const Options& opt,
           uint64_t* runStart);

} // namespace Zorv::wildcard
