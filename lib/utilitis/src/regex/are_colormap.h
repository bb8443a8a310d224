// The colour map: partitions the character set into colours, the classes of characters a compiled
// pattern never tells apart. Automaton arcs and matcher transitions are labelled with colours. The
// descriptor bookkeeping is shared by both character instances; only the lookup structure differs
// (one block of 256 entries for 8-bit text).
#pragma once

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

inline constexpr int32_t ARE_COLOR_FREE = 1;
inline constexpr int32_t ARE_COLOR_PSEUDO = 2;

struct AreColorDesc {
    int32_t nchrs = 0;            // characters of this colour (a pseudo-colour counts 1)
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
    AreColorDesc* cd = nullptr;
    AreColorDesc inlineDescs[kAreInlineColors];
};

// The 8-bit map: one block indexed by the byte.
struct AreColorMapNarrow : AreColorMapCore {
    AreColor block[256];

    AreColor ColorOf(uint32_t c) const { return block[c & 0xff]; }
};

void AreColorMapInit(AreColorMapNarrow* cm, AreParserBase* parser);
void AreColorMapRelease(AreColorMapNarrow* cm);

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

} // namespace Zorv::detail::regex
