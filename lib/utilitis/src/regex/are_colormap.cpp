// Colour descriptors: allocation and release of colours, sub-colours opened while a construct is
// coloured and committed after it, the colour chains that let a later split also split every
// earlier arc of the split colour, and the 8-bit lookup block.
#include "regex/are_colormap.h"

#include <cstdlib>
#include <cstring>

namespace Zorv::detail::regex {

void AreColorMapInit(AreColorMapNarrow* cm, AreParserBase* parser) {
    cm->parser = parser;
    cm->capacity = kAreInlineColors;
    cm->highest = 0;
    cm->freeHead = 0;
    cm->cd = cm->inlineDescs;
    for (auto& d : cm->inlineDescs)
        d = AreColorDesc{};
    cm->cd[ARE_WHITE].nchrs = 256;
    cm->cd[ARE_WHITE].solid = cm->block;
    for (auto& e : cm->block)
        e = ARE_WHITE;
}

void AreColorMapRelease(AreColorMapNarrow* cm) {
    if (!cm->cd) return;
    for (uint64_t co = 1; co <= cm->highest; co++)
        if (!(cm->cd[co].flags & ARE_COLOR_FREE) && cm->cd[co].solid != cm->block)
            std::free(cm->cd[co].solid);
    if (cm->cd != cm->inlineDescs) std::free(cm->cd);
    cm->cd = nullptr;
}

AreColor AreAllocColor(AreColorMapCore* cm) {
    if (cm->parser->Failed()) return ARE_COLORLESS;
    AreColor co;
    if (cm->freeHead != 0) {
        co = cm->freeHead;
        cm->freeHead = cm->cd[co].sub;
    } else if (cm->highest < cm->capacity - 1) {
        co = static_cast<AreColor>(++cm->highest);
    } else {
        if (cm->highest >= static_cast<uint64_t>(kAreMaxColor)) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return ARE_COLORLESS;
        }
        uint64_t cap = cm->capacity * 2;
        if (cap > static_cast<uint64_t>(kAreMaxColor) + 1) cap = static_cast<uint64_t>(kAreMaxColor) + 1;
        AreColorDesc* cd;
        if (cm->cd == cm->inlineDescs) {
            cd = static_cast<AreColorDesc*>(std::malloc(cap * sizeof(AreColorDesc)));
            if (cd) std::memcpy(cd, cm->inlineDescs, sizeof(cm->inlineDescs));
        } else {
            cd = static_cast<AreColorDesc*>(std::realloc(cm->cd, cap * sizeof(AreColorDesc)));
        }
        if (!cd) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return ARE_COLORLESS;
        }
        cm->cd = cd;
        cm->capacity = cap;
        co = static_cast<AreColor>(++cm->highest);
    }
    cm->cd[co] = AreColorDesc{};
    return co;
}

AreColor AreAllocPseudoColor(AreColorMapCore* cm) {
    AreColor co = AreAllocColor(cm);
    if (co != ARE_COLORLESS && !cm->parser->Failed()) {
        cm->cd[co].nchrs = 1;
        cm->cd[co].flags = ARE_COLOR_PSEUDO;
    }
    return co;
}

void AreReleaseColor(AreColorMapCore* cm, AreColor co) {
    if (co == ARE_WHITE || co == ARE_COLORLESS) return;
    AreColorDesc* cd = cm->cd;
    cd[co].flags = ARE_COLOR_FREE;
    std::free(cd[co].solid);
    cd[co].solid = nullptr;
    if (static_cast<uint64_t>(co) == cm->highest) {
        while (cm->highest > 0 && (cd[cm->highest].flags & ARE_COLOR_FREE))
            cm->highest--;
        while (cm->freeHead != 0 && static_cast<uint64_t>(cm->freeHead) > cm->highest)
            cm->freeHead = cd[cm->freeHead].sub;
        AreColor prev = cm->freeHead;
        while (prev != 0) {
            AreColor next = cd[prev].sub;
            if (next != 0 && static_cast<uint64_t>(next) > cm->highest)
                cd[prev].sub = cd[next].sub;
            else
                prev = next;
        }
    } else {
        cd[co].sub = cm->freeHead;
        cm->freeHead = co;
    }
}

AreColor AreOpenSubcolor(AreColorMapCore* cm, AreColor co) {
    if (cm->cd[co].sub != ARE_COLORLESS) return cm->cd[co].sub;
    if (cm->cd[co].nchrs == 1) return co;
    AreColor s = AreAllocColor(cm);
    if (s == ARE_COLORLESS) return ARE_COLORLESS;
    cm->cd[co].sub = s;
    cm->cd[s].sub = s;
    return s;
}

