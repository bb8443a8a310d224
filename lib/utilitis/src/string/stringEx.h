// The library's three string classes over one copy-on-write representation (basic_buffer.h):
//   stringEx   8-bit text (system encoding or UTF-8), zero-terminated
//   wstringEx  wide text, one 4-byte UTF-32 unit per element, zero-terminated
//   byteEx     raw bytes, no terminator
// and the library-wide empty objects EmptyString, EmptyWString and EmptyBytes.
//
// The members common to all three live in basic_buffer_ops<T, D>. Each class below has a marked
// section per family of members that exist for its flavour; a family declares its members in its
// section and defines them in its own files.
#pragma once

#include <cstdarg>
#include <functional>
#include <vector>

#include "string/basic_buffer.h"
#include "string/basic_buffer_ops.h"

namespace Zorv {

class stringEx;
class wstringEx;
class byteEx;
class RegexHandle;

// Names of the shared layer that the concrete classes re-export, so that a member of the same name
// added in a concrete class adds an overload instead of hiding the shared ones.
#define ZORV_BUFFER_OPS_NAMES(Base)                                                                          \
    using Base::Base;                                                                                        \
    using Base::operator=;                                                                                   \
    using Base::operator+=;                                                                                  \
    using Base::Append;                                                                                      \
    using Base::Assign;                                                                                      \
    using Base::AssignSub;                                                                                   \
    using Base::AssignWrap;                                                                                  \
    using Base::Clear;                                                                                       \
    using Base::Compare;                                                                                     \
    using Base::CompareRange;                                                                                \
    using Base::Erase;                                                                                       \
    using Base::Find;                                                                                        \
    using Base::FindChar;                                                                                    \
    using Base::FindFirstNotOf;                                                                              \
    using Base::FindFirstOf;                                                                                 \
    using Base::FindLastNotOf;                                                                               \
    using Base::FindLastOf;                                                                                  \
    using Base::Insert;                                                                                      \
    using Base::ReplaceRange;                                                                                \
    using Base::Resize;                                                                                      \
    using Base::RFind;                                                                                       \
    using Base::RFindChar;                                                                                   \
    using Base::SubCopy;                                                                                     \
    using Base::SubRef

class stringEx : public basic_buffer_ops<char, stringEx> {
    using Base = basic_buffer_ops<char, stringEx>;

public:
    ZORV_BUFFER_OPS_NAMES(Base);

    // ---- numbers: parsing and number text ----
    // Integer from (offset, maxCount) of the text; radix 2..36, or -1 to take it from a prefix.
    // *end (optional) receives the index of the first element behind the number; nothing is
    // written to it when offset >= Length(). Overflow: errno = ERANGE and a saturated value.
    int64_t ToInteger(uint64_t offset = 0, uint64_t maxCount = npos, int radix = 10,
                      uint64_t* end = nullptr) const;
    uint64_t ToUInteger(uint64_t offset = 0, uint64_t maxCount = npos, int radix = 10,
                        uint64_t* end = nullptr) const;
    double ToDouble(uint64_t offset = 0, uint64_t maxCount = npos, uint64_t* end = nullptr) const;
    // Text of a value in radix 2..36 with upper-case digits ('0' for any other radix); a '-' only
    // in radix 10. The Assign forms replace the text.
    stringEx& AppendInt(int64_t value, int radix = 10);
    stringEx& AppendUInt(uint64_t value, int radix = 10);
    stringEx& AssignInt(int64_t value, int radix = 10);
    stringEx& AssignUInt(uint64_t value, int radix = 10);

    // ---- case-insensitive, split, wildcard, trims ----
    // Case-insensitive comparison and search (string/nocase.h): each byte folds with tolower of the
    // byte taken as a signed char, in the current LC_CTYPE. Results as Compare and Find.
    int CompareNoCase(const stringEx& other) const noexcept;
    bool EqualsNoCase(const stringEx& other) const noexcept;
    // Compares the part (offset, count) of this string; an offset past the end compares as empty.
    int CompareRangeNoCase(uint64_t offset, uint64_t count, const stringEx& other) const noexcept;
    uint64_t FindNoCase(const stringEx& pattern, uint64_t start = 0) const noexcept;
    // The match that ends at or before index last.
    uint64_t RFindNoCase(const stringEx& pattern, uint64_t last = npos) const noexcept;
    uint64_t FindCharNoCase(int ch, uint64_t start = 0) const noexcept;
    uint64_t RFindCharNoCase(int ch, uint64_t last = npos) const noexcept;
    uint64_t FindFirstOfNoCase(const stringEx& set, uint64_t start = 0) const noexcept;

    // Splits into (offset, length) ranges at every separator and part counts (string/split.h,
    // which defines TextRange). True when the separator occurred.
    bool SplitRanges(std::vector<struct TextRange>& out, const stringEx& sep) const;
    bool SplitRanges(std::vector<struct TextRange>& out, const byteEx& sep) const;
    bool SplitRangesNoCase(std::vector<struct TextRange>& out, const stringEx& sep) const;
    uint64_t CountParts(const stringEx& sep) const noexcept;
    uint64_t CountParts(const byteEx& sep) const noexcept;
    uint64_t CountPartsNoCase(const stringEx& sep) const noexcept;

    // Wildcard match from offset (string/wildcard.h); Esc forms take an escape character, Pos forms
    // report where the trailing wildcard run began.
    bool WildcardMatch(const stringEx& pattern, uint64_t offset, char one, char many,
                       bool ignoreCase) const noexcept;
    bool WildcardMatchEsc(const stringEx& pattern, uint64_t offset, char one, char many, char escape,
                          bool ignoreCase) const noexcept;
    bool WildcardMatchPos(const stringEx& pattern, uint64_t& position, uint64_t offset, char one, char many,
                          bool ignoreCase) const noexcept;
    bool WildcardMatchEscPos(const stringEx& pattern, uint64_t& position, uint64_t offset, char one,
                             char many, char escape, bool ignoreCase) const noexcept;

    // Trims of NUL, TAB, LF, VT, CR and space (not FF); set tests on the first and last character.
    stringEx& TrimLeftInPlace();
    stringEx& TrimRightInPlace();
    bool IsFirstCharOneOf(const stringEx& set) const noexcept;
    bool IsLastCharOneOf(const stringEx& set) const noexcept;
    bool IsFirstCharOneOfNoCase(const stringEx& set) const noexcept;
    bool IsLastCharOneOfNoCase(const stringEx& set) const noexcept;
    bool StartsWith(const stringEx& prefix) const noexcept;

