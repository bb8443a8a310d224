// The colour map: partitions the character set into colours, the classes of characters a compiled
// pattern never tells apart. Automaton arcs and matcher transitions are labelled with colours. The
// descriptor bookkeeping is shared by both character instances; only the lookup structure differs:
// one block of 256 entries for 8-bit text; for wide text a two-level table over U+0000..U+FFFF with
// copy-on-write blocks, and above it a sorted list of runs, so that a character above U+FFFF never
// shares a colour with the character of the same low 16 bits.
#pragma once

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

inline constexpr int32_t ARE_COLOR_FREE = 1;
inline constexpr int32_t ARE_COLOR_PSEUDO = 2;

struct AreColorDesc {
    int64_t nchrs = 0;            // characters of this colour (a pseudo-colour counts 1)
    AreColor sub = ARE_COLORLESS; // open sub-colour; free-list link while free
    AreArc* arcs = nullptr;       // chain of the top-level automaton's arcs of this colour
    int32_t flags = 0;            // ARE_COLOR_FREE, ARE_COLOR_PSEUDO
    AreColor* solid = nullptr;    // block all of whose entries are this colour (wide maps)
};

inline constexpr int kAreInlineColors = 10;

struct AreColorMapCore {
    AreParserBase* parser = nullptr;
    uint64_t capacity = kAreInlineColors;
    uint64_t highest = 0;
    AreColor freeHead = 0;
    // Sub-colours opened since the last commit: a commit with none opened has nothing to walk.
    uint64_t opened = 0;
    AreColorDesc* cd = nullptr;
    AreColorDesc inlineDescs[kAreInlineColors];
};

// The 8-bit map: one block indexed by the byte.
struct AreColorMapNarrow : AreColorMapCore {
    AreColor block[256];

    AreColor ColorOf(uint32_t c) const { return block[c & 0xff]; }
};

// The wide map. Characters are taken as unsigned 32-bit values. U+0000..U+FFFF: top-level pointer
// (c >> 8) names a block of 256 entries indexed by the low byte; all pointers start at the fill
// block, and a block that is the fill block or some colour's solid block is shared and copied before
// an entry changes. 0x10000..0xFFFFFFFF: runs sorted by their first character, each reaching to the
// next run's first; the first run starts at 0x10000 and the last reaches 0xFFFFFFFF.
struct AreColorRun {
    uint32_t first;
    AreColor co;
};

struct AreColorMapWide : AreColorMapCore {
    AreColor* top[256];
    AreColor fill[256];
    AreColorRun* runs = nullptr;
    int32_t nruns = 0;
    int32_t runCap = 0;
    AreColorRun firstRun{0x10000, ARE_WHITE};

    AreColor ColorOf(uint32_t c) const {
        if (c <= 0xFFFF) return top[c >> 8][c & 0xff];
        if (nruns == 1) return runs[0].co;
        return RunColor(c);
    }
    // Index of the run that holds c (c above U+FFFF).
    int32_t RunOf(uint32_t c) const {
        int32_t lo = 0, hi = nruns - 1;
        while (lo < hi) {
            int32_t mid = (lo + hi + 1) / 2;
            if (runs[mid].first <= c)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    AreColor RunColor(uint32_t c) const { return runs[RunOf(c)].co; }
};

void AreColorMapInit(AreColorMapNarrow* cm, AreParserBase* parser);
void AreColorMapRelease(AreColorMapNarrow* cm);
void AreColorMapInit(AreColorMapWide* cm, AreParserBase* parser);
void AreColorMapRelease(AreColorMapWide* cm);

AreColor AreAllocColor(AreColorMapCore* cm);
AreColor AreAllocPseudoColor(AreColorMapCore* cm);
void AreReleaseColor(AreColorMapCore* cm, AreColor co);
// The open sub-colour of co, opening one when needed; ARE_COLORLESS on failure.
AreColor AreOpenSubcolor(AreColorMapCore* cm, AreColor co);
void AreCommitSubcolors(AreNfa* nfa, AreColorMapCore* cm);
void AreArcsForAllColors(AreNfa* nfa, AreColorMapCore* cm, int32_t type, AreColor excluded, AreState* from,
                         AreState* to);
void AreSetAnchorColors(AreNfa* nfa);
// Colour chain upkeep for coloured arcs of a top-level automaton.
void AreColorChainAdd(AreColorMapCore* cm, AreArc* a);
void AreColorChainRemove(AreColorMapCore* cm, AreArc* a);

// Moves character c into the open sub-colour of its colour; returns that colour.
AreColor AreSplitColor(AreColorMapNarrow* cm, uint32_t c);
// Splits the colours of the characters from..to (signed values) and adds a plain arc per colour.
void AreColorRange(AreNfa* nfa, AreColorMapNarrow* cm, int32_t from, int32_t to, AreState* fromS,
                   AreState* toS);
AreColor AreSplitColor(AreColorMapWide* cm, uint32_t c);
void AreColorRange(AreNfa* nfa, AreColorMapWide* cm, int32_t from, int32_t to, AreState* fromS,
                   AreState* toS);

} // namespace Zorv::detail::regex
