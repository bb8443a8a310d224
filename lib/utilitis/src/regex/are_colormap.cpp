// Colour descriptors: allocation and release of colours, sub-colours opened while a construct is
// coloured and committed after it, the colour chains that let a later split also split every
// earlier arc of the split colour, and the 8-bit lookup block.
#include "regex/are_colormap.h"

#include <cstdlib>
#include <cstring>

namespace Zorv::detail::regex {

namespace {

// The descriptor bookkeeping both instances start with: only WHITE, in the inline descriptors.
template <class Map> void InitDescriptors(Map* cm, AreParserBase* parser) {
    cm->parser = parser;
    cm->capacity = kAreInlineColors;
    cm->highest = 0;
    cm->freeHead = 0;
    // The map holds a pointer into itself here, so an initialized map must stay at its address: a
    // bytewise copy would still use the first map's descriptors.
    cm->cd = cm->inlineDescs;
    for (auto& d : cm->inlineDescs)
        d = AreColorDesc{};
}

} // namespace

void AreColorMapInit(AreColorMapNarrow* cm, AreParserBase* parser) {
    InitDescriptors(cm, parser);
    cm->cd[ARE_WHITE].nchrs = 256;
    // The lookup block doubles as WHITE's solid block. It is a member of the map, not a heap
    // block, which is why the release below must not free it.
    cm->cd[ARE_WHITE].solid = cm->block;
    for (auto& e : cm->block)
        e = ARE_WHITE;
}

void AreColorMapRelease(AreColorMapNarrow* cm) {
    // A null descriptor table marks a map that has been released, so a second release does
    // nothing.
    if (!cm->cd) return;
    for (uint64_t co = 1; co <= cm->highest; co++)
        if (!(cm->cd[co].flags & ARE_COLOR_FREE) && cm->cd[co].solid != cm->block)
            std::free(cm->cd[co].solid);
    if (cm->cd != cm->inlineDescs) std::free(cm->cd);
    cm->cd = nullptr;
}

// Takes a colour from the free list first, then the next unused slot, and grows the table only
// when both are used up. Growing can move the descriptors, so a reference or pointer into cm->cd
// must not be kept across this call. Returns ARE_COLORLESS once the parser has failed.
AreColor AreAllocColor(AreColorMapCore* cm) {
    if (cm->parser->Failed()) return ARE_COLORLESS;
    AreColor co;
    if (cm->freeHead != 0) {
        co = cm->freeHead;
        // While a colour is free its sub field holds the next free colour, and 0 ends the list.
        cm->freeHead = cm->cd[co].sub;
    } else if (cm->highest < cm->capacity - 1) {
        co = static_cast<AreColor>(++cm->highest);
    } else {
        if (cm->highest >= static_cast<uint64_t>(kAreMaxColor)) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return ARE_COLORLESS;
        }
        // With the inline table full (capacity 10, highest 9) the table grows to 20 and the new
        // colour is 10. The cap of kAreMaxColor + 1 entries makes kAreMaxColor the last usable
        // index.
        uint64_t cap = cm->capacity * 2;
        if (cap > static_cast<uint64_t>(kAreMaxColor) + 1) cap = static_cast<uint64_t>(kAreMaxColor) + 1;
        AreColorDesc* cd;
        // The inline descriptors are not heap memory and cannot go to realloc, so the first growth
        // copies them out.
        if (cm->cd == cm->inlineDescs) {
            cd = static_cast<AreColorDesc*>(std::malloc(cap * sizeof(AreColorDesc)));
            if (cd) std::memcpy(cd, cm->inlineDescs, sizeof(cm->inlineDescs));
        } else {
            cd = static_cast<AreColorDesc*>(std::realloc(cm->cd, cap * sizeof(AreColorDesc)));
        }
        // After a failed realloc the old table is still valid and cm->cd still points to it, so
        // the map can be released as usual.
        if (!cd) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return ARE_COLORLESS;
        }
        cm->cd = cd;
        cm->capacity = cap;
        co = static_cast<AreColor>(++cm->highest);
    }
    // Clears the free flag and the old free-list link of a reused slot, and gives a slot in
    // freshly grown memory its first defined contents.
    cm->cd[co] = AreColorDesc{};
    return co;
}

