// The lookahead marks of one search: for a lookahead constraint, a bit per position of the text
// telling whether the constraint's automaton matches from there. Whether it does depends on the
// text from the position to the text's end and on the one character before (the constraint may
// begin with a constraint on it), so one run of the automaton read backwards from the text's end
// marks every position in linear time, where a scan from each position would cost the square of
// the text. The run is made lazily, from the end down to the lowest position asked about, and is
// extended when a lower one is asked about. Calls over the rest of the same text may keep them
// (AreKeptLookahead).
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "regex/are_reverse.h"

namespace Zorv::detail::regex {

struct AreLookaheadMarks {
    int64_t forwardCost = 0;        // what scans from single positions have cost so far, in work units
    std::unique_ptr<AreSetDfa> dfa; // the constraint's automaton read backwards
    std::vector<uint64_t> bits;     // bit i: a match of the automaton begins at offset i
    int64_t low = -1;               // offsets low to the text's length are marked; -1: none
    int32_t set = AreSetDfa::kDead; // the backward run's set at `low`
    bool off = false;               // the marks are not used (no memory for them)
    // The last checks' positions and outcomes, by position: the scans of one search (the one that
    // finds where a match ends, then the one from where it begins) ask again about the same places.
    static constexpr int kSeen = 8;
    int64_t seenAt[kSeen] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool seenHolds[kSeen] = {};

    // Kept for later calls: at a position where such a call begins, the automaton reads the begin
    // colour (k: 0 not-BOL, 1 BOL) where the run read the character before. leftSame[co] bit k: the
    // entry reads colour co as it reads begin colour k, so the mark stands; else startBits[k] holds
    // the mark with the begin colour read (made once the run meets such a character).
    bool keepStarts = false;
    bool leftMatters = false; // some colour is not read as both begin colours are
    std::vector<uint8_t> leftSame;
    std::vector<uint64_t> startBits[2];

    bool Seen(int64_t at) const { return seenAt[at & (kSeen - 1)] == at; }
    void See(int64_t at, bool holds) {
        seenAt[at & (kSeen - 1)] = at;
        seenHolds[at & (kSeen - 1)] = holds;
    }
    bool Marked(int64_t at) const { return low >= 0 && at >= low; }
    bool Bit(int64_t at) const { return (bits[static_cast<size_t>(at) >> 6] >> (at & 63) & 1) != 0; }
    // The mark at `at` (marked) for a call that begins there with begin colour k, `left` being the
    // colour of the character before it.
    bool StartBit(int64_t at, AreColor left, int k) const {
        if (leftSame[static_cast<size_t>(left)] >> k & 1) return Bit(at);
        return (startBits[k][static_cast<size_t>(at) >> 6] >> (at & 63) & 1) != 0;
    }
};

// What the calls over one text keep of its lookahead constraints' marks: a call whose text is the
// rest of an earlier call's text (the same end, a later start, nothing changed, the same end
// context) uses them again, so that the calls finding every match of a text one after another read
// it backwards once per constraint rather than once per call. Only a caller that knows the text
// unchanged may hand one over; it clears it when its text changes.
struct AreKeptLookahead {
    const void* prog = nullptr;   // the program whose constraints were marked
    const void* origin = nullptr; // the text the marks count from, and its end
    const void* stop = nullptr;
    bool notEol = false;
    bool tried = false; // the marks were asked for (null: no memory for them)
    std::unique_ptr<AreLookaheadMarks[]> marks;
    int64_t work = 0; // units of work of the calls that were handed this (for tests and benchmarks)
    // The DFAs the last call ran (the search's, the match's), held here rather than in the thread's
    // cache so that the next call over the rest of the text takes them without looking: a DFA
    // depends on its program alone, so they stay when the text changes, and a call takes one only
    // if it is the one it would take from the cache. `release` hands one back to the thread's cache
    // (true) or frees it (false: this record goes, perhaps where the thread's cache is gone).
    void* dfas[2] = {nullptr, nullptr};
    void (*release)(void* dfa, bool toCache) = nullptr;

    AreKeptLookahead() = default;
    AreKeptLookahead(const AreKeptLookahead&) = delete;
    AreKeptLookahead& operator=(const AreKeptLookahead&) = delete;
    ~AreKeptLookahead() {
        for (void* d : dfas)
            if (d) release(d, false);
    }

