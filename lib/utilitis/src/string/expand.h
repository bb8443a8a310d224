// The expansion drivers: they rewrite a text by handing marked pieces of it to an IStrMatchCmd
// (string/match_cmd.h) and putting the command's result in their place. The string classes' members
// (stringEx::ExpandEscapes, ExpandEscapeChar, ExpandDelimited, ExpandDelimitedTo and the wide
// ExpandDelimitedInto) forward here; the functions can also be called directly.
//
// Escape drivers (marker: one escape character). A doubled escape character stands for one (two
// with keepDouble); an escape character at the very end is dropped only when the caller asks
// (dropTrailing / removeTrailing). For any other escape the command sees the rest of the text:
// 0 keeps the escape character and scanning goes on behind it; 1 replaces the escape character
// and GetMatchLength() elements after it by the result; anything else stops, leaving the rest of
// the text as it is.
//
// Delimited drivers (marker: the first character of the opening delimiter). A doubled marker is
// handled as in the escape drivers; an opening delimiter followed later by the closing one hands
// the text between them to the command: 1 replaces the whole reference, 0 keeps it, anything else
// stops. A lone marker, a reference without closing delimiter and an unrecognised reference all
// stay in the text: nothing is dropped that the command did not replace. Empty delimiters change
// nothing (the copying form copies the source).
//
// The copying drivers empty their output and reserve it once for floor(1.17 x source length)
// elements (plus the terminator); the source may be the output itself or a view of it.
#pragma once

#include "string/match_cmd.h"

namespace Zorv {

void StrExpandEscapes(const stringEx& src, stringEx& out, char esc, IStrMatchCmd<stringEx>& cmd,
                      bool dropTrailing, bool keepDouble);
void StrExpandEscapes(const wstringEx& src, wstringEx& out, wchar_t esc, IStrMatchCmd<wstringEx>& cmd,
                      bool dropTrailing, bool keepDouble);

void StrExpandEscapeChar(stringEx& s, char esc, IStrMatchCmd<stringEx>& cmd, bool removeTrailing,
                         bool keepDouble);
void StrExpandEscapeChar(wstringEx& s, wchar_t esc, IStrMatchCmd<wstringEx>& cmd, bool removeTrailing,
                         bool keepDouble);

void StrExpandDelimited(stringEx& s, const stringEx& open, const stringEx& close, IStrMatchCmd<stringEx>& cmd,
                        bool keepDouble);
void StrExpandDelimited(wstringEx& s, const wstringEx& open, const wstringEx& close,
                        IStrMatchCmd<wstringEx>& cmd, bool keepDouble);

void StrExpandDelimitedTo(const stringEx& src, stringEx& out, const stringEx& open, const stringEx& close,
                          IStrMatchCmd<stringEx>& cmd, bool keepDouble);
void StrExpandDelimitedTo(const wstringEx& src, wstringEx& out, const wstringEx& open, const wstringEx& close,
                          IStrMatchCmd<wstringEx>& cmd, bool keepDouble);

// The byte buffer's drivers: the same rules over bytes (no terminator is written).
void StrExpandEscapes(const byteEx& src, byteEx& out, uint8 esc, IStrMatchCmd<byteEx>& cmd, bool dropTrailing,
                      bool keepDouble);
void StrExpandEscapeChar(byteEx& s, uint8 esc, IStrMatchCmd<byteEx>& cmd, bool removeTrailing,
                         bool keepDouble);
void StrExpandDelimited(byteEx& s, const byteEx& open, const byteEx& close, IStrMatchCmd<byteEx>& cmd,
                        bool keepDouble);
void StrExpandDelimitedTo(const byteEx& src, byteEx& out, const byteEx& open, const byteEx& close,
                          IStrMatchCmd<byteEx>& cmd, bool keepDouble);

} // namespace Zorv