AreColor AreAllocPseudoColor(AreColorMapCore* cm) {
    AreColor co = AreAllocColor(cm);
    if (co != ARE_COLORLESS && !cm->parser->Failed()) {
        // A count of 1 makes AreOpenSubcolor return the pseudo-colour itself, so it is not split.
        cm->cd[co].nchrs = 1;
        cm->cd[co].flags = ARE_COLOR_PSEUDO;
    }
    return co;
}

// The caller must first have moved the colour's characters and arcs elsewhere, as
// AreCommitSubcolors does: the solid block is freed here and the number may be handed out again.
void AreReleaseColor(AreColorMapCore* cm, AreColor co) {
    if (co == ARE_WHITE || co == ARE_COLORLESS) return;
    AreColorDesc* cd = cm->cd;
    cd[co].flags = ARE_COLOR_FREE;
    std::free(cd[co].solid);
    cd[co].solid = nullptr;
    if (static_cast<uint64_t>(co) == cm->highest) {
        // Releasing the highest colour also drops the free colours just below it. With 3 and 4
        // free, releasing 5 brings highest down to 2.
        while (cm->highest > 0 && (cd[cm->highest].flags & ARE_COLOR_FREE))
            cm->highest--;
        // Colours above the new highest must leave the free list, or AreAllocColor could hand out
        // the same number twice: once from the list and once by raising highest. This loop trims
        // the head, the next one the links behind it.
        while (cm->freeHead != 0 && static_cast<uint64_t>(cm->freeHead) > cm->highest)
            cm->freeHead = cd[cm->freeHead].sub;
        AreColor prev = cm->freeHead;
        while (prev != 0) {
            AreColor next = cd[prev].sub;
            // After an unlink prev stays where it is, because the link that has just moved up may
            // also lie above highest.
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
    // This test must come before the count. If a colour holds a and b and a has moved, its count
    // is 1, yet b still has to follow a into the same open sub-colour.
    if (cm->cd[co].sub != ARE_COLORLESS) return cm->cd[co].sub;
    if (cm->cd[co].nchrs == 1) return co;
    AreColor s = AreAllocColor(cm);
    if (s == ARE_COLORLESS) return ARE_COLORLESS;
    // The descriptor is indexed afresh because AreAllocColor may have moved the table.
    cm->cd[co].sub = s;
    // A sub-colour that points to itself is marked as open: asking again for a character already
    // moved returns the same colour and changes nothing.
    cm->cd[s].sub = s;
    cm->opened++;
    return s;
}

void AreColorChainAdd(AreColorMapCore* cm, AreArc* a) {
    AreColorDesc& d = cm->cd[a->color];
    // The arc goes to the front of the chain of the colour it carries, so a->color must be set
    // before the call.
    a->colorPrev = nullptr;
    a->colorNext = d.arcs;
    if (d.arcs) d.arcs->colorPrev = a;
    d.arcs = a;
}

void AreColorChainRemove(AreColorMapCore* cm, AreArc* a) {
    // The chain is found through a->color, so an arc must be removed before its colour is changed.
    AreColorDesc& d = cm->cd[a->color];
    if (a->colorPrev)
        a->colorPrev->colorNext = a->colorNext;
    else if (d.arcs == a)
        d.arcs = a->colorNext;
    if (a->colorNext) a->colorNext->colorPrev = a->colorPrev;
    a->colorNext = a->colorPrev = nullptr;
}

void AreCommitSubcolors(AreNfa* nfa, AreColorMapCore* cm) {
    // (Most characters of a long pattern have a colour of their own by then and open none.)
    if (cm->opened == 0) return;
    cm->opened = 0;
    // Releases inside the loop can lower cm->highest. The walk keeps the first value, and colours
    // released on the way are skipped by their free flag.
    uint64_t highest = cm->highest;
    for (uint64_t i = 0; i <= highest && !cm->parser->Failed(); i++) {
        auto co = static_cast<AreColor>(i);
        AreColorDesc& d = cm->cd[co];
        // A colour whose sub is itself is an open sub-colour; it is closed when the walk reaches
        // its parent, whose number may be lower or higher.
        if ((d.flags & ARE_COLOR_FREE) || d.sub == ARE_COLORLESS || d.sub == co) continue;
        AreColor s = d.sub;
        d.sub = ARE_COLORLESS;
        cm->cd[s].sub = ARE_COLORLESS;
        if (d.nchrs == 0) {
            // The colour lost all its characters: its arcs now carry the sub-colour.
            AreArc* a = d.arcs;
            d.arcs = nullptr;
            while (a) {
                // AreColorChainAdd overwrites colorNext, so the next arc is read first.
                AreArc* next = a->colorNext;
                a->color = s;
                AreColorChainAdd(cm, a);
                a = next;
            }
            AreReleaseColor(cm, co);
        } else {
            // The parent keeps some characters, so its arcs stay and each gets a twin for the
            // sub-colour. Together the two cover the characters the one arc stood for before the
            // split.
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
        // An open sub-colour gets no arc here: AreCommitSubcolors passes the arcs on its parent's
        // chain to it later.
        if ((d.flags & (ARE_COLOR_FREE | ARE_COLOR_PSEUDO)) || d.sub == co || co == excluded) continue;
        AreArcAdd(nfa, type, co, from, to);
    }
}

void AreSetAnchorColors(AreNfa* nfa) {
    // An automaton with a parent takes over the parent's four colours, so the parent's must be set
    // first. Only one without a parent allocates its own.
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
    // The character is alone in its colour or has already moved to the open sub-colour, so the
    // counts stay as they are.
    if (s == co) return co;
    // The count may reach 0 here; the emptied colour lives on until AreCommitSubcolors hands its
    // arcs over and releases it.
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
        // The lookup masks with 0xff, so a negative value lands on its byte: -1 is entry 255.
        AreColor co = AreSplitColor(cm, static_cast<uint32_t>(c));
        if (co == ARE_COLORLESS) return;
        AreArcAdd(nfa, ARE_ARC_PLAIN, co, fromS, toS);
    }
}

} // namespace Zorv::detail::regex

// ---- The wide map ----

namespace Zorv::detail::regex {

void AreColorMapInit(AreColorMapWide* cm, AreParserBase* parser) {
    InitDescriptors(cm, parser);
    // Every 32-bit value is a character: 65536 in the two-level table and the rest in the runs.
    cm->cd[ARE_WHITE].nchrs = int64_t{1} << 32;
    cm->cd[ARE_WHITE].solid = cm->fill;
    for (auto& e : cm->fill)
        e = ARE_WHITE;
    // All 256 slots share the one fill block, so a new map needs no heap memory until a colour is
    // split.
    for (auto& t : cm->top)
        t = cm->fill;
    cm->firstRun = AreColorRun{0x10000, ARE_WHITE};
    cm->runs = &cm->firstRun;
    cm->nruns = 1;
    cm->runCap = 1;
}

namespace {

bool SharedBlock(const AreColorMapWide* cm, const AreColor* b) {
    // The first entry is enough to find the owner: a solid block holds one colour throughout, and
    // that colour's descriptor points back to it. A private block fails both comparisons.
    return b == cm->fill || b == cm->cd[b[0]].solid;
}

} // namespace

void AreColorMapRelease(AreColorMapWide* cm) {
    if (!cm->cd) return;
    // Private blocks go first, while the descriptors and solid blocks that SharedBlock reads still
    // exist. Solid blocks, which several slots may share, are then freed once each through their
    // colour.
    for (AreColor* b : cm->top)
        if (!SharedBlock(cm, b)) std::free(b);
    for (uint64_t co = 1; co <= cm->highest; co++)
        if (!(cm->cd[co].flags & ARE_COLOR_FREE)) std::free(cm->cd[co].solid);
    if (cm->cd != cm->inlineDescs) std::free(cm->cd);
    cm->cd = nullptr;
    if (cm->runs != &cm->firstRun) std::free(cm->runs);
    cm->runs = &cm->firstRun;
    cm->nruns = 1;
    cm->runCap = 1;
}

namespace {

// Makes sure a run begins at c (above U+FFFF); false after an allocation failure.
bool AreRunBreak(AreColorMapWide* cm, uint64_t c) {
    // Callers pass the end of a range plus one, which for 0xFFFFFFFF is past the last character
    // and needs no break.
    if (c > 0xFFFFFFFFu) return true;
    auto cc = static_cast<uint32_t>(c);
    int32_t i = cm->RunOf(cc);
    if (cm->runs[i].first == cc) return true;
    if (cm->nruns == cm->runCap) {
        if (cm->runCap >= (INT32_MAX / 2)) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return false;
        }
        int32_t cap = cm->runCap < 8 ? 8 : cm->runCap * 2;
        auto* runs = static_cast<AreColorRun*>(std::malloc(static_cast<size_t>(cap) * sizeof(AreColorRun)));
        if (!runs) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return false;
        }
        // The old list is freed only after the copy, so a failed allocation leaves the runs
        // intact.
        std::memcpy(runs, cm->runs, static_cast<size_t>(cm->nruns) * sizeof(AreColorRun));
        if (cm->runs != &cm->firstRun) std::free(cm->runs);
        cm->runs = runs;
        cm->runCap = cap;
    }
    std::memmove(cm->runs + i + 2, cm->runs + i + 1,
                 static_cast<size_t>(cm->nruns - i - 1) * sizeof(AreColorRun));
    // Both halves keep the colour, so a break alone changes no character's colour and no count.
    // Breaking the first run at 0x1F600 gives runs at 0x10000 and 0x1F600, both still WHITE.
    cm->runs[i + 1] = AreColorRun{cc, cm->runs[i].co};
    cm->nruns++;
    return true;
}

uint64_t AreRunEnd(const AreColorMapWide* cm, int32_t i) {
    return i + 1 < cm->nruns ? static_cast<uint64_t>(cm->runs[i + 1].first) - 1 : 0xFFFFFFFFu;
}

// The characters from..to above U+FFFF move to the open sub-colours of their colours, with one
// plain arc per resulting colour.
void AreColorRangeAbove(AreNfa* nfa, AreColorMapWide* cm, uint32_t from, uint32_t to, AreState* fromS,
                        AreState* toS) {
    // After both breaks each run from RunOf(from) up to `to` lies wholly inside the range and can
    // be recoloured as a unit. For 0x1F600 to 0x1F64F the breaks fall at 0x1F600 and 0x1F650.
    if (!AreRunBreak(cm, from) || !AreRunBreak(cm, static_cast<uint64_t>(to) + 1)) return;
    for (int32_t i = cm->RunOf(from); i < cm->nruns && cm->runs[i].first <= to && !cm->parser->Failed();
         i++) {
        AreColor co = cm->runs[i].co;
        AreColor s = AreOpenSubcolor(cm, co);
        if (s == ARE_COLORLESS) return;
        if (s != co) {
            auto n = static_cast<int64_t>(AreRunEnd(cm, i) - cm->runs[i].first + 1);
            cm->cd[co].nchrs -= n;
            cm->cd[s].nchrs += n;
            cm->runs[i].co = s;
        }
        AreArcAdd(nfa, ARE_ARC_PLAIN, s, fromS, toS);
    }
}

// The whole block that begins at from (a multiple of 256 below U+10000).
void AreColorBlock(AreNfa* nfa, AreColorMapWide* cm, uint32_t from, AreState* fromS, AreState* toS) {
    // A reference to the table's pointer, so that the assignment below redirects the block for
    // later lookups.
    AreColor*& slot = cm->top[(from >> 8) & 0xff];
    AreColor* b = slot;
    AreColor co = b[0];
    if (SharedBlock(cm, b)) {
        AreColor s = AreOpenSubcolor(cm, co);
        if (s == ARE_COLORLESS) return;
        // The first whole block moved to s builds its solid block; later ones just point their
        // slot at it.
        if (!cm->cd[s].solid) {
            auto* nb = static_cast<AreColor*>(std::malloc(256 * sizeof(AreColor)));
            if (!nb) {
                cm->parser->Fail(ARE_ERR_NO_MEMORY);
                return;
            }
            for (int i = 0; i < 256; i++)
                nb[i] = s;
            cm->cd[s].solid = nb;
        }
        slot = cm->cd[s].solid;
        AreArcAdd(nfa, ARE_ARC_PLAIN, s, fromS, toS);
        if (s != co) {
            cm->cd[co].nchrs -= 256;
            cm->cd[s].nchrs += 256;
        }
        return;
    }
    // A private block of mixed colours: recolour it run by run.
    for (int i = 0; i < 256 && !cm->parser->Failed();) {
        AreColor rc = b[i];
        // Stretches of equal colour are handled as one: entries 0 to 99 of colour 3 and 100 to 255
        // of colour 5 take two steps, with the counts moved by 100 and 156.
        int j = i;
        while (j < 256 && b[j] == rc)
            j++;
        AreColor s = AreOpenSubcolor(cm, rc);
        if (s == ARE_COLORLESS) return;
        AreArcAdd(nfa, ARE_ARC_PLAIN, s, fromS, toS);
        if (s != rc) {
            for (int k = i; k < j; k++)
                b[k] = s;
            cm->cd[rc].nchrs -= j - i;
            cm->cd[s].nchrs += j - i;
        }
        i = j;
    }
}

} // namespace