    // ---- formatting, case mapping, streams ----
    // Content := printf-style text of at most n - 1 characters (n counts the terminator); the forms
    // without n use n = 256. Longer output is cut silently; n = 0 and a format the platform refuses give
    // the empty string. The arguments must not point into this string's own text.
    stringEx& Format(uint64_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
    stringEx& FormatV(uint64_t n, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
    stringEx& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    stringEx& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Appends formatted text of at most n - 1 characters (nothing for n = 0 or a refused format).
    stringEx& AppendFormat(uint64_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
    stringEx& AppendFormatV(uint64_t n, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    stringEx& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    stringEx& AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Case of [offset, offset + count) changed in place (clipped to the text; count npos: to the end),
    // each byte through tolower/toupper of the current LC_CTYPE.
    stringEx& MakeLower(uint64_t offset = 0, uint64_t count = npos);
    stringEx& MakeUpper(uint64_t offset = 0, uint64_t count = npos);

    // ---- replace family, aliases, escapes ----
    // In-place replacements from `start` (the first one only unless `all`); each returns the number
    // of replacements. Replaced text is never searched again. Target, set and replacement may be
    // this string or views of it. Replace: exact text; ReplaceNoCase: text compared without regard
    // to case; ReplaceCharsNoCase: each character of the set (without regard to case) on its own;
    // ReplaceSpans: each maximal run of characters of the set as a whole.
    int32 Replace(const stringEx& target, const stringEx& replacement, uint64_t start = 0, bool all = true);
    int32 ReplaceNoCase(const stringEx& target, const stringEx& replacement, uint64_t start = 0,
                        bool all = true);
    int32 ReplaceCharsNoCase(const stringEx& set, const stringEx& replacement, uint64_t start = 0,
                             bool all = true);
    int32 ReplaceSpans(const stringEx& set, const stringEx& replacement, uint64_t start = 0, bool all = true);
    int32 ReplaceChars(const stringEx& set, const stringEx& replacement, uint64_t start = 0, bool all = true);
    int32 ReplaceSpansNoCase(const stringEx& set, const stringEx& replacement, uint64_t start = 0,
                             bool all = true);
    // The same replacements of every match from `start` on, written into out with the text before
    // `start` copied as it is; this string is unchanged. out may be this string or share its block,
    // and any argument may view out: the result is that of a separate output. Nothing to scan (start
    // at or past the end, empty target or set) leaves out empty; otherwise out holds the whole text.
    // Returns the number of replacements.
    int64_t ReplaceTo(stringEx& out, const stringEx& target, const stringEx& replacement,
                      uint64_t start = 0) const;
    int64_t ReplaceNoCaseTo(stringEx& out, const stringEx& target, const stringEx& replacement,
                            uint64_t start = 0) const;
    int64_t ReplaceCharsTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                           uint64_t start = 0) const;
    int64_t ReplaceCharsNoCaseTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                 uint64_t start = 0) const;
    int64_t ReplaceSpansTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                           uint64_t start = 0) const;
    int64_t ReplaceSpansNoCaseTo(stringEx& out, const stringEx& set, const stringEx& replacement,
                                 uint64_t start = 0) const;
    // One wide unit per byte, zero-extended (0x80-0xFF become U+0080-U+00FF).
    wstringEx Widen() const;

public:
    // ---- delimiters, fields, between, expansion ----
    // Cuts at the occurrences of a delimiter (string/delim_impl.h has the rules). Forward
    // occurrences never overlap; occurrences counted from the end are each searched before the start
    // of the previous one. NoCase forms compare through the 8-bit case folding. Result forms: a new
    // string (the whole source as a copy of the source object, nothing as a copy of EmptyString); a
    // Ref borrowed view into this string, valid while it is alive and unchanged; an output string,
    // which may be this string itself (then cut in place); Set forms replace the selection in place
    // (the new text may be this string) and leave the string unchanged when nothing is selected.

    // The text after forward occurrence n (from 1); n <= 0 gives the whole text.
    stringEx GetAfter(const stringEx& delim, int64_t n) const;
    void GetAfter(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetAfterNoCase(const stringEx& delim, int64_t n) const;
    void GetAfterNoCase(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetAfterRef(const stringEx& delim, int64_t n) const;
    stringEx GetAfterRefNoCase(const stringEx& delim, int64_t n) const;
    stringEx& SetAfter(const stringEx& delim, int64_t n, const stringEx& text);
    stringEx& SetAfterNoCase(const stringEx& delim, int64_t n, const stringEx& text);
    // The text after occurrence n counted from the end (0 is the last); with exactly n occurrences
    // the whole text.
    stringEx GetAfterLast(const stringEx& delim, int64_t n) const;
    void GetAfterLast(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetAfterLastNoCase(const stringEx& delim, int64_t n) const;
    void GetAfterLastNoCase(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetAfterLastRef(const stringEx& delim, int64_t n) const;
    stringEx GetAfterLastRefNoCase(const stringEx& delim, int64_t n) const;
    stringEx& SetAfterLast(const stringEx& delim, int64_t n, const stringEx& text);
    stringEx& SetAfterLastNoCase(const stringEx& delim, int64_t n, const stringEx& text);

    // Field n (from 0) between delimiter occurrences; field 0 of a text without the delimiter is
    // the whole text, a missing field is empty, n < 0 gives the whole text (empty delimiter: "").
    stringEx GetField(const stringEx& delim, int64_t n) const;
    void GetField(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetField(char delim, int64_t n) const;
    stringEx GetFieldNoCase(const stringEx& delim, int64_t n) const;
    void GetFieldNoCase(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetFieldRef(const stringEx& delim, int64_t n) const;
    stringEx GetFieldRefNoCase(const stringEx& delim, int64_t n) const;
    // Replaces field n; with fewer fields the last field is replaced.
    stringEx& SetField(const stringEx& delim, int64_t n, const stringEx& text);
    stringEx& SetFieldNoCase(const stringEx& delim, int64_t n, const stringEx& text);
    // Offset and length of field n (the last field when there are fewer); n < 0 gives the whole
    // text. False with both npos when there is no such field.
    bool GetFieldRange(const stringEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    bool GetFieldRangeNoCase(const stringEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    // The field holding index pos: its number (as GetField counts) and pos's offset in it. False,
    // both npos, for an index inside a delimiter, at or past the end, or an empty delimiter.
    bool FieldIndexOf(uint64_t pos, const stringEx& delim, uint64_t& index, uint64_t& offset) const;
    bool FieldIndexOfNoCase(uint64_t pos, const stringEx& delim, uint64_t& index, uint64_t& offset) const;
    // Field n counted from the end (0 follows the last occurrence).
    stringEx GetFieldFromEnd(const stringEx& delim, int64_t n) const;
    void GetFieldFromEnd(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetFieldFromEndNoCase(const stringEx& delim, int64_t n) const;
    void GetFieldFromEndNoCase(stringEx& out, const stringEx& delim, int64_t n) const;
    stringEx GetFieldFromEndRef(const stringEx& delim, int64_t n) const;
    stringEx GetFieldFromEndRefNoCase(const stringEx& delim, int64_t n) const;
    stringEx& SetFieldFromEnd(const stringEx& delim, int64_t n, const stringEx& text);
    stringEx& SetFieldFromEndNoCase(const stringEx& delim, int64_t n, const stringEx& text);

    // The text between pair n (from 0) of an opening and a closing delimiter; the closing one is
    // searched from the opening one's start. Empty or equal delimiters select nothing.
    stringEx GetBetween(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenNoCase(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenRef(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenRefNoCase(const stringEx& open, const stringEx& close, int64_t n) const;
    // n < 0 inserts the text at the start.
    stringEx& SetBetween(const stringEx& open, const stringEx& close, const stringEx& text, int64_t n);
    stringEx& SetBetweenNoCase(const stringEx& open, const stringEx& close, const stringEx& text, int64_t n);
    // Pairs counted from the end (0 is the last pair).
    stringEx GetBetweenFromEnd(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenFromEndNoCase(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenFromEndRef(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx GetBetweenFromEndRefNoCase(const stringEx& open, const stringEx& close, int64_t n) const;
    stringEx& SetBetweenFromEndNoCase(const stringEx& open, const stringEx& close, const stringEx& text,
                                      int64_t n);
    stringEx& SetBetweenFromEnd(const stringEx& open, const stringEx& close, const stringEx& text, int64_t n);
    // Into an output (which may be this string): pair n, or nothing (out emptied).
    void GetBetween(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const;
    void GetBetweenNoCase(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const;
    void GetBetweenFromEnd(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const;
    void GetBetweenFromEndNoCase(stringEx& out, const stringEx& open, const stringEx& close, int64_t n) const;
    // Offset and length of pair n's text; n < 0 gives (0, 0). The number of pairs, and the ranges
    // of all of them (true when there is at least one).
    bool GetBetweenRange(const stringEx& open, const stringEx& close, uint64_t& offset, uint64_t& length,
                         int64_t n) const;
    bool GetBetweenRangeNoCase(const stringEx& open, const stringEx& close, uint64_t& offset,
                               uint64_t& length, int64_t n) const;
    uint64_t CountBetween(const stringEx& open, const stringEx& close) const;
    uint64_t CountBetweenNoCase(const stringEx& open, const stringEx& close) const;
    bool SplitBetween(std::vector<struct TextRange>& out, const stringEx& open, const stringEx& close) const;
    bool SplitBetweenNoCase(std::vector<struct TextRange>& out, const stringEx& open,
                            const stringEx& close) const;

    // End tests (an empty argument gives true, a longer one false; NoCase through the 8-bit
    // folding), views without trailing or leading blanks (NUL, TAB, LF, VT, CR, space; a fully
    // blank text gives a view of length 0, or a copy of EmptyString from TrimLeftRef), and the
    // last index at or before `last` whose character is in the set without regard to case.
    bool EndsWith(const stringEx& suffix) const noexcept;
    bool StartsWithNoCase(const stringEx& prefix) const noexcept;
    bool EndsWithNoCase(const stringEx& suffix) const noexcept;
    stringEx TrimRightRef() const noexcept;
    stringEx TrimLeftRef() const noexcept;
    uint64_t FindLastOfNoCase(const stringEx& set, uint64_t last = npos) const noexcept;

    // Escapes through a table of (replacement, key) pairs, in place (string/escape.h).
    template <class Pair>
    stringEx& Unescape(char esc, const Pair* table, bool removeUnknown, bool keepDouble) {
        StrUnescape(*this, esc, table, removeUnknown, keepDouble);
        return *this;
    }
    template <class Pair> stringEx& Escape(char esc, const Pair* table, bool doubleEscape) {
        StrEscape(*this, esc, table, doubleEscape);
        return *this;
    }
    // Expansion through an IStrMatchCmd<stringEx> (string/expand.h): of escapes into an output, of
    // escapes in place, of delimited references in place and into an output.
    template <class Cmd>
    static void ExpandEscapes(const stringEx& src, stringEx& out, char esc, Cmd& cmd, bool dropTrailing,
                              bool keepDouble) {
        StrExpandEscapes(src, out, esc, cmd, dropTrailing, keepDouble);
    }
    template <class Cmd>
    stringEx& ExpandEscapeChar(char esc, Cmd& cmd, bool removeTrailing, bool keepDouble) {
        StrExpandEscapeChar(*this, esc, cmd, removeTrailing, keepDouble);
        return *this;
    }
    template <class Cmd>
    stringEx& ExpandDelimited(const stringEx& open, const stringEx& close, Cmd& cmd, bool keepDouble) {
        StrExpandDelimited(*this, open, close, cmd, keepDouble);
        return *this;
    }
    template <class Cmd>
    static void ExpandDelimitedTo(const stringEx& src, stringEx& out, const stringEx& open,
                                  const stringEx& close, Cmd& cmd, bool keepDouble) {
        StrExpandDelimitedTo(src, out, open, close, cmd, keepDouble);
    }

    // ---- regular expressions (defined by the regex module) ----
    // Compiles a pattern once for many searches (regex/regex_handle.h): ignoreCase, newline-sensitive,
    // extended (else basic) syntax, and convert: the alias shortcuts (\d, \w, ...) become bracket
    // expressions. A pattern starting with "***" is handed over unconverted, its newline mode taken
    // from its own "***:(?...)" letters. Empty or invalid: the null handle.
    static RegexHandle RegexCompile(stringEx pattern, bool ignoreCase, bool newline, bool extended,
                                    bool convert);
    // The n-th (from 0) successive match from `start`, through the calling thread's cached compile of
    // the pattern: out gets the whole match and each group (at most 9) as ranges of this text; a
    // group that took no part is (window start - 1, 0). notBol / notEol: this text's start and end
    // are no line start or end. context: the character before `start` counts for the first search.
    // An empty pattern releases the thread's cache and finds nothing.
    bool RegexFind(std::vector<struct TextRange>& out, stringEx pattern, uint64_t nth, uint64_t start,
                   bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol, bool convert,
                   bool context) const;
    bool RegexMatch(stringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                    bool extended, bool notBol, bool notEol, bool convert, bool context) const;
    // The same search with a compiled handle (the null handle finds nothing).
    bool RegexExec(std::vector<struct TextRange>& out, const RegexHandle& handle, uint64_t nth,
                   uint64_t start, bool notBol, bool notEol, bool context) const;
    // A match anywhere in the whole text; the second form gives its start and end.
    bool RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const;
    bool RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                   bool notEol) const;
    // Frees the calling thread's cached compile (threads call it when they end).
    static void RegexReleaseThreadCache();
    // The template with \0 .. \9 replaced by the texts of `groups` (ranges of this text).
    stringEx RegexExpandTemplate(const std::vector<struct TextRange>& groups, stringEx tmpl) const;
    // Replaces the n-th match from `start` by the expanded template (convert: its \n, \t, ...
    // escapes become their characters first); true when a match was replaced.
    bool RegexReplace(const RegexHandle& handle, stringEx tmpl, uint64_t nth, uint64_t start, bool notBol,
                      bool notEol, bool convert, bool context);
    bool RegexReplace(const stringEx& pattern, stringEx tmpl, uint64_t nth, uint64_t start, bool ignoreCase,
                      bool newline, bool extended, bool notBol, bool notEol, bool convert, bool context);
    // Replaces every match, in place or into out (this text unchanged; out may be this string);
    // the number of replacements. The pattern forms compile once per call.
    int64_t RegexReplaceAll(const RegexHandle& handle, stringEx tmpl, bool notBol, bool notEol, bool convert);
    int64_t RegexReplaceAll(stringEx& out, const RegexHandle& handle, stringEx tmpl, bool notBol, bool notEol,
                            bool convert) const;
    int64_t RegexReplaceAll(const stringEx& pattern, stringEx tmpl, bool ignoreCase, bool newline,
                            bool extended, bool notBol, bool notEol, bool convert);
    int64_t RegexReplaceAll(stringEx& out, const stringEx& pattern, stringEx tmpl, bool ignoreCase,
                            bool newline, bool extended, bool notBol, bool notEol, bool convert) const;

    // ---- byte buffer ----
    // A string over the byte buffer's block (same length and capacity, one more reference). It has
    // no terminator of its own until its first write; readers go by the length.
    static stringEx ShareCopy(const byteEx& bytes);

    // ---- widening and narrowing ----
    // Narrowing keeps the low byte of each wide unit.
    stringEx& AssignNarrow(const wstringEx& src);
    stringEx& AppendNarrow(const wstringEx& src);
    stringEx& AppendNarrow(const wchar_t* src); // up to the NUL; null appends nothing
    stringEx& AppendNarrow(const std::wstring& src);
    // A byteEx sharing this string's block (no terminator included).
    byteEx AsByteEx() const;
    // The UTF-8 byte-order mark EF BB BF, borrowed.
    static stringEx Utf8Bom() noexcept;

    // ---- characters of one or two units ----
    // Positions in a double-byte text: a byte of 0x80 or above followed by a byte of at most 0xBF
    // is one character of two bytes, every other byte a character of its own. Characters are
    // found by walking from the start, so every member agrees with CharCount. Indexes at or past
    // the end give npos (lengths -1).
    uint64_t CharCount() const noexcept;
    uint64_t CharIndex(uint64_t n) const noexcept;     // where character n (from 0) starts
    uint64_t NextCharIndex(uint64_t i) const noexcept; // start of the character after the one holding i
    uint64_t CharStart(uint64_t i) const noexcept;     // start of the character holding index i
    int32 CharLength(uint64_t i) const noexcept;       // units of the character holding index i
    int32 CharLengthOfNth(uint64_t n) const noexcept;
};

class wstringEx : public basic_buffer_ops<wchar_t, wstringEx> {
    using Base = basic_buffer_ops<wchar_t, wstringEx>;

public:
    ZORV_BUFFER_OPS_NAMES(Base);

    // ---- numbers: parsing and number text ----
    // As the stringEx members; blanks before a number are the wide space characters.
    int64_t ToInteger(uint64_t offset = 0, uint64_t maxCount = npos, int radix = 10,
                      uint64_t* end = nullptr) const;
    uint64_t ToUInteger(uint64_t offset = 0, uint64_t maxCount = npos, int radix = 10,
                        uint64_t* end = nullptr) const;
    double ToDouble(uint64_t offset = 0, uint64_t maxCount = npos, uint64_t* end = nullptr) const;
    wstringEx& AppendNumber(int64_t value, int radix = 10);
    wstringEx& AppendNumber(uint64_t value, int radix = 10);
    wstringEx& AssignNumber(int64_t value, int radix = 10);
    wstringEx& AssignNumber(uint64_t value, int radix = 10);
    // Other integer types go to the signed or the unsigned form by their signedness.
    template <class I>
        requires std::is_integral_v<I> && (!std::is_same_v<I, int64_t>) && (!std::is_same_v<I, uint64_t>)
    wstringEx& AppendNumber(I value, int radix = 10) {
        if constexpr (std::is_signed_v<I>)
            return AppendNumber(static_cast<int64_t>(value), radix);
        else
            return AppendNumber(static_cast<uint64_t>(value), radix);
    }
    template <class I>
        requires std::is_integral_v<I> && (!std::is_same_v<I, int64_t>) && (!std::is_same_v<I, uint64_t>)
    wstringEx& AssignNumber(I value, int radix = 10) {
        if constexpr (std::is_signed_v<I>)
            return AssignNumber(static_cast<int64_t>(value), radix);
        else
            return AssignNumber(static_cast<uint64_t>(value), radix);
    }

    // ---- case-insensitive, split, wildcard, trims ----
    // Case-insensitive comparison and search (string/nocase.h): each unit folds with WCharToLower.
    int CompareNoCase(const wstringEx& other) const noexcept;
    bool EqualsNoCase(const wstringEx& other) const noexcept;
    int CompareRangeNoCase(uint64_t offset, uint64_t count, const wstringEx& other) const noexcept;
    // Folds a copy of a long pattern: may raise the out-of-memory exception.
    uint64_t FindNoCase(const wstringEx& pattern, uint64_t start = 0) const;
    uint64_t RFindNoCase(const wstringEx& pattern, uint64_t last = npos) const noexcept;
    uint64_t FindCharNoCase(int ch, uint64_t start = 0) const;
    uint64_t RFindCharNoCase(int ch, uint64_t last = npos) const noexcept;
    uint64_t FindFirstOfNoCase(const wstringEx& set, uint64_t start = 0) const;
    uint64_t FindLastNotOfNoCase(const wstringEx& set, uint64_t last = npos) const;

    // Splits and part counts (string/split.h, which defines TextRange).
    bool SplitRangesNoCase(std::vector<struct TextRange>& out, const wstringEx& sep) const;
    uint64_t CountParts(const wstringEx& sep) const noexcept;
    uint64_t CountPartsNoCase(const wstringEx& sep) const;

    // Wildcard match from offset (string/wildcard.h); the wildcard and escape units are ints.
    bool WildcardMatch(const wstringEx& pattern, uint64_t offset, int one, int many,
                       bool ignoreCase) const noexcept;
    bool WildcardMatchEsc(const wstringEx& pattern, uint64_t offset, int one, int many, int escape,
                          bool ignoreCase) const noexcept;
    bool WildcardMatchPos(const wstringEx& pattern, uint64_t& position, uint64_t offset, int one, int many,
                          bool ignoreCase) const noexcept;
    bool WildcardMatchEscPos(const wstringEx& pattern, uint64_t& position, uint64_t offset, int one, int many,
                             int escape, bool ignoreCase) const noexcept;

    // Trims of WCharIsSpace units (separators and controls); set tests on the first and last unit.
    wstringEx& TrimLeftInPlace();
    wstringEx& TrimRightInPlace();
    bool IsFirstCharOneOf(const wstringEx& set) const noexcept;
    bool IsLastCharOneOf(const wstringEx& set) const noexcept;
    bool IsFirstCharOneOfNoCase(const wstringEx& set) const noexcept;
    bool IsLastCharOneOfNoCase(const wstringEx& set) const noexcept;
    bool StartsWith(const wstringEx& prefix) const noexcept;
    // Appends length / 4 units taken from the bytes (a trailing 1 to 3 bytes are ignored).
    wstringEx& AppendBytes(const byteEx& bytes);

    // ---- formatting, case mapping, streams ----
    // As the stringEx members, formatted by WideVsnprintf (string/format.h).
    wstringEx& Format(uint64_t n, const wchar_t* format, ...);
    wstringEx& FormatV(uint64_t n, const wchar_t* format, va_list args);
    wstringEx& Format(const wchar_t* format, ...);
    wstringEx& FormatV(const wchar_t* format, va_list args);
    wstringEx& AppendFormat(uint64_t n, const wchar_t* format, ...);
    wstringEx& AppendFormatV(uint64_t n, const wchar_t* format, va_list args);
    wstringEx& AppendFormat(const wchar_t* format, ...);
    wstringEx& AppendFormatV(const wchar_t* format, va_list args);
    // Case of a range changed in place through the Unicode simple case mappings (WCharToLower/Upper).
    wstringEx& MakeLower(uint64_t offset = 0, uint64_t count = npos);
    wstringEx& MakeUpper(uint64_t offset = 0, uint64_t count = npos);
    // Reverses the byte order of every unit (big-endian UTF-32 to native units and back).
    wstringEx& SwapBytes();

    // ---- replace family, aliases, escapes ----
    // The replace family (see stringEx); ReplaceChars and ReplaceCharsNoCase replace single
    // characters of the set, ReplaceSpansNoCase maximal runs of them (without regard to case).
    int32 Replace(const wstringEx& target, const wstringEx& replacement, uint64_t start = 0, bool all = true);
    int32 ReplaceNoCase(const wstringEx& target, const wstringEx& replacement, uint64_t start = 0,
                        bool all = true);
    int32 ReplaceChars(const wstringEx& set, const wstringEx& replacement, uint64_t start = 0,
                       bool all = true);
    int32 ReplaceCharsNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start = 0,
                             bool all = true);
    int32 ReplaceSpansNoCase(const wstringEx& set, const wstringEx& replacement, uint64_t start = 0,
                             bool all = true);
    int32 ReplaceSpans(const wstringEx& set, const wstringEx& replacement, uint64_t start = 0,
                       bool all = true);
    // Into an output, as the stringEx members.
    int64_t ReplaceTo(wstringEx& out, const wstringEx& target, const wstringEx& replacement,
                      uint64_t start = 0) const;
    int64_t ReplaceNoCaseTo(wstringEx& out, const wstringEx& target, const wstringEx& replacement,
                            uint64_t start = 0) const;
    int64_t ReplaceCharsTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                           uint64_t start = 0) const;
    int64_t ReplaceCharsNoCaseTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                 uint64_t start = 0) const;
    int64_t ReplaceSpansTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                           uint64_t start = 0) const;
    int64_t ReplaceSpansNoCaseTo(wstringEx& out, const wstringEx& set, const wstringEx& replacement,
                                 uint64_t start = 0) const;
    // Splits at every occurrence of the delimiter into (offset, length) ranges (string/split.h);
    // true when the delimiter occurred.
    bool SplitRanges(std::vector<struct TextRange>& out, const wstringEx& delimiter) const;
    // End and start tests, the NoCase ones through WCharToLower; an empty argument gives true.
    bool EndsWith(const wstringEx& suffix) const noexcept;
    bool StartsWithNoCase(const wstringEx& prefix) const noexcept;
    bool EndsWithNoCase(const wstringEx& suffix) const noexcept;
    // Set searches without regard to case: the last member at or before `last`, the first
    // non-member at or after `start`.
    uint64_t FindLastOfNoCase(const wstringEx& set, uint64_t last = npos) const;
    uint64_t FindFirstNotOfNoCase(const wstringEx& set, uint64_t start = 0) const;
    // Borrowed views of the text without trailing / leading wide space characters (WCharIsSpace);
    // valid while this string is alive and unchanged.
    wstringEx TrimRightRef() const;
    wstringEx TrimLeftRef() const;
    // The NUL-terminated head (null: none) followed by the tail, as a new string.
    static wstringEx Concat(const wchar_t* head, const wstringEx& tail);

public:
    // ---- delimiters, fields, between, expansion ----
    // The wide delimiter families, on the rules of the stringEx ones (string/delim_impl.h). Forms:
    // Find* give offset and length (false with both npos when nothing is selected); *Into write into
    // an output string, which may be this string (then cut in place), and empty it when nothing is
    // selected; the plain names give a new string; *Ref give a borrowed view (the whole text as a
    // copy of this string); Replace* replace the selection in place and return this string.

    // Field n (from 0); with fewer fields than n the Find and Replace forms take the last field.
    bool FindField(const wstringEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    void GetFieldInto(wstringEx& out, const wstringEx& delim, int64_t n) const;
    void GetFieldIntoNoCase(wstringEx& out, const wstringEx& delim, int64_t n) const;
    wstringEx GetField(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldRef(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldRefNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx& ReplaceField(const wstringEx& delim, int64_t n, const wstringEx& text);
    // The same selections under the stringEx names, and their case-insensitive forms.
    bool GetFieldRange(const wstringEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    bool GetFieldRangeNoCase(const wstringEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    wstringEx& SetField(const wstringEx& delim, int64_t n, const wstringEx& text);
    wstringEx& SetFieldNoCase(const wstringEx& delim, int64_t n, const wstringEx& text);
    wstringEx& SetFieldFromEndNoCase(const wstringEx& delim, int64_t n, const wstringEx& text);
    // Replaces everything after occurrence n counted from the end (the whole text with exactly n).
    wstringEx& SetAfterLastNoCase(const wstringEx& delim, int64_t n, const wstringEx& text);
    // The field holding index pos (see stringEx::FieldIndexOf).
    bool FieldIndexOf(uint64_t pos, const wstringEx& delim, uint64_t& index, uint64_t& offset) const;
    bool FieldIndexOfNoCase(uint64_t pos, const wstringEx& delim, uint64_t& index, uint64_t& offset) const;
    // Field n counted from the end.
    void GetFieldFromEndInto(wstringEx& out, const wstringEx& delim, int64_t n) const;
    void GetFieldFromEndIntoNoCase(wstringEx& out, const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldFromEnd(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldFromEndNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldFromEndRef(const wstringEx& delim, int64_t n) const;
    wstringEx GetFieldFromEndRefNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx& ReplaceFieldFromEnd(const wstringEx& delim, int64_t n, const wstringEx& text);
    // The text after forward occurrence n (from 1); n <= 0 selects the whole text.
    void GetAfterInto(wstringEx& out, const wstringEx& delim, int64_t n) const;
    void GetAfterIntoNoCase(wstringEx& out, const wstringEx& delim, int64_t n) const;
    wstringEx GetAfter(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterRef(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterRefNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx& ReplaceAfter(const wstringEx& delim, int64_t n, const wstringEx& text);
    wstringEx& ReplaceAfterNoCase(const wstringEx& delim, int64_t n, const wstringEx& text);
    // The text after occurrence n counted from the end (0 is the last).
    void GetAfterLastInto(wstringEx& out, const wstringEx& delim, int64_t n) const;
    void GetAfterLastIntoNoCase(wstringEx& out, const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterLast(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterLastNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterLastRef(const wstringEx& delim, int64_t n) const;
    wstringEx GetAfterLastRefNoCase(const wstringEx& delim, int64_t n) const;
    wstringEx& ReplaceAfterLast(const wstringEx& delim, int64_t n, const wstringEx& text);

    // The text between pair n of an opening and a closing delimiter. Here the plain names are the
    // borrowed views and the *Copy names the new strings. A negative n selects the empty text at 0
    // (counted from the start) or nothing (from the end).
    bool FindBetween(const wstringEx& open, const wstringEx& close, uint64_t& offset, uint64_t& length,
                     int64_t n) const;
    void GetBetweenInto(wstringEx& out, const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetween(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenCopy(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenCopyNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx& ReplaceBetween(const wstringEx& open, const wstringEx& close, const wstringEx& text,
                              int64_t n);
    wstringEx& ReplaceBetweenNoCase(const wstringEx& open, const wstringEx& close, const wstringEx& text,
                                    int64_t n);
    wstringEx GetBetweenFromEnd(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenFromEndNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenFromEndCopy(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx GetBetweenFromEndCopyNoCase(const wstringEx& open, const wstringEx& close, int64_t n) const;
    wstringEx& ReplaceBetweenFromEnd(const wstringEx& open, const wstringEx& close, const wstringEx& text,
                                     int64_t n);
    wstringEx& ReplaceBetweenFromEndNoCase(const wstringEx& open, const wstringEx& close,
                                           const wstringEx& text, int64_t n);
    // Into an output, ranges, counts and splits, as the stringEx members.
    void GetBetweenNoCase(wstringEx& out, const wstringEx& open, const wstringEx& close, int64_t n) const;
    void GetBetweenFromEnd(wstringEx& out, const wstringEx& open, const wstringEx& close, int64_t n) const;
    void GetBetweenFromEndNoCase(wstringEx& out, const wstringEx& open, const wstringEx& close,
                                 int64_t n) const;
    bool GetBetweenRange(const wstringEx& open, const wstringEx& close, uint64_t& offset, uint64_t& length,
                         int64_t n) const;
    bool GetBetweenRangeNoCase(const wstringEx& open, const wstringEx& close, uint64_t& offset,
                               uint64_t& length, int64_t n) const;
    uint64_t CountBetween(const wstringEx& open, const wstringEx& close) const;
    uint64_t CountBetweenNoCase(const wstringEx& open, const wstringEx& close) const;
    bool SplitBetween(std::vector<struct TextRange>& out, const wstringEx& open,
                      const wstringEx& close) const;
    bool SplitBetweenNoCase(std::vector<struct TextRange>& out, const wstringEx& open,
                            const wstringEx& close) const;

    // Escapes through a table of (replacement, key) pairs, in place (string/escape.h).
    template <class Pair>
    wstringEx& Unescape(wchar_t esc, const Pair* table, bool removeUnknown, bool keepDouble) {
        StrUnescape(*this, esc, table, removeUnknown, keepDouble);
        return *this;
    }
    template <class Pair> wstringEx& Escape(wchar_t esc, const Pair* table, bool doubleEscape) {
        StrEscape(*this, esc, table, doubleEscape);
        return *this;
    }
    // Expansion through an IStrMatchCmd<wstringEx> (string/expand.h).
    template <class Cmd>
    static void ExpandEscapes(const wstringEx& src, wstringEx& out, wchar_t esc, Cmd& cmd, bool dropTrailing,
                              bool keepDouble) {
        StrExpandEscapes(src, out, esc, cmd, dropTrailing, keepDouble);
    }
    template <class Cmd>
    wstringEx& ExpandEscapeChar(wchar_t esc, Cmd& cmd, bool removeTrailing, bool keepDouble) {
        StrExpandEscapeChar(*this, esc, cmd, removeTrailing, keepDouble);
        return *this;
    }
    template <class Cmd>
    wstringEx& ExpandDelimited(const wstringEx& open, const wstringEx& close, Cmd& cmd, bool keepDouble) {
        StrExpandDelimited(*this, open, close, cmd, keepDouble);
        return *this;
    }
    template <class Cmd>
    static void ExpandDelimitedInto(const wstringEx& src, wstringEx& out, const wstringEx& open,
                                    const wstringEx& close, Cmd& cmd, bool keepDouble) {
        StrExpandDelimitedTo(src, out, open, close, cmd, keepDouble);
    }

    // ---- regular expressions (defined by the regex module) ----
    // Compiles a pattern once for many searches (regex/regex_handle.h): ignoreCase, newline-sensitive,
    // extended (else basic) syntax, and convert: the alias shortcuts (\d, \w, ...) become bracket
    // expressions. A pattern starting with "***" is handed over unconverted, its newline mode taken
    // from its own "***:(?...)" letters. Empty or invalid: the null handle.
    static RegexHandle RegexCompile(wstringEx pattern, bool ignoreCase, bool newline, bool extended,
                                    bool convert);
    // The n-th (from 0) successive match from `start`, through the calling thread's cached compile of
    // the pattern: out gets the whole match and each group (at most 9) as ranges of this text; a
    // group that took no part is (window start - 1, 0). notBol / notEol: this text's start and end
    // are no line start or end. context: the character before `start` counts for the first search.
    // An empty pattern releases the thread's cache and finds nothing.
    bool RegexFind(std::vector<struct TextRange>& out, wstringEx pattern, uint64_t nth, uint64_t start,
                   bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol, bool convert,
                   bool context) const;
    bool RegexMatch(wstringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                    bool extended, bool notBol, bool notEol, bool convert, bool context) const;
    // The same search with a compiled handle (the null handle finds nothing).
    bool RegexExec(std::vector<struct TextRange>& out, const RegexHandle& handle, uint64_t nth,
                   uint64_t start, bool notBol, bool notEol, bool context) const;
    // A match anywhere in the whole text; the second form gives its start and end.
    bool RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const;
    bool RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                   bool notEol) const;
    // Frees the calling thread's cached compile (threads call it when they end).
    static void RegexReleaseThreadCache();
    // The template with \0 .. \9 replaced by the texts of `groups` (ranges of this text).
    wstringEx RegexExpandTemplate(const std::vector<struct TextRange>& groups, wstringEx tmpl) const;
    // Replaces the n-th match from `start` by the expanded template (convert: its \n, \t, ...
    // escapes become their characters first); true when a match was replaced.
    bool RegexReplace(const RegexHandle& handle, wstringEx tmpl, uint64_t nth, uint64_t start, bool notBol,
                      bool notEol, bool convert, bool context);
    bool RegexReplace(const wstringEx& pattern, wstringEx tmpl, uint64_t nth, uint64_t start, bool ignoreCase,
                      bool newline, bool extended, bool notBol, bool notEol, bool convert, bool context);
    // Replaces every match, in place or into out (this text unchanged; out may be this string);
    // the number of replacements. The pattern forms compile once per call.
    int64_t RegexReplaceAll(const RegexHandle& handle, wstringEx tmpl, bool notBol, bool notEol,
                            bool convert);
    int64_t RegexReplaceAll(wstringEx& out, const RegexHandle& handle, wstringEx tmpl, bool notBol,
                            bool notEol, bool convert) const;
    int64_t RegexReplaceAll(const wstringEx& pattern, wstringEx tmpl, bool ignoreCase, bool newline,
                            bool extended, bool notBol, bool notEol, bool convert);
    int64_t RegexReplaceAll(wstringEx& out, const wstringEx& pattern, wstringEx tmpl, bool ignoreCase,
                            bool newline, bool extended, bool notBol, bool notEol, bool convert) const;

    // ---- byte buffer ----
    // A wide string over the byte buffer's block: length and capacity are the byte counts / 4.
    static wstringEx ShareCopy(const byteEx& bytes);

    // ---- widening and narrowing ----
    // Widening maps each byte to the unit of the same value (0x80..0xFF give U+0080..U+00FF);
    // narrowing keeps each unit's low byte, so narrowing a widened text gives back its bytes.
    static stringEx Narrow(const wstringEx& src);
    static stringEx& Narrow(const wstringEx& src, stringEx& out);
    stringEx Narrow() const { return Narrow(*this); }
    wstringEx& AppendWiden(const stringEx& src);
    wstringEx& AppendWiden(const char* src); // up to the NUL; null appends nothing
    wstringEx& AppendWiden(const std::string& src);
    wstringEx& AssignWiden(const stringEx& src);
    // A byteEx sharing this string's block: 4 bytes per unit in native order.
    byteEx AsByteEx() const;
    // The identity of the conversion set, for generic code that asks for a wide string.
    static const wstringEx& Self(const wstringEx& w) noexcept { return w; }
    // The byte-order mark U+FEFF as a one-unit borrowed string.
    static wstringEx WideBom() noexcept;

    // ---- characters of one or two units ----
    // Positions in UTF-16 text held one code unit per element: a high surrogate (low 16 bits
    // D800-DBFF) followed by a low surrogate (DC00-DFFF) is one character of two units, every other
    // unit (a lone surrogate too) a character of its own. As the stringEx members.
    uint64_t CharCount() const noexcept;
    uint64_t CharIndex(uint64_t n) const noexcept;
    uint64_t NextCharIndex(uint64_t i) const noexcept;
    uint64_t CharStart(uint64_t i) const noexcept;
    int32 CharLength(uint64_t i) const noexcept;
    int32 CharLengthOfNth(uint64_t n) const noexcept;
};

class byteEx : public basic_buffer_ops<uint8, byteEx> {
    using Base = basic_buffer_ops<uint8, byteEx>;

public:
    ZORV_BUFFER_OPS_NAMES(Base);

    // ---- replace family, aliases, escapes ----
    // Set tests (false for an empty buffer or set) and prefix and suffix tests (an empty argument
    // gives true), bytes compared exactly.
    bool IsFirstCharOneOf(const byteEx& set) const noexcept;
    bool IsLastCharOneOf(const byteEx& set) const noexcept;
    bool StartsWith(const byteEx& prefix) const noexcept;
    bool EndsWith(const byteEx& suffix) const noexcept;
    // Every occurrence (or only the first) of the pattern from `start` on, or each byte of the
    // set, replaced in place; replaced bytes are never searched again. The pattern, set and
    // replacement may be this buffer or views of it. Returns the number of replacements.
    int64_t Replace(const byteEx& pattern, const byteEx& replacement, uint64_t start, bool all);
    int64_t Replace(const byteEx& pattern, const byteEx& replacement, bool all);
    int64_t ReplaceChars(const byteEx& set, const byteEx& replacement, uint64_t start, bool all);
    int64_t ReplaceChars(const byteEx& set, const byteEx& replacement, bool all);
    // Every match of the whole buffer replaced, written into out (as stringEx::ReplaceTo).
    int64_t ReplaceTo(byteEx& out, const byteEx& pattern, const byteEx& replacement) const;
    int64_t ReplaceCharsTo(byteEx& out, const byteEx& set, const byteEx& replacement) const;

    // ---- delimiters, fields, between, expansion ----
    // The stringEx delimiter families over bytes (string/delim_impl.h has the rules): the bytes
    // after forward occurrence n (from 1), after occurrence n from the end (0 is the last), field n
    // from the start or from the end, each as a new buffer (nothing: a copy of EmptyBytes), a Ref
    // borrowed view into this buffer, into an output (which may be this buffer), or replaced in
    // place (Set; nothing selected leaves the buffer unchanged).
    void GetAfter(byteEx& out, const byteEx& delim, int64_t n) const;
    byteEx GetAfter(const byteEx& delim, int64_t n) const;
    byteEx GetAfterRef(const byteEx& delim, int64_t n) const;
    byteEx& SetAfter(const byteEx& delim, int64_t n, const byteEx& replacement);
    void GetAfterLast(byteEx& out, const byteEx& delim, int64_t n) const;
    byteEx GetAfterLast(const byteEx& delim, int64_t n) const;
    byteEx GetAfterLastRef(const byteEx& delim, int64_t n) const;
    byteEx& SetAfterLast(const byteEx& delim, int64_t n, const byteEx& replacement);
    void GetField(byteEx& out, const byteEx& delim, int64_t n) const;
    byteEx GetField(const byteEx& delim, int64_t n) const;
    byteEx GetFieldRef(const byteEx& delim, int64_t n) const;
    // With fewer fields than n the last field is replaced or located.
    byteEx& SetField(const byteEx& delim, int64_t n, const byteEx& replacement);
    bool GetFieldRange(const byteEx& delim, int64_t n, uint64_t& offset, uint64_t& length) const;
    void GetFieldFromEnd(byteEx& out, const byteEx& delim, int64_t n) const;
    byteEx GetFieldFromEnd(const byteEx& delim, int64_t n) const;
    byteEx GetFieldFromEndRef(const byteEx& delim, int64_t n) const;
    byteEx& SetFieldFromEnd(const byteEx& delim, int64_t n, const byteEx& replacement);
    bool FieldIndexOf(uint64_t pos, const byteEx& delim, uint64_t& index, uint64_t& offset) const;
    // The bytes between pair n of an opening and a closing delimiter (from the start; n < 0 is the
    // empty range at 0) or counted from the end, and the ranges and number of all pairs.
    void GetBetween(byteEx& out, const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx GetBetween(const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx GetBetweenRef(const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx& SetBetween(const byteEx& open, const byteEx& close, const byteEx& replacement, int64_t n);
    bool GetBetweenRange(const byteEx& open, const byteEx& close, uint64_t& offset, uint64_t& length,
                         int64_t n) const;
    uint64_t CountBetween(const byteEx& open, const byteEx& close) const;
    bool SplitBetween(std::vector<struct TextRange>& out, const byteEx& open, const byteEx& close) const;
    void GetBetweenFromEnd(byteEx& out, const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx GetBetweenFromEnd(const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx GetBetweenFromEndRef(const byteEx& open, const byteEx& close, int64_t n) const;
    byteEx& SetBetweenFromEnd(const byteEx& open, const byteEx& close, const byteEx& replacement, int64_t n);

    // Escapes through a table of (replacement, key) byte pairs, in place (string/escape.h), and
    // expansion through an IStrMatchCmd<byteEx> (string/expand.h): the rules of the text strings.
    template <class Pair>
    byteEx& Unescape(uint8 esc, const Pair* table, bool removeUnknown, bool keepDouble) {
        StrUnescape(*this, esc, table, removeUnknown, keepDouble);
        return *this;
    }
    template <class Pair> byteEx& Escape(uint8 esc, const Pair* table, bool doubleEscape) {
        StrEscape(*this, esc, table, doubleEscape);
        return *this;
    }
    template <class Cmd>
    static void ExpandEscapes(const byteEx& src, byteEx& out, uint8 esc, Cmd& cmd, bool dropTrailing,
                              bool keepDouble) {
        StrExpandEscapes(src, out, esc, cmd, dropTrailing, keepDouble);
    }
    template <class Cmd> byteEx& ExpandEscapeChar(uint8 esc, Cmd& cmd, bool removeTrailing, bool keepDouble) {
        StrExpandEscapeChar(*this, esc, cmd, removeTrailing, keepDouble);
        return *this;
    }
    template <class Cmd>
    byteEx& ExpandDelimited(const byteEx& open, const byteEx& close, Cmd& cmd, bool keepDouble) {
        StrExpandDelimited(*this, open, close, cmd, keepDouble);
        return *this;
    }
    template <class Cmd>
    static void ExpandDelimitedTo(const byteEx& src, byteEx& out, const byteEx& open, const byteEx& close,
                                  Cmd& cmd, bool keepDouble) {
        StrExpandDelimitedTo(src, out, open, close, cmd, keepDouble);
    }

    // ---- byte buffer ----
    // Hex text: two digits per byte (upper or lower case), the separator between bytes. The output
    // forms overwrite out, which may share its block with this buffer; the separator may view out.
    void ToHex(stringEx& out, const stringEx& sep, bool upper) const;
    stringEx ToHex(const stringEx& sep, bool upper) const;
    void ToHex(wstringEx& out, const wstringEx& sep, bool upper) const;
    wstringEx ToHex(const wstringEx& sep, bool upper) const;
    // Content := the bytes of hex text: pairs of digits every sep.Length() + 2 characters, each
    // read as a radix-16 number of at most two characters (whatever stands between the pairs is
    // skipped; a pair without a digit gives 0, a final single digit a byte of its own).
    byteEx& FromHex(const stringEx& hex, const stringEx& sep);
    byteEx& FromHex(const wstringEx& hex, const wstringEx& sep);
    // C source declaring the bytes as an array: "[const ]unsigned char name[] = {" and lines of up
    // to 12 items "0XHH"; an empty name gives an empty text.
    stringEx ToCArray(const stringEx& name, bool isConst) const;
    // Raw appends: the bytes of a terminated 8-bit text (without its NUL), the 4-byte units of a
    // terminated wide text or of a wstringEx in memory order. No terminator is ever added.
    byteEx& Append(const char* s);
    byteEx& Append(const wchar_t* s);
    byteEx& Append(const wstringEx& s);
};

static_assert(sizeof(stringEx) == 32 && sizeof(wstringEx) == 32 && sizeof(byteEx) == 32);
static_assert(sizeof(wchar_t) == 4);

// Library-wide empty objects (all four words zero, valid before any constructor runs). Functions
// that yield nothing return a copy of, or a reference to, the matching one.
extern const stringEx EmptyString;
extern const wstringEx EmptyWString;
extern const byteEx EmptyBytes;

// The byte-order marks as borrowed constants (see stringEx::Utf8Bom, wstringEx::WideBom).
stringEx Utf8Bom() noexcept;
wstringEx WideBom() noexcept;

} // namespace Zorv

template <> struct std::hash<Zorv::stringEx> {
    std::size_t operator()(const Zorv::stringEx& s) const noexcept { return s.Hash(); }
};
template <> struct std::hash<Zorv::wstringEx> {
    std::size_t operator()(const Zorv::wstringEx& s) const noexcept { return s.Hash(); }
};
template <> struct std::hash<Zorv::byteEx> {
    std::size_t operator()(const Zorv::byteEx& s) const noexcept { return s.Hash(); }
};
