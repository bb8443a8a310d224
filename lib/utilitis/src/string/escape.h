// Escaping and unescaping through tables of (replacement, key) pairs (string/alias_tables.h has the
// pair type and the 8-bit tables; the wide tables are here). An escape character followed by a
// row's key stands for the row's replacement; rows are tried in table order up to the pair whose
// two strings are both empty. The string classes' Unescape and Escape members forward here.
//
// Unescape, scanning left to right: a doubled escape character stays doubled with keepDouble,
// else becomes one (the remaining one is not examined again); an escape followed by a row's whole
// key becomes the row's replacement (the replacement is not examined again); an escape that no row
// matches, or that ends the text, is removed with removeUnknown, else kept. A row with an empty key
// matches every escape.
//
// Escape: with doubleEscape every escape character is doubled first; then, row after row, every
// occurrence of a non-empty replacement becomes the escape character and the key. Later rows also
// see what earlier ones inserted.
#pragma once

#include "string/alias_tables.h"

namespace Zorv {

void StrUnescape(stringEx& s, char esc, const EscapePair* table, bool removeUnknown, bool keepDouble);
void StrUnescape(wstringEx& s, wchar_t esc, const WEscapePair* table, bool removeUnknown, bool keepDouble);
void StrEscape(stringEx& s, char esc, const EscapePair* table, bool doubleEscape);
void StrEscape(wstringEx& s, wchar_t esc, const WEscapePair* table, bool doubleEscape);
void StrUnescape(byteEx& s, uint8 esc, const BEscapePair* table, bool removeUnknown, bool keepDouble);
void StrEscape(byteEx& s, uint8 esc, const BEscapePair* table, bool doubleEscape);

// The wide twins of RegexDirectorMark, RegexAliasTable and EscapeAliasTable: the same rows over
// wide literals (borrowed, constant-initialised, readable from any thread).
extern const wstringEx WRegexDirectorPrefix;
extern const WEscapePair WRegexAliasTable[kRegexAliasRows + 1];
extern const WEscapePair WEscapeAliasTable[kEscapeAliasRows + 1];

} // namespace Zorv