void AreColorChainAdd(AreColorMapCore* cm, AreArc* a) {
    AreColorDesc& d = cm->cd[a->color];
    a->colorPrev = nullptr;
    a->colorNext = d.arcs;
    if (d.arcs) d.arcs->colorPrev = a;
    d.arcs = a;
}

void AreColorChainRemove(AreColorMapCore* cm, AreArc* a) {
    AreColorDesc& d = cm->cd[a->color];
    if (a->colorPrev)
        a->colorPrev->colorNext = a->colorNext;
    else if (d.arcs == a)
        d.arcs = a->colorNext;
    if (a->colorNext) a->colorNext->colorPrev = a->colorPrev;
    a->colorNext = a->colorPrev = nullptr;
}

void AreCommitSubcolors(AreNfa* nfa, AreColorMapCore* cm) {
    uint64_t highest = cm->highest;
    for (uint64_t i = 0; i <= highest && !cm->parser->Failed(); i++) {
        auto co = static_cast<AreColor>(i);
        AreColorDesc& d = cm->cd[co];
        if ((d.flags & ARE_COLOR_FREE) || d.sub == ARE_COLORLESS || d.sub == co) continue;
        AreColor s = d.sub;
        d.sub = ARE_COLORLESS;
        cm->cd[s].sub = ARE_COLORLESS;
        if (d.nchrs == 0) {
            // The colour lost all its characters: its arcs now carry the sub-colour.
            AreArc* a = d.arcs;
            d.arcs = nullptr;
            while (a) {
                AreArc* next = a->colorNext;
                a->color = s;
                AreColorChainAdd(cm, a);
                a = next;
            }
            AreReleaseColor(cm, co);
        } else {
            for (AreArc* a = cm->cd[co].arcs; a && !cm->parser->Failed(); a = a->colorNext)
                AreArcAdd(nfa, a->type, s, a->from, a->to);
        }
    }
}

void AreArcsForAllColors(AreNfa* nfa, AreColorMapCore* cm, int32_t type, AreColor excluded, AreState* from,
                         AreState* to) {
    for (uint64_t i = 0; i <= cm->highest && !cm->parser->Failed(); i++) {
        auto co = static_cast<AreColor>(i);
        const AreColorDesc& d = cm->cd[co];
        if ((d.flags & (ARE_COLOR_FREE | ARE_COLOR_PSEUDO)) || d.sub == co || co == excluded) continue;
        AreArcAdd(nfa, type, co, from, to);
    }
}

void AreSetAnchorColors(AreNfa* nfa) {
    if (nfa->parent) {
        nfa->bos[0] = nfa->parent->bos[0];
        nfa->bos[1] = nfa->parent->bos[1];
        nfa->eos[0] = nfa->parent->eos[0];
        nfa->eos[1] = nfa->parent->eos[1];
        return;
    }
    nfa->bos[0] = AreAllocPseudoColor(nfa->cm);
    nfa->bos[1] = AreAllocPseudoColor(nfa->cm);
    nfa->eos[0] = AreAllocPseudoColor(nfa->cm);
    nfa->eos[1] = AreAllocPseudoColor(nfa->cm);
}

AreColor AreSplitColor(AreColorMapNarrow* cm, uint32_t c) {
    AreColor co = cm->ColorOf(c);
    AreColor s = AreOpenSubcolor(cm, co);
    if (cm->parser->Failed() || s == ARE_COLORLESS) return ARE_COLORLESS;
    if (s == co) return co;
    cm->cd[co].nchrs--;
    cm->cd[s].nchrs++;
    cm->block[c & 0xff] = s;
    return s;
}

void AreColorRange(AreNfa* nfa, AreColorMapNarrow* cm, int32_t from, int32_t to, AreState* fromS,
                   AreState* toS) {
    // In the 8-bit map no range spans a whole block after its leading part, so every character is
    // split on its own.
    for (int64_t c = from; c <= to && !cm->parser->Failed(); c++) {
        AreColor co = AreSplitColor(cm, static_cast<uint32_t>(c));
        if (co == ARE_COLORLESS) return;
        AreArcAdd(nfa, ARE_ARC_PLAIN, co, fromS, toS);
    }
}

} // namespace Zorv::detail::regex