AreColor AreSplitColor(AreColorMapWide* cm, uint32_t c) {
    if (c > 0xFFFF) {
        AreColor co = cm->ColorOf(c);
        AreColor s = AreOpenSubcolor(cm, co);
        if (cm->parser->Failed() || s == ARE_COLORLESS) return ARE_COLORLESS;
        if (s == co) return co;
        // Two breaks leave c in a run of its own. They come before the counts change, so a failure
        // here leaves counts and runs in agreement.
        if (!AreRunBreak(cm, c) || !AreRunBreak(cm, static_cast<uint64_t>(c) + 1)) return ARE_COLORLESS;
        // The breaks may have shifted or reallocated the runs, so the index is looked up again.
        cm->runs[cm->RunOf(c)].co = s;
        cm->cd[co].nchrs--;
        cm->cd[s].nchrs++;
        return s;
    }
    AreColor co = cm->ColorOf(c);
    AreColor s = AreOpenSubcolor(cm, co);
    if (cm->parser->Failed() || s == ARE_COLORLESS) return ARE_COLORLESS;
    if (s == co) return co;
    AreColor*& slot = cm->top[c >> 8];
    // Other slots may point to a shared block, so writing into it would recolour their characters
    // too; this slot gets its own copy first.
    if (SharedBlock(cm, slot)) {
        auto* nb = static_cast<AreColor*>(std::malloc(256 * sizeof(AreColor)));
        if (!nb) {
            cm->parser->Fail(ARE_ERR_NO_MEMORY);
            return ARE_COLORLESS;
        }
        std::memcpy(nb, slot, 256 * sizeof(AreColor));
        slot = nb;
    }
    cm->cd[co].nchrs--;
    cm->cd[s].nchrs++;
    slot[c & 0xff] = s;
    return s;
}

