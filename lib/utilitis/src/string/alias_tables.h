// The library's escape tables: the regular-expression director mark "***", the alias table that
// turns perl-style class escapes of a pattern ("\d", "\W", ...) into bracket expressions, and the
// escape table of replacement texts ("\t", "\n", ...). A table is an array of (replacement, key)
// pairs read in order up to the first pair whose two strings are both empty; it is handed to the
// unescape and escape operations with the backslash as escape character.
//
// Every string here borrows a literal: nothing allocates, and the objects are constant-initialised,
// so they are readable before any static constructor runs and from any thread.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// One entry of an escape table: the text that stands for the escape, and the text written after
// the escape character.
template <class S> struct TEscapePair {
    S replacement;
    S key;
};
using EscapePair = TEscapePair<stringEx>;
using WEscapePair = TEscapePair<wstringEx>;
using BEscapePair = TEscapePair<byteEx>;

// Number of entries of a table before its terminating pair.
template <class S> uint64_t EscapeTableRows(const TEscapePair<S>* table) {
    uint64_t n = 0;
    while (table[n].replacement.Length() != 0 || table[n].key.Length() != 0)
        ++n;
    return n;
}

// A pattern starting with this mark is handed to the engine without alias conversion.
extern const stringEx RegexDirectorMark;
inline const stringEx& RegexDirectorPrefix = RegexDirectorMark;

// 27 rows: the class escapes a l u s d x p o O w W A L U S D X P < > (the upper-case ones and
// "<" ">" negated), the control escapes r n b t v, and the quotes; then the terminator.
inline constexpr uint64_t kRegexAliasRows = 27;
extern const EscapePair RegexAliasTable[kRegexAliasRows + 1];

// 7 rows: r n b t v and the two quotes (the last seven rows of RegexAliasTable); then the terminator.
inline constexpr uint64_t kEscapeAliasRows = 7;
extern const EscapePair EscapeAliasTable[kEscapeAliasRows + 1];

} // namespace Zorv
