// Compile-time state of one compilation (the parser record every stage works on), the subexpression
// tree nodes, the character vectors that literals, brackets and classes are built in, the compiled
// program behind an AreRegex, and the character-traits policy the engine is instantiated over.
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "regex/are_colormap.h"
#include "regex/are_literal.h"
#include "regex/are_nfa.h"
#include "unicode/unicode_props.h"

namespace Zorv::detail::regex {

// Traits of the 8-bit instance: pattern and text units are bytes; token values are the bytes as
// signed 8-bit values; case and classes come from the C library.
struct AreNarrow {
    using Char = char;
    using ColorMap = AreColorMapNarrow;
    static constexpr int32_t kCharSize = 1;
    static constexpr uint64_t kValueMask = 0xff;

    static int32_t Value(Char c) { return static_cast<signed char>(c); }
    static int32_t Wrap(uint64_t v) { return static_cast<signed char>(static_cast<unsigned char>(v & 0xff)); }
    static int32_t ToLower(int32_t c) {
        return static_cast<signed char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static int32_t ToUpper(int32_t c) {
        return static_cast<signed char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static int32_t ToTitle(int32_t c) { return ToUpper(c); }
    // Characters whose case forms may differ from themselves.
    static constexpr int32_t kCasedFirst = -128;
    static constexpr int32_t kCasedLast = 127;
    static constexpr bool kUnicodeClasses = false;
    static uint32_t ColorIndex(int32_t c) { return static_cast<unsigned char>(c); }
    static uint32_t TextIndex(Char c) { return static_cast<unsigned char>(c); }
};

// Traits of the wide instance: pattern and text units are 32-bit wchar_t (UTF-32); token values are
// signed 32-bit; case forms and classes come from the Unicode tables, which give characters above
// U+FFFF no case forms and no class.
struct AreWide {
    using Char = wchar_t;
    using ColorMap = AreColorMapWide;
    static_assert(sizeof(wchar_t) == 4, "the wide engine works on 32-bit characters");
    static constexpr int32_t kCharSize = 4;
    static constexpr uint64_t kValueMask = 0xffffffff;

    static int32_t Value(Char c) { return static_cast<int32_t>(c); }
    static int32_t Wrap(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    static int32_t ToLower(int32_t c) { return static_cast<int32_t>(WCharToLower(static_cast<uint32_t>(c))); }
    static int32_t ToUpper(int32_t c) { return static_cast<int32_t>(WCharToUpper(static_cast<uint32_t>(c))); }
    static int32_t ToTitle(int32_t c) { return static_cast<int32_t>(WCharToTitle(static_cast<uint32_t>(c))); }
    static constexpr int32_t kCasedFirst = 0;
    static constexpr int32_t kCasedLast = 0xFFFF;
    static constexpr bool kUnicodeClasses = true;
    static uint32_t ColorIndex(int32_t c) { return static_cast<uint32_t>(c); }
    static uint32_t TextIndex(Char c) { return static_cast<uint32_t>(c); }
};

struct AreSubexprNode {
    char op = ARE_OP_PLAIN;
    uint8_t flags = 0;
    int16_t id = 0;
    int32_t subno = 0; // group of a capture or back reference; polarity of a lookahead entry
    int16_t min = 1;
    int16_t max = 1;
    AreSubexprNode* left = nullptr; // also the free-list link
    AreSubexprNode* right = nullptr;
    AreState* begin = nullptr;
    AreState* end = nullptr;
    AreCompactNfa compactNfa;        // the node's automaton in the compact form the matchers run
    AreSubexprNode* chain = nullptr; // every node one compilation allocated
};

using AreLookaheadEntry = AreSubexprNode;

// Preference rules of the subexpression tree.
inline uint8_t ArePref(uint8_t f) {
    return f & (ARE_NODE_PREFER_LONG | ARE_NODE_PREFER_SHORT);
}
inline uint8_t AreUp(uint8_t f) {
    uint8_t r = f & ~(ARE_NODE_PREFER_LONG | ARE_NODE_PREFER_SHORT);
    if ((f & ARE_NODE_PREFER_LONG) && (f & ARE_NODE_PREFER_SHORT)) r |= ARE_NODE_MIXED;
    return r;
}
inline uint8_t AreCombine(uint8_t f1, uint8_t f2) {
    return AreUp(f1 | f2) | (ArePref(f1) != 0 ? ArePref(f1) : ArePref(f2));
}
inline bool AreMessy(uint8_t f) {
    return (f & (ARE_NODE_MIXED | ARE_NODE_HAS_CAPTURE | ARE_NODE_HAS_BACKREF)) != 0;
}

// A set of characters being built: single characters and inclusive ranges, one allocation.
struct AreCharVector {
    int32_t nchrs;
    int32_t chrCap;
    int32_t* chrs;
    int32_t nranges;
    int32_t rangeCap;
    int32_t* ranges; // pairs (first, last)

    void AddChr(int32_t c) { chrs[nchrs++] = c; }
    void AddRange(int32_t a, int32_t b) {
        ranges[2 * nranges] = a;
        ranges[2 * nranges + 1] = b;
        nranges++;
    }
};

inline AreCharVector* AreCharVectorNew(int32_t chrs, int32_t ranges) {
    size_t bytes = sizeof(AreCharVector) +
                   (static_cast<size_t>(chrs) + 2 * static_cast<size_t>(ranges)) * sizeof(int32_t);
    auto* cv = static_cast<AreCharVector*>(std::malloc(bytes));
    if (!cv) return nullptr;
    cv->nchrs = 0;
    cv->chrCap = chrs;
    cv->chrs = reinterpret_cast<int32_t*>(cv + 1);
    cv->nranges = 0;
    cv->rangeCap = ranges;
    cv->ranges = cv->chrs + chrs;
    return cv;
}

// A tree made only of parts of fixed lengths in a row (no alternative, no repetition of its own):
// plain parts, groups of one plain part each, and back references to groups before them with one
// count of copies. Every part then stands at a fixed offset from the match's start, and a place
// where the automaton accepts is a match exactly when every copy equals its group's text.
inline constexpr int kAreCopyParts = 8;
struct AreCopyShape {
    struct Group {
        int32_t subno;
        int64_t offset;
        int64_t length;
    };
    struct Copies {
        int32_t group; // index into `group`
        int64_t offset;
        int64_t count;
    };
    int32_t groups = 0; // 0: the tree is not of this shape
    int32_t references = 0;
    Group group[kAreCopyParts] = {};
    Copies copies[kAreCopyParts] = {};
};

// A tree whose match begins with a group of one plain part that takes no newline (after parts
// that take no characters) followed by a plain part of a fixed length, such as /(a*)b\1/: every match at a
// beginning has its group from there to a place where that part matches, and the parts after the group that
// have fixed lengths or are references to it with one count can be checked at once for each such place. A
// beginning where none passes has no match.
struct AreLeadShape {
    struct Part {
        const AreSubexprNode* node;
        int64_t length; // characters; a reference's: 0 here, its copies' in the check
    };
    const AreSubexprNode* group = nullptr; // null: the tree is not of this shape
    int32_t count = 0;                     // parts after the group that the check looks at
    Part part[kAreCopyParts] = {};
    bool atOnce = false; // lines are checked without waiting for the search to spend on them (tests)
};

struct AreTrackProgram;

template <class T> struct AreProgram {
    using Char = typename T::Char;
    int32_t flags = 0;
    int64_t info = 0;
    uint64_t ngroups = 0;
    AreSubexprNode* tree = nullptr;
    AreCompactNfa search;
    int32_t nodeCount = 0;
    typename T::ColorMap cmap;
    int (*compare)(const Char* a, const Char* b, size_t n) = nullptr;
    AreLookaheadEntry* lookaheads = nullptr; // the lookahead constraints; entry 0 is unused
    int32_t lookaheadCount = 0;              // entries of lookaheads, the unused one included
    uint64_t generation = 0;  // unique per compilation: the key of the DFAs a thread keeps for it
    AreLiteral literal;       // every match holds it and no match holds a newline (8-bit only)
    int64_t matchLength = -1; // every match of the tree is this many characters long; -1: lengths vary
    AreCopyShape copyShape;   // where its parts stand, when the tree is of that shape
    AreLeadShape leadShape;   // its group and the parts after it, when the tree is of that shape
    bool slotTrail = true; // the dissection keeps its slot writes to give them back (see AreNeedsSlotTrail)
    bool keepLookaheadSteps = true; // DFAs keep transitions through lookahead constraints (off: tests)
    const AreTrackProgram* track = nullptr; // the tree's steps for the depth-first check (are_track.h)
    bool useTrack = true;                   // the search uses the check where it has one (off: tests)
    // The pattern's words joined by '|', where the automaton was built from a plain list of them
    // alone (regex/are_word_list.h; 8-bit only): what the words say need not be read off it again.
    std::string words;
};

inline constexpr int kAreInlineGroups = 10;

template <class T> struct AreParser : AreParserBase {
    using Char = typename T::Char;

    AreRegex* re = nullptr;
    const Char* now = nullptr;
    const Char* stop = nullptr;
    const Char* savedNow = nullptr;
    const Char* savedStop = nullptr;
    int32_t value = 0;
    int32_t lexCon = ARE_LEX_EXTENDED;
    int32_t groupCount = 0;
    AreSubexprNode** groups = inlineGroups;
    uint64_t groupCap = kAreInlineGroups;
    AreSubexprNode* inlineGroups[kAreInlineGroups] = {};
    AreNfa* nfa = nullptr;
    typename T::ColorMap* cm = nullptr;
    AreColor nlColor = ARE_COLORLESS;
    AreState* wordState = nullptr;
    AreSubexprNode* tree = nullptr;
    AreSubexprNode* nodeChain = nullptr;
    AreSubexprNode* freeNodes = nullptr;
    int32_t nodesMade = 0;
    int32_t nodeCount = 0;
    AreCharVector* work = nullptr;
    AreLookaheadEntry* lookaheads = nullptr;
    int32_t lookaheadCount = 0;
    int depth = 0;

    void Info(int64_t bits) { re->info |= bits; }
    AreProgram<T>* Program() const { return static_cast<AreProgram<T>*>(re->program); }

    // The cleared work vector with room for c single characters and r ranges, or null after an
    // allocation failure.
    AreCharVector* Vector(int32_t c, int32_t r) {
        if (work && work->chrCap >= c && work->rangeCap >= r) {
            work->nchrs = 0;
            work->nranges = 0;
            return work;
        }
        std::free(work);
        work = AreCharVectorNew(c, r);
        if (!work) Fail(ARE_ERR_NO_MEMORY);
        return work;
    }
};

template <class T>
AreSubexprNode* AreSubexprNew(AreParser<T>* v, char op, uint8_t flags, AreState* begin, AreState* end) {
    AreSubexprNode* t = v->freeNodes;
    if (t) {
        v->freeNodes = t->left;
    } else {
        if (v->nodesMade >= kAreMaxNodesMade) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return nullptr;
        }
        t = new (std::nothrow) AreSubexprNode;
        if (!t) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return nullptr;
        }
        v->nodesMade++;
        t->chain = v->nodeChain;
        v->nodeChain = t;
    }
    t->op = op;
    t->flags = flags;
    t->id = 0;
    t->subno = 0;
    t->min = t->max = 1;
    t->left = t->right = nullptr;
    t->begin = begin;
    t->end = end;
    t->compactNfa = AreCompactNfa{};
    return t;
}

// Frees a subtree: to the parser's free list during a compilation, to the allocator without one.
// The right children are followed in a loop: alternatives chain there, one per alternative, and a
// pattern may have tens of thousands of them.
template <class T> void AreSubexprFree(AreParser<T>* v, AreSubexprNode* t) {
    while (t) {
        AreSubexprFree(v, t->left);
        AreSubexprNode* right = t->right;
        AreCompactFree(&t->compactNfa);
        t->flags = 0;
        t->right = nullptr;
        if (v) {
            t->left = v->freeNodes;
            v->freeNodes = t;
        } else {
            delete t;
        }
        t = right;
    }
}

inline void AreSubexprDelete(AreSubexprNode* t) {
    while (t) {
        AreSubexprDelete(t->left);
        AreSubexprNode* right = t->right;
        AreCompactFree(&t->compactNfa);
        delete t;
        t = right;
    }
}

} // namespace Zorv::detail::regex
