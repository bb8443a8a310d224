// Internal vocabulary of the regular-expression engine shared by every compile and match stage:
// colours, token kinds, lexer contexts, arc types, tree-node operators and flags, the limits that
// keep every count in range, and the error-recording base of the compile state.
#pragma once

#include <cstdint>

#include "regex/are.h"

namespace Zorv::detail::regex {

// A colour: a class of characters the compiled pattern never tells apart.
using AreColor = int16_t;
inline constexpr AreColor ARE_COLORLESS = -1;
inline constexpr AreColor ARE_WHITE = 0;

// Token kinds; an operator's kind is its own character.
enum : int32_t {
    ARE_TK_NONE = 'n',
    ARE_TK_END = 'e',
    ARE_TK_CHAR = 'p',
    ARE_TK_DIGIT = 'd',
    ARE_TK_BACKREF = 'b',
    ARE_TK_COLLATING = 'I',
    ARE_TK_EQUIVALENCE = 'E',
    ARE_TK_CLASS = 'C',
    ARE_TK_ITEM_END = 'X',
    ARE_TK_RANGE = 'R',
    ARE_TK_LOOKAHEAD = 'L',
    ARE_TK_WORD_BOUNDARY = 'w',
    ARE_TK_NOT_WORD_BOUNDARY = 'W',
    ARE_TK_TEXT_START = 'A',
    ARE_TK_TEXT_END = 'Z',
};

// Lexer contexts.
enum : int32_t {
    ARE_LEX_EXTENDED = 1,
    ARE_LEX_BASIC = 2,
    ARE_LEX_LITERAL = 3,
    ARE_LEX_EXT_COUNT = 4,
    ARE_LEX_BASIC_COUNT = 5,
    ARE_LEX_BRACKET = 6,
    ARE_LEX_COLLATING = 7,
    ARE_LEX_EQUIVALENCE = 8,
    ARE_LEX_CLASS = 9,
};

// Arc types (0 marks a free arc).
enum : int32_t {
    ARE_ARC_PLAIN = 'p',
    ARE_ARC_EMPTY = 'n',
    ARE_ARC_AHEAD = 'a',
    ARE_ARC_BEHIND = 'r',
    ARE_ARC_BEGIN = '^',
    ARE_ARC_END = '$',
    ARE_ARC_LOOKAHEAD = 'L',
};

// Subexpression-tree operators and node flags.
enum : char {
    ARE_OP_ALTERNATION = '|',
    ARE_OP_CONCATENATION = '.',
    ARE_OP_BACK_REFERENCE = 'b',
    ARE_OP_CAPTURE = '(',
    ARE_OP_PLAIN = '=',
    ARE_OP_REPEAT = '*', // a repetition of a part that holds a back reference; bounds in min and max
};
enum : uint8_t {
    ARE_NODE_PREFER_LONG = 0x01,
    ARE_NODE_PREFER_SHORT = 0x02,
    ARE_NODE_MIXED = 0x04,
    ARE_NODE_HAS_CAPTURE = 0x08,
    ARE_NODE_HAS_BACKREF = 0x10,
    ARE_NODE_IN_USE = 0x40,
};

// Repetition counts go up to 255; 256 stands for "no upper limit".
inline constexpr int kAreMaxCount = 255;
inline constexpr int kAreInfinity = 256;

// Limits that keep one compilation bounded: every realistic pattern stays far below them, and
// reaching one ends the compilation with ARE_ERR_NO_MEMORY instead of exhausting the stack or
// the heap. The size of one automaton is bounded by the memory its states and arcs take, not by a
// count of them: an alternation of tens of thousands of words is an ordinary pattern.
inline constexpr int64_t kAreMaxAutomatonBytes = int64_t{256} << 20; // states and arcs of one automaton
inline constexpr int64_t kAreMaxStatesTotal = 4000000;               // states created in one compilation
inline constexpr int64_t kAreMaxArcBlocksTotal = 4000000; // extra arc blocks of ten in one compilation
inline constexpr int64_t kAreMaxNodesMade = 4000000;      // tree nodes allocated in one compilation
inline constexpr int kAreMaxDepth = 400;                  // nesting of groups, lookaheads and hard pieces
inline constexpr int kAreMaxColor = 32767;                // colours are signed 16-bit
inline constexpr int kAreMaxNodes = 32000;                // tree node ids are signed 16-bit

// A number no other compilation of this process gets; it tells programs apart even when one is
// allocated where a released one lived.
uint64_t AreNextGeneration();

// The part of the compile state every stage records its failures in. Recording an error keeps
// the first one and turns the next token into the end token, so every loop of the lexer and the
// parser stops at its next check.
struct AreParserBase {
    int32_t error = 0;
    int32_t flags = 0;
    int32_t prevKind = ARE_TK_NONE;
    int32_t kind = ARE_TK_NONE;
    int64_t statesMade = 0;
    int64_t arcBlocksMade = 0;

    void Fail(int e) {
        if (error == 0) error = e;
        kind = ARE_TK_END;
    }
    bool Failed() const { return error != 0; }
};

} // namespace Zorv::detail::regex