    void Clear() {
        prog = origin = stop = nullptr;
        tried = false;
        if (marks) DropMarks();
    }

private:
    // Out of line: the searches clear this once per text and mostly hold no marks; the release (a
    // destructor per constraint) inlined there only takes room from their own code.
    [[gnu::noinline]] void DropMarks() { marks.reset(); }
};

// Whether the entry of c reads colour `a` as it reads colour `b` (the same arcs to the same states).
inline bool AreEntryReadsAlike(const AreCompactNfa& c, AreColor a, AreColor b) {
    if (a == b) return true;
    std::vector<int32_t> ta, tb;
    for (const AreCompactArc* arc = c.states[c.entry] + 1; arc->co != ARE_COLORLESS; ++arc) {
        if (arc->co == a) ta.push_back(arc->to);
        if (arc->co == b) tb.push_back(arc->to);
    }
    return ta == tb;
}

// What a backward run reads: the text and the colours of what lies before and after it.
template <class T> struct AreMarkedText {
    const typename T::Char* text;
    int64_t length;
    AreColor before; // the begin colour, standing for the character before the text
    AreColor after;  // the end colour, read after the text's last character
    const typename T::ColorMap* cm;

    AreColor ColorAt(int64_t i) const { return cm->ColorOf(T::TextIndex(text[i])); }
    AreColor LeftOf(int64_t i) const { return i > 0 ? ColorAt(i - 1) : before; }
};

// Extends the marks of the automaton c down to offset `to` (and somewhat further, so that a run of
// requests for positions one below the other costs a run over them all, not one run each, but not
// below `floor`, where the search's own text begins).
// holds(number, offset) evaluates a lookahead constraint nested in c; it gives false when the
// search has failed, which `failed()` then tells. May throw std::bad_alloc.
template <class T, class Holds, class Failed>
void AreMarksExtend(AreLookaheadMarks& mk, const AreCompactNfa& c, const AreMarkedText<T>& t, int64_t to,
                    int64_t floor, const Holds& holds, const Failed& failed) {
    const int64_t n = t.length;
    // Starts of later calls: the begin colours where the character before reads otherwise.
    auto start = [&](int64_t i, int32_t s, AreColor co) {
        if (mk.leftSame[static_cast<size_t>(co)] == 3) return;
        for (int k = 0; k < 2; ++k) {
            if (mk.startBits[k].empty()) mk.startBits[k].assign(mk.bits.size(), 0);
            if (mk.dfa->Accepts(s, c.bos[k]))
                mk.startBits[k][static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
        }
    };
    if (mk.low < 0) {
        mk.bits.assign(static_cast<size_t>(n >> 6) + 1, 0);
        mk.dfa = std::make_unique<AreSetDfa>(c, true, true);
        AreSetDfa& dfa = *mk.dfa;
        if (mk.keepStarts) {
            mk.leftSame.assign(static_cast<size_t>(c.ncolors), 0);
            for (AreColor co = 0; co < c.ncolors; ++co)
                mk.leftSame[static_cast<size_t>(co)] =
                    static_cast<uint8_t>((AreEntryReadsAlike(c, co, c.bos[0]) ? 1 : 0) |
                                         (AreEntryReadsAlike(c, co, c.bos[1]) ? 2 : 0));
            for (const uint8_t same : mk.leftSame)
                mk.leftMatters = mk.leftMatters || same != 3;
        }
        auto here = [&](int32_t number) { return holds(number, n); };
        // Behind the end colour only lookahead arcs can still lead into the exit.
        int32_t s = dfa.Step(dfa.Widen(AreSetDfa::kDead, here), t.after);
        s = dfa.Widen(s, here);
        if (failed()) return;
        if (dfa.Accepts(s, t.LeftOf(n))) mk.bits[static_cast<size_t>(n >> 6)] |= uint64_t{1} << (n & 63);
        if (mk.leftMatters) start(n, s, t.LeftOf(n));
        mk.set = s;
        mk.low = n;
    }
    const int64_t reach = n - mk.low > 4096 ? n - mk.low : 4096;
    if (mk.low - to < reach) to = mk.low > reach ? mk.low - reach : 0;
    if (to < floor) to = floor;
    AreSetDfa& dfa = *mk.dfa;
    int32_t s = mk.set;
    uint64_t* bits = mk.bits.data();
    const bool nested = dfa.HasLookahead();
    AreColor co = mk.low > 0 ? t.ColorAt(mk.low - 1) : 0;
    // The loop without the starts of later calls where no character reads otherwise at one.
    auto run = [&](auto starts) {
        for (int64_t i = mk.low - 1; i >= to; --i) {
            s = dfa.Step(s, co);
            if (nested) {
                s = dfa.Widen(s, [&](int32_t number) { return holds(number, i); });
                if (failed()) return false;
            }
            co = t.LeftOf(i);
            if (dfa.Accepts(s, co)) bits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
            if constexpr (decltype(starts)::value)
                if (i > 0) start(i, s, co);
        }
        return true;
    };
    if (!(mk.leftMatters ? run(std::true_type{}) : run(std::false_type{}))) return;
    mk.set = s;
    mk.low = to < mk.low ? to : mk.low;
}

} // namespace Zorv::detail::regex