void AreColorRange(AreNfa* nfa, AreColorMapWide* cm, int32_t from, int32_t to, AreState* fromS,
                   AreState* toS) {
    if (from > to) return;
    // Negative values are characters 0x80000000 and up.
    if (from < 0) {
        // A range across zero is cut in two: -2 to 5 becomes 0xFFFFFFFE to 0xFFFFFFFF here, and 0
        // to 5 below.
        AreColorRangeAbove(nfa, cm, static_cast<uint32_t>(from), static_cast<uint32_t>(to < 0 ? to : -1),
                           fromS, toS);
        if (to < 0) return;
        from = 0;
    }
    if (to > 0xFFFF) {
        AreColorRangeAbove(nfa, cm, static_cast<uint32_t>(from > 0x10000 ? from : 0x10000),
                           static_cast<uint32_t>(to), fromS, toS);
        if (from > 0xFFFF) return;
        to = 0xFFFF;
    }
    auto splitOne = [&](int32_t c) {
        AreColor co = AreSplitColor(cm, static_cast<uint32_t>(c));
        if (co != ARE_COLORLESS) AreArcAdd(nfa, ARE_ARC_PLAIN, co, fromS, toS);
    };
    // The number of characters up to the next multiple of 256, since AreColorBlock needs an
    // aligned start: 191 for 0x41, and 0 for 0x100.
    int32_t n = ((from + 255) & ~255) - from;
    for (; from <= to && n > 0 && !cm->parser->Failed(); from++, n--)
        splitOne(from);
    if (from > to) return;
    // What is left when `to` is less than 256 past from, at most 256 characters, is split one at a
    // time below.
    for (; to - from >= 256 && !cm->parser->Failed(); from += 256)
        AreColorBlock(nfa, cm, static_cast<uint32_t>(from), fromS, toS);
    for (; from <= to && !cm->parser->Failed(); from++)
        splitOne(from);
}

} // namespace Zorv::detail::regex
