// The advanced regular-expression engine: compile a pattern, search a text with it, release it.
// Errors are result numbers only; the engine keeps no global state and never throws. One compiled
// AreRegex may be searched by several threads at once.
#pragma once

#include <cstdint>

namespace Zorv {

struct AreRegex;

// The release entry of the character instance that compiled a record.
struct AreFuncTable {
    void (*release)(AreRegex* re);
};

// Filled by AreCompile, owned by the caller.
struct AreRegex {
    uint32_t magic = 0;      // kAreMagic while the record holds a compiled program
    uint64_t groupCount = 0; // capture groups
    int64_t info = 0;        // ARE_INFO_* bits
    int32_t charSize = 0;    // 1 (8-bit instance) or 4 (wide instance)
    void* program = nullptr;
    const AreFuncTable* functions = nullptr;
};

inline constexpr uint32_t kAreMagic = 0xfed7;

// One result slot in characters from the start of the searched text; the end is exclusive.
// A group that took no part in the match holds (-1, -1).
struct AreMatch {
    int64_t start;
    int64_t end;
};

// Optional extra result under ARE_WANT_DETAILS.
struct AreDetails {
    int64_t coldStart;
    int64_t textLength;
};

// Compile flags.
enum : int32_t {
    ARE_BASIC = 0x0000,
    ARE_EXTENDED = 0x0001,
    ARE_ADVANCED_FEATURES = 0x0002,
    ARE_ADVANCED = 0x0003,
    ARE_LITERAL = 0x0004,
    ARE_IGNORE_CASE = 0x0008,
    ARE_NO_SUBMATCH = 0x0010,
    ARE_EXPANDED = 0x0020,
    ARE_NEWLINE_STOP = 0x0040,
    ARE_NEWLINE_ANCHOR = 0x0080,
    ARE_NEWLINE_SENSITIVE = 0x00C0,
    ARE_WANT_DETAILS = 0x0200,
    ARE_TEXT_START_ONLY = 0x0400,
    ARE_TEST_EQUIVALENCE = 0x1000,
    ARE_TRACE = 0x2000,
};

// Exec flags.
enum : int32_t {
    ARE_NOT_BOL = 0x01,
    ARE_NOT_EOL = 0x02,
    ARE_SMALL_CACHE = 0x20,
};

// Information bits of a compiled pattern.
enum : int64_t {
    ARE_INFO_BACKREF = 0x0001,
    ARE_INFO_LOOKAHEAD = 0x0002,
    ARE_INFO_BOUNDS = 0x0004,
    ARE_INFO_BRACES = 0x0008,
    ARE_INFO_ALNUM_ESCAPE = 0x0010,
    ARE_INFO_ERE_PAREN = 0x0020,
    ARE_INFO_BRACKET_ESCAPE = 0x0040,
    ARE_INFO_NONPOSIX = 0x0080,
    ARE_INFO_UNSPECIFIED = 0x0100,
    ARE_INFO_UNPORTABLE = 0x0200,
    ARE_INFO_LOCALE = 0x0400,
    ARE_INFO_EMPTY_MATCH = 0x0800,
    ARE_INFO_IMPOSSIBLE = 0x1000,
    ARE_INFO_SHORTEST = 0x2000,
};

// Result numbers.
enum : int {
    ARE_OK = 0,
    ARE_NO_MATCH = 1,
    ARE_ERR_BAD_PATTERN = 2,
    ARE_ERR_COLLATE = 3,
    ARE_ERR_CLASS = 4,
    ARE_ERR_ESCAPE = 5,
    ARE_ERR_BACKREF = 6,
    ARE_ERR_BRACKET = 7,
    ARE_ERR_PAREN = 8,
    ARE_ERR_BRACE = 9,
    ARE_ERR_BAD_COUNT = 10,
    ARE_ERR_RANGE = 11,
    ARE_ERR_NO_MEMORY = 12,
    ARE_ERR_BAD_REPEAT = 13,
    ARE_ERR_INTERNAL = 15,
    ARE_ERR_INVALID_ARGUMENT = 16,
    ARE_ERR_MIXED = 17,
    ARE_ERR_BAD_OPTION = 18,
};

// Compile limits. AreCompile gives ARE_ERR_NO_MEMORY when an allocation fails or when a pattern
// reaches one of these, and at no other time; each is far beyond what ordinary patterns need:
// - 256 MiB of states and arcs held by one automaton (one per pattern, per group and per
//   lookahead; a state takes 64 bytes, an arc 72): an alternation of a million pattern
//   characters (70,000 words of 8 to 16 letters) fits;
// - 250,000 states made while one automaton's constraints are moved to its ends and 400,000 while
//   they are resolved instead (below), 4,000,000 states made in one compilation;
// - 4,000,000 extra blocks of ten arcs (past a state's first ten) and 4,000,000 subexpression
//   records made in one compilation;
// - 400 levels of nested groups and lookaheads, each group or lookahead one level, where what
//   follows a capturing group, a back reference or a clash of greediness in its sequence is one
//   level deeper than that piece (so also 400 capturing groups in a row);
// - 32,767 colours (classes of characters the pattern tells apart) and 32,000 subexpressions.
// A counted repetition is copied as often as its upper bound says (or its lower bound, without
// one), and every node of the subexpression tree gets an automaton of its own copied from its
// stretch: both are counted before the copies are made, and a pattern whose copies would pass the
// limits above is refused at once.
// Cycles of arcs that consume nothing (a repeated group that can match the empty string, or
// constraints alone in a repeated group) are no limit: they are broken before the automaton is
// optimised. The constraints (anchors, word boundaries) are moved to the automaton's ends arc by
// arc; where that takes more than a few milliseconds (long runs of constraint alternatives, such
// as "((\Y|b)*){255}", whose ways through the moves spell out one by one), they are resolved
// instead by carrying the colour of the character before and the requirement on the character
// after along each run, which costs the run's length, and the pattern is answered within seconds:
// compiled, or refused when its automaton passes the limits above.

// 8-bit instance. The pattern and the text are exactly `length` characters; neither needs a
// terminator.
// `before`: where the text goes on from earlier text (a search that resumes behind a match), the
// character in front of it. A match at the text's start then reads it as it reads the character in
// front of any other position: a word constraint there judges it, "^" matches there only behind a
// newline under ARE_NEWLINE_ANCHOR (ARE_NOT_BOL changes nothing then), and \A does not match there.
// Null, or left out: the text starts its input, and ARE_NOT_BOL says whether it starts a line.
int AreCompile(AreRegex* re, const char* pattern, uint64_t length, int32_t flags);
int AreExec(const AreRegex* re, const char* text, uint64_t length, AreDetails* details, uint64_t slots,
            AreMatch* match, int32_t flags, const char* before = nullptr);

// Work budget of one AreExec call. A search with back references (whose candidates are verified
// and retried split point by split point) or with lookahead constraints may spend at most
// 20,000,000 + 256 x length units of work, where a unit is: a character consumed by any DFA scan of
// the call, an automaton state walked when a state set is computed afresh, one for each candidate,
// split point, placement and lookahead check tried, one for each position a lookahead constraint's
// marks cover, and for each comparison of a copy of a group's text one plus one per 32 characters
// compared (one per character when case is ignored); a look along a stretch for the first
// character of a copy costs one per 32 characters passed over. What is charged is what was actually scanned,
// so a search that is linear in the text stays far below the budget; one that is not ends with
// ARE_ERR_NO_MEMORY once the budget is spent. The runs of the pattern's automaton from the
// beginnings of a line cost the line about once, whatever its length (a run that meets an earlier
// one where that one failed stops there), the parts of a pattern without back references are
// placed as in a search without them, and where a pattern begins with a group followed by a part
// of a fixed length (as (a*)b\1 does), the beginnings whose group reaches no place that holds the
// parts after it are passed over a line at a time ((a*)b\1 on a line of 100,000 a and a b costs a
// few passes over the line), so error 12 comes from the placements of groups and references alone:
// (a*)(a*)\1\2\1b on 2,000 characters (some 900,000 placements) stays within the budget, on 3,000
// it does not. Other searches are linear and are never cut off.
//
// A lookahead constraint costs linear time in total over a text: a check scans from its position
// until the constraint's automaton first succeeds or dies; once a constraint's checks have cost
// about what one backward run of its automaton from the text's end to the position would (4,096
// units more, so short texts never make one), that run is made, marking in a bitmap of one bit per
// character every position where the constraint holds, and later checks read the bitmap (a
// position lower than the marked ones extends the run). The bitmap takes length / 8 bytes per
// constraint that needs one; when there is no memory for it, checks go on scanning.

// Wide instance: UTF-32 text in wchar_t, offsets in wide characters. A record compiled by one
// instance and run through the other gives ARE_ERR_MIXED.
int AreCompile(AreRegex* re, const wchar_t* pattern, uint64_t length, int32_t flags);
int AreExec(const AreRegex* re, const wchar_t* text, uint64_t length, AreDetails* details, uint64_t slots,
            AreMatch* match, int32_t flags, const wchar_t* before = nullptr);

// Releases a compiled record through the release entry of the instance that compiled it. A null
// record, or one already released (or never compiled), is left alone.
void AreFree(AreRegex* re);

} // namespace Zorv
