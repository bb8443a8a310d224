// Lazily built DFAs over a compact automaton: state sets are computed one transition at a time and
// kept in a bounded cache, with eviction of sets not seen recently. Scans find the longest or the
// shortest match from a start position; lookahead constraints are evaluated by DFAs of their own.
//
// Scans step through a dense table of next rows, one row per set: in the 8-bit instance a row has
// an entry per byte (the colour map folded in), in the wide instance one per colour. It mirrors the
// sets' computed transitions, so a scan that meets only known transitions reads one table entry per
// character and touches nothing else.
#pragma once

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "regex/are_lookahead.h"
#include "regex/are_state.h"

namespace Zorv::detail::regex {

struct AreStateSet;

struct AreTransRef {
    AreStateSet* ss = nullptr;
    AreColor co = 0;
};

inline constexpr int32_t ARE_SS_INITIAL = 1;
inline constexpr int32_t ARE_SS_SUCCESS = 2;
inline constexpr int32_t ARE_SS_LOCKED = 4;
inline constexpr int32_t ARE_SS_NOPROGRESS = 8;

struct AreStateSet {
    uint32_t* states;
    uint32_t hash;
    int32_t flags;
    AreTransRef ins;      // head of the chain of transitions into this set
    const void* lastSeen; // text position where the set was last entered; null: never
    uint64_t seenScan;    // the scan lastSeen belongs to (AreDfa::scans when it was set)
    AreStateSet** outs;   // per colour, null: not computed
    AreTransRef* inChain; // per colour: next transition into the same target
    uint64_t stamp;       // changes whenever the slot takes a new set
};

// A transition through lookahead constraints, kept with the checks it made in the order it made
// them and their outcomes: where the same checks give the same outcomes again, the transition
// computed afresh would make no other check and reach the same set, so the set is taken without
// computing it. The set and the colour decide which check comes first, and its outcome which come
// after, so a slot keeps one transition per outcome of the first check: where the constraint's
// answer changes from one position to the next, both stay known. Transitions that make more checks
// are computed every time.
inline constexpr int kAreStepChecks = 4;
inline constexpr size_t kAreLookaheadSteps = 1024; // a DFA's kept transitions, found by set and colour

struct AreLookaheadWay {
    int32_t to = -1;   // set index; -1: not known
    int32_t sole = -1; // `to` where the first check is the only one, else -1
    int32_t checks = 0;
    uint64_t toStamp = 0;
    uint64_t evictions = 0; // the DFA's count when it was kept: no set has changed while it is the same
    int32_t number[kAreStepChecks] = {};
    bool holds[kAreStepChecks] = {};
};

struct AreLookaheadStep {
    int32_t from = -1; // set index; -1: empty
    AreColor co = 0;
    int32_t first = 0;     // the constraint checked first; 0: the transition makes no check
    bool negative = false; // that constraint holds where its automaton does not match
    uint64_t fromStamp = 0;
    AreLookaheadWay ways[2]; // by the outcome of the first check (the first alone without one)
};

// Cache bound: a DFA holds at most this many state sets however large its automaton, which keeps
// its storage bounded. The cache is only a cache: results do not depend on its size.
inline constexpr int64_t kAreMaxCacheSets = 1024;

// An entry of the dense table: the address of the next set's row, so that a scan's step is one load
// indexed by the next character's column, with no arithmetic between one step's load and the
// next's (the loads are all a scan's time when it meets only known transitions). A transition not
// computed yet leads to the unknown row behind the sets' rows, and one known to reach no automaton
// state to the dead row behind it; both lead to themselves, and the scans' loops find them by their
// kinds, with the one test that also looks for the kinds they stop at. kAreNoSet names no set (a
// step that reaches no automaton state).
using AreSetNo = uintptr_t;
inline constexpr AreSetNo kAreNoSet = ~uintptr_t{0};
inline constexpr int32_t kAreEntryShift = sizeof(AreSetNo) == 8 ? 3 : 2; // log2 of an entry's size

// Kinds of a set, as the scans' loops read them from the dense side.
inline constexpr uint8_t kAreKindSuccess = 1;
inline constexpr uint8_t kAreKindNoProgress = 2;
inline constexpr uint8_t kAreKindUnknown = 4; // the unknown row
inline constexpr uint8_t kAreKindDead = 8;    // the dead row

// Budget of one call's work (the rule is stated with AreExec in are.h): a fixed allowance plus one
// per character of the text. Each DFA scan pays the characters it consumed, each state set computed
// afresh the automaton states it walked; the retrying search with back references and the lookahead
// checks look at the total and end the call with ARE_ERR_NO_MEMORY once it is spent, instead of
// running on for a time that grows faster than the text.
inline constexpr int64_t kAreMaxMatchWork = 20000000;
inline constexpr int64_t kAreMatchWorkPerChar = 256;
// Internal result of an optional search that spent its share of the budget; never returned.
inline constexpr int kAreGaveUp = -1;

// DFAs kept by one thread between AreExec calls, per character instance: building state sets is
// the expensive part of matching, and a program searched over and over (line by line, file by file)
// meets the same sets again. A cached DFA is keyed by its program and that program's generation
// number, which no other compilation shares, so a released program whose memory is reused by a new
// one never meets a stale DFA.
inline constexpr int kAreCachedDfas = 16;
inline constexpr size_t kAreCachedDfaBytes = size_t{8} << 20; // per thread and instance

template <class T> struct AreDfa {
    using Char = typename T::Char;
    int32_t capacity = 0;
    int32_t used = 0;
    // Counts the scans begun: a set's lastSeen tells of the current scan only where its seenScan is
    // this (a scan's start then forgets the positions of the scans before it without a walk).
    uint64_t scans = 0;
    int32_t nstates = 0;
    int32_t ncolors = 0;
    int32_t words = 0;
    int32_t size = 0; // sets the arrays hold
    AreStateSet* sets = nullptr;
    uint32_t* vectors = nullptr; // one vector per set, then the work vector
    uint32_t* work = nullptr;
    AreStateSet** outArea = nullptr;
    AreTransRef* inArea = nullptr;
    int32_t* buckets = nullptr; // hash buckets of the sets in use: first set index, -1 ends
    int32_t* chain = nullptr;   // per set: next set index in the same bucket
    uint32_t bucketMask = 0;
    AreSetNo* next = nullptr;     // the dense table: `stride` entries per set, then the unknown and dead rows
    uint8_t* kinds = nullptr;     // per set: kAreKind* bits, then kAreKindUnknown and kAreKindDead
    AreSetNo unknown = kAreNoSet; // the unknown row's number
    AreSetNo dead = kAreNoSet;    // the dead row's number
    int32_t stride = 0;           // row width, a power of two: 256 in the 8-bit instance, else >= the colours
    int32_t strideShift = 0;      // its logarithm
    int32_t rowShift = 0;         // the logarithm of a row's size in bytes
    AreColor byteColor[T::kCharSize == 1 ? 256 : 1] = {}; // 8-bit: the colour of each byte
    // 8-bit: one byte of each colour below kAreColorBytes that has bytes (-1: none), whose column in
    // the dense table tells whether the colour's transition from a set is known to die.
    static constexpr int32_t kAreColorBytes = T::kCharSize == 1 ? 256 : 1;
    int16_t colorByte[kAreColorBytes] = {};
    // 8-bit: the row a scan passes over with a vector search for the bytes that leave it (a set with
    // nothing of a match begun that most bytes keep), valid while the table is at `skipVersion`.
    uint64_t version = 0; // counts the table's changes
    uint64_t skipVersion = ~uint64_t(0);
    AreSetNo skipFor = kAreNoSet;        // the row last described
    AreSetNo skipRow = kAreNoSet;        // that row, or kAreNoSet when it is not worth a skip
    alignas(16) uint8_t skipLo[16] = {}; // buckets of the leaving bytes by low nibble
    alignas(16) uint8_t skipHi[16] = {}; // and by high nibble: a byte may leave when they share one
    // The description made before the last one, kept so that searches whose start row alternates
    // between two rows (each empty match at a word boundary begins the next search on the other side
    // of one) take it back instead of describing the row again at every call.
    struct SpareSkip {
        uint64_t version = ~uint64_t(0);
        AreSetNo skipFor = kAreNoSet, skipRow = kAreNoSet;
        alignas(16) uint8_t skipLo[16] = {};
        alignas(16) uint8_t skipHi[16] = {};
    } spareSkip;
    const AreCompactNfa* compactNfa = nullptr;
    const typename T::ColorMap* cm = nullptr;
    int32_t cursor = 0;
    // Key of a cached DFA.
    const void* prog = nullptr;
    uint64_t generation = 0;
    size_t bytes = 0;
    uint64_t lastUse = 0;
    int32_t slot = -1;                 // the cache slot it was last taken from
    uint64_t stamps = 0;               // the last stamp given to a set
    AreLookaheadStep* steps = nullptr; // kAreLookaheadSteps, made at the first transition through one
    uint64_t evictions = 0;            // sets evicted so far
    // Of a program with one lookahead constraint: the transitions that check it once beside the
    // dense table, by set, by the constraint's mark at the position after the character, and by
    // the character's column (0: not known), so that a scan's step over one is a load where the
    // constraint's marks answer. They hold while no set is evicted (`markedEvictions`, the count
    // when they were last cleared); a DFA that keeps evicting stops using them.
    AreSetNo* marked = nullptr;
    uint64_t markedEvictions = 0;
    int32_t markedClears = 0;
    bool markedOff = false;
};

template <class T> void AreDfaDestroy(AreDfa<T>* d) {
    if (!d) return;
    std::free(d->sets);
    std::free(d->vectors);
    std::free(d->outArea);
    std::free(d->inArea);
    std::free(d->buckets);
    std::free(d->chain);
    std::free(d->next);
    std::free(d->kinds);
    delete[] d->steps;
    std::free(d->marked);
    delete d;
}

template <class T> struct AreDfaCache {
    AreDfa<T>* dfas[kAreCachedDfas] = {};
    size_t bytes = 0;
    uint64_t clock = 0;
    // The slots of the last two DFAs put back: a caller that searches again and again takes the
    // same ones in turn, so they are looked at first.
    int recent[2] = {0, 0};
    ~AreDfaCache() {
        for (AreDfa<T>* d : dfas)
            AreDfaDestroy(d);
    }
    static AreDfaCache& Local() {
        thread_local AreDfaCache cache;
        return cache;
    }
    // The slot a new DFA over compactNfa is put into when it is free, and looked in first: a
    // search with back references takes a dozen DFAs a match, more than the recent slots hold.
    static int Home(const AreCompactNfa* compactNfa) {
        return static_cast<int>((reinterpret_cast<uintptr_t>(compactNfa) * 0x9E3779B97F4A7C15u) >> 60) %
               kAreCachedDfas;
    }
    // Takes the cached DFA of this key out of the cache, or null.
    AreDfa<T>* Take(const void* prog, uint64_t generation, const AreCompactNfa* compactNfa,
                    int32_t capacity) {
        auto fits = [&](const AreDfa<T>* d) {
            return d && d->compactNfa == compactNfa && d->prog == prog && d->generation == generation &&
                   d->capacity == capacity;
        };
        auto take = [&](int i) {
            AreDfa<T>* r = dfas[i];
            dfas[i] = nullptr;
            bytes -= r->bytes;
            r->slot = i;
            return r;
        };
        for (int i : recent)
            if (fits(dfas[i])) return take(i);
        if (const int i = Home(compactNfa); fits(dfas[i])) return take(i);
        for (int i = 0; i < kAreCachedDfas; i++)
            if (fits(dfas[i])) return take(i);
        return nullptr;
    }
    // Keeps d for later calls, making room by dropping the least recently used DFAs. (Positions of
    // this call's text that its sets remember are cleared by the next scan's start.)
    void Put(AreDfa<T>* d) {
        // The largest DFA (its dense table included) is still kept.
        if (d->bytes > kAreCachedDfaBytes / 2) {
            AreDfaDestroy(d);
            return;
        }
        d->lastUse = ++clock;
        auto keep = [&](int i) {
            dfas[i] = d;
            bytes += d->bytes;
            if (recent[0] != i) {
                recent[1] = recent[0];
                recent[0] = i;
            }
        };
        // Back where it was taken from, when that slot is still free.
        if (d->slot >= 0 && !dfas[d->slot] && bytes + d->bytes <= kAreCachedDfaBytes) {
            keep(d->slot);
            return;
        }
        for (;;) {
            int free = -1;
            AreDfa<T>** oldest = nullptr;
            for (int i = 0; i < kAreCachedDfas; i++) {
                AreDfa<T>*& slot = dfas[i];
                if (!slot) {
                    free = i;
                } else if (!oldest || slot->lastUse < (*oldest)->lastUse) {
                    oldest = &slot;
                }
            }
            if (free >= 0 && bytes + d->bytes <= kAreCachedDfaBytes) {
                keep(free);
                return;
            }
            if (!oldest) {
                AreDfaDestroy(d);
                return;
            }
            bytes -= (*oldest)->bytes;
            AreDfaDestroy(*oldest);
            *oldest = nullptr;
        }
    }
};

// The groups' slots as they were before each write of the dissection with back references, most
// recent last: a placement that is given back (a repetition, an alternative, a split point) puts back
// what it wrote, and nothing else, by undoing the writes made since a mark.
class AreSlotTrail {
public:
    struct Entry {
        int64_t group;
        AreMatch before;
    };
    AreSlotTrail() = default;
    AreSlotTrail(const AreSlotTrail&) = delete;
    AreSlotTrail& operator=(const AreSlotTrail&) = delete;
    ~AreSlotTrail() {
        if (m_items != m_inline) std::free(m_items);
    }

    int64_t Mark() const { return m_size; }
    bool Push(int64_t group, AreMatch before) {
        if (m_size == m_cap) {
            // The first few writes of a call stay in the trail itself: most matches place few groups.
            const int64_t cap = m_cap * 2;
            auto* items = static_cast<Entry*>(std::realloc(m_items == m_inline ? nullptr : m_items,
                                                           static_cast<size_t>(cap) * sizeof(Entry)));
            if (!items) return false;
            if (m_items == m_inline) std::memcpy(items, m_inline, sizeof m_inline);
            m_items = items;
            m_cap = cap;
        }
        m_items[m_size++] = Entry{group, before};
        return true;
    }
    void Undo(AreMatch* slots, int64_t mark) {
        while (m_size > mark) {
            const Entry& e = m_items[--m_size];
            slots[e.group] = e.before;
        }
    }

private:
    static constexpr int64_t kInline = 16;
    Entry m_inline[kInline];
    Entry* m_items = m_inline;
    int64_t m_size = 0;
    int64_t m_cap = kInline;
};

// State of one AreExec call.
template <class T> struct AreMatcher {
    using Char = typename T::Char;
    const AreRegex* re = nullptr;
    const AreProgram<T>* prog = nullptr;
    int32_t eflags = 0;
    uint64_t nslots = 0;
    AreMatch* slots = nullptr;
    AreDetails* details = nullptr;
    const Char* start = nullptr;
    const Char* stop = nullptr;
    int error = 0;
    int64_t* retry = nullptr; // per tree node, for the retrying dissection
    AreSlotTrail trail;       // the dissection's slot writes, for giving placements back
    bool giveBack = false;    // whether slot writes go on the trail (the pattern needs it)
    int64_t repeatLevels = 0; // repetitions the search of every placement is inside (call depth)
    int64_t work = 0;         // units of work spent so far (see kAreMaxMatchWork)
    // A text that goes on from earlier text (a search resumed behind a match, or carried over the
    // windows of a longer input): `leftChar` (>= 0, its code as T::TextIndex gives it) is the
    // character in front of the text, read as the left context of a scan from its start in place of
    // the begin colour. With `more` the input goes on behind the text's end, so no end colour is fed
    // there and a scan still alive at the end reports it through its hit-end flag.
    int64_t leftChar = -1;
    bool more = false;
    int64_t softLimit = -1; // where an optional search gives up (kAreGaveUp), -1: none
    // Per lookahead constraint (entry 0 unused), made at the first check; null before or when there
    // was no memory for them, when every check scans from its position.
    std::unique_ptr<AreLookaheadMarks[]> marks;
    bool marksTried = false;
    // Marks kept over the calls of one text (null: this call's own); they count from `origin`, the
    // start of the call that made them (this call's start or before it; set with the marks).
    AreKeptLookahead* kept = nullptr;
    const Char* origin = nullptr;
    AreLookaheadMarks* markTable = nullptr; // the marks in use: `marks` or the kept ones
    mutable int64_t skipped = 0;            // characters the scans passed over with the vector search
    int64_t looked = 0; // characters the searches for the literal and for line ends looked at

    AreMatcher() = default;
    // The state of a call: the fields one by one, not a block cleared and then written over (the
    // string clear of a block this size costs more than the stores, on every call).
    AreMatcher(const AreRegex* r, const AreProgram<T>* p, int32_t e, const Char* from, const Char* to)
        : re(r), prog(p), eflags(e), start(from), stop(to) {}

    void Fail(int e) {
        if (error == 0) error = e;
    }
    // Adds `units` to the work spent; false, with ARE_ERR_NO_MEMORY recorded, once the call's budget
    // is exceeded (or with kAreGaveUp once an optional search has spent its share).
    bool Spend(int64_t units) {
        work += units;
        if (work <= kAreMaxMatchWork && softLimit < 0) return true; // within any call's budget
        if (softLimit >= 0 && work > softLimit && error == 0) {
            error = kAreGaveUp;
            return false;
        }
        if (work <= kAreMaxMatchWork + kAreMatchWorkPerChar * (stop - start)) return true;
        Fail(ARE_ERR_NO_MEMORY);
        return false;
    }
    AreColor ColorAt(const Char* p) const { return prog->cmap.ColorOf(T::TextIndex(*p)); }
    // What stands in front of the text's start for an automaton of the program: the character the
    // caller handed in, else the begin colour the exec flags give.
    AreColor BeginColor(const AreCompactNfa& c) const {
        if (leftChar >= 0) return prog->cmap.ColorOf(T::TextIndex(static_cast<Char>(leftChar)));
        return c.bos[(eflags & ARE_NOT_BOL) ? 0 : 1];
    }
};

// The number of sets a DFA over compactNfa holds in this call.
template <class T> int32_t AreDfaCapacity(const AreMatcher<T>* m, const AreCompactNfa* compactNfa) {
    int64_t n = 2 * static_cast<int64_t>(compactNfa->nstates);
    if (n > kAreMaxCacheSets) n = kAreMaxCacheSets;
    if (n < 1) n = 1;
    return static_cast<int32_t>(((m->eflags & ARE_SMALL_CACHE) && n > 7) ? 7 : n);
}

// A DFA over compactNfa for this call: the thread's cached one for the program when there is one (its
// state sets and transitions stay valid, since they depend on the automaton alone), else a new one.
template <class T> AreDfa<T>* AreDfaCreate(AreMatcher<T>* m, const AreCompactNfa* compactNfa) {
    const int32_t capacity = AreDfaCapacity(m, compactNfa);
    AreDfa<T>* d = AreDfaCache<T>::Local().Take(m->prog, m->prog->generation, compactNfa, capacity);
    if (d) return d;
    int64_t words = (static_cast<int64_t>(compactNfa->nstates) + 31) / 32;
    int32_t ncolors = compactNfa->ncolors;
    uint32_t nb = 8;
    while (nb < 2 * static_cast<uint64_t>(capacity))
        nb *= 2;
    d = new (std::nothrow) AreDfa<T>;
    if (!d) {
        m->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    size_t sets = static_cast<size_t>(capacity);
    size_t nc = static_cast<size_t>(ncolors);
    d->sets = static_cast<AreStateSet*>(std::malloc(sets * sizeof(AreStateSet)));
    d->vectors =
        static_cast<uint32_t*>(std::malloc((sets + 1) * static_cast<size_t>(words) * sizeof(uint32_t) + 4));
    d->outArea = static_cast<AreStateSet**>(std::malloc(sets * nc * sizeof(AreStateSet*) + 1));
    d->inArea = static_cast<AreTransRef*>(std::malloc(sets * nc * sizeof(AreTransRef) + 1));
    d->buckets = static_cast<int32_t*>(std::malloc(nb * sizeof(int32_t)));
    d->chain = static_cast<int32_t*>(std::malloc(sets * sizeof(int32_t)));
    int32_t strideShift = 0;
    while ((int32_t{1} << strideShift) < (T::kCharSize == 1 ? 256 : ncolors))
        strideShift++;
    const int32_t stride = int32_t{1} << strideShift;
    const size_t tableBytes = (sets + 2) * static_cast<size_t>(stride) * sizeof(AreSetNo);
    d->next = static_cast<AreSetNo*>(std::malloc(tableBytes));
    d->kinds = static_cast<uint8_t*>(std::malloc(sets + 2));
    if (!d->sets || !d->vectors || !d->outArea || !d->inArea || !d->buckets || !d->chain || !d->next ||
        !d->kinds) {
        AreDfaDestroy(d);
        m->Fail(ARE_ERR_NO_MEMORY);
        return nullptr;
    }
    for (uint32_t i = 0; i < nb; i++)
        d->buckets[i] = -1;
    d->bucketMask = nb - 1;
    d->stride = stride;
    d->strideShift = strideShift;
    d->rowShift = strideShift + kAreEntryShift;
    d->unknown = reinterpret_cast<AreSetNo>(d->next + sets * static_cast<size_t>(stride));
    d->dead = reinterpret_cast<AreSetNo>(d->next + (sets + 1) * static_cast<size_t>(stride));
    for (size_t i = 0; i < static_cast<size_t>(stride); i++) {
        d->next[sets * static_cast<size_t>(stride) + i] = d->unknown;
        d->next[(sets + 1) * static_cast<size_t>(stride) + i] = d->dead;
    }
    d->kinds[sets] = kAreKindUnknown;
    d->kinds[sets + 1] = kAreKindDead;
    if constexpr (T::kCharSize == 1) {
        for (int32_t co = 0; co < AreDfa<T>::kAreColorBytes; co++)
            d->colorByte[co] = -1;
        for (uint32_t b = 0; b < 256; b++) {
            const AreColor co = m->prog->cmap.ColorOf(b);
            d->byteColor[b] = co;
            if (co >= 0 && co < AreDfa<T>::kAreColorBytes && d->colorByte[co] < 0)
                d->colorByte[co] = static_cast<int16_t>(b);
        }
    }
    d->nstates = compactNfa->nstates;
    d->ncolors = ncolors;
    d->words = static_cast<int32_t>(words);
    d->size = capacity;
    d->work = d->vectors + sets * static_cast<size_t>(words);
    d->compactNfa = compactNfa;
    d->cm = &m->prog->cmap;
    d->capacity = capacity;
    d->used = 0;
    d->cursor = 0;
    d->prog = m->prog;
    d->generation = m->prog->generation;
    d->slot = AreDfaCache<T>::Home(compactNfa);
    d->bytes = sizeof(AreDfa<T>) + sets * (sizeof(AreStateSet) + sizeof(int32_t)) +
               (sets + 1) * static_cast<size_t>(words) * sizeof(uint32_t) +
               sets * nc * (sizeof(AreStateSet*) + sizeof(AreTransRef)) + nb * sizeof(int32_t) + tableBytes +
               sets + 2;
    return d;
}

// Hands a DFA back: it is kept for the thread's next calls on the same program.
template <class T> void AreDfaFree(AreDfa<T>* d) {
    if (!d) return;
    AreDfaCache<T>::Local().Put(d);
}

inline uint32_t AreSetHash(const uint32_t* v, int32_t words) {
    uint32_t h = 0x811c9dc5u;
    for (int32_t i = 0; i < words; i++) {
        h = (h ^ v[i]) * 0x9E3779B1u;
        h ^= h >> 15;
    }
    return h;
}

template <class T> void AreDfaHashInsert(AreDfa<T>* d, AreStateSet* ss) {
    auto idx = static_cast<int32_t>(ss - d->sets);
    uint32_t b = ss->hash & d->bucketMask;
    d->chain[idx] = d->buckets[b];
    d->buckets[b] = idx;
}

template <class T> void AreDfaHashRemove(AreDfa<T>* d, AreStateSet* ss) {
    auto idx = static_cast<int32_t>(ss - d->sets);
    int32_t* link = &d->buckets[ss->hash & d->bucketMask];
    while (*link >= 0 && *link != idx)
        link = &d->chain[*link];
    if (*link == idx) *link = d->chain[idx];
}

inline bool AreBitTest(const uint32_t* v, int32_t i) {
    return (v[i >> 5] >> (i & 31)) & 1;
}
inline void AreBitSet(uint32_t* v, int32_t i) {
    v[i >> 5] |= uint32_t{1} << (i & 31);
}

// Records that the current scan of d entered (or stands in) set ss at text position `at`.
template <class T> void AreDfaSeen(const AreDfa<T>* d, AreStateSet* ss, const void* at) {
    ss->lastSeen = at;
    ss->seenScan = d->scans;
}

// The table's name for a set: the address of its row.
template <class T> AreSetNo AreSetNumber(const AreDfa<T>* d, const AreStateSet* ss) {
    return reinterpret_cast<AreSetNo>(d->next + (static_cast<size_t>(ss - d->sets) << d->strideShift));
}

// The index of the set (or of the unknown or dead row) the table names s.
template <class T> size_t AreSetIndex(const AreDfa<T>* d, AreSetNo s) {
    return (s - reinterpret_cast<AreSetNo>(d->next)) >> d->rowShift;
}

inline const AreSetNo* AreRow(AreSetNo s) {
    return reinterpret_cast<const AreSetNo*>(s);
}

template <class T> void AreDfaSetFlags(AreDfa<T>* d, AreStateSet* ss, int32_t flags) {
    ss->flags = flags;
    d->kinds[ss - d->sets] = static_cast<uint8_t>(((flags & ARE_SS_SUCCESS) ? kAreKindSuccess : 0) |
                                                  ((flags & ARE_SS_NOPROGRESS) ? kAreKindNoProgress : 0));
}

// Writes `to` into a table row at colour co's columns: every byte of the colour in the 8-bit
// instance, the colour's own entry in the wide one.
template <class T> void AreDfaRowLink(const AreDfa<T>* d, AreSetNo* row, AreColor co, AreSetNo to) {
    if constexpr (T::kCharSize == 1) {
        for (int32_t b = 0; b < 256; b++)
            if (d->byteColor[b] == co) row[b] = to;
    } else {
        row[co] = to;
    }
}

// Mirrors the transition of set `from` on colour co into the dense table.
template <class T> void AreDfaTableLink(AreDfa<T>* d, const AreStateSet* from, AreColor co, AreSetNo to) {
    d->version++;
    AreDfaRowLink(d, d->next + static_cast<size_t>(from - d->sets) * static_cast<size_t>(d->stride), co, to);
}

template <class T> void AreDfaTableClearRow(AreDfa<T>* d, const AreStateSet* ss) {
    d->version++;
    AreSetNo* row = d->next + static_cast<size_t>(ss - d->sets) * static_cast<size_t>(d->stride);
    for (int32_t i = 0; i < d->stride; i++)
        row[i] = d->unknown;
}

// The column of the dense table the character at p selects.
template <class T> uint32_t AreDfaUnit(const AreMatcher<T>* m, const typename T::Char* p) {
    if constexpr (T::kCharSize == 1) {
        return static_cast<unsigned char>(*p);
    } else {
        return static_cast<uint32_t>(m->ColorAt(p));
    }
}

// A cleared state set ready for reuse: the next free one, or an evicted one.
template <class T>
AreStateSet* AreDfaGetVacant(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* cp,
                             const typename T::Char* start) {
    AreStateSet* ss;
    int32_t idx;
    if (d->used < d->capacity) {
        idx = d->used++;
        ss = &d->sets[idx];
        ss->states = d->vectors + static_cast<size_t>(idx) * static_cast<size_t>(d->words);
        ss->outs = d->outArea + static_cast<size_t>(idx) * static_cast<size_t>(d->ncolors);
        ss->inChain = d->inArea + static_cast<size_t>(idx) * static_cast<size_t>(d->ncolors);
        for (int32_t i = 0; i < d->ncolors; i++) {
            ss->outs[i] = nullptr;
            ss->inChain[i] = AreTransRef{};
        }
        AreDfaTableClearRow(d, ss);
        AreDfaSetFlags(d, ss, 0);
        ss->ins = AreTransRef{};
        ss->lastSeen = nullptr;
        ss->seenScan = 0;
        ss->stamp = ++d->stamps;
        return ss;
    }
    int64_t window = static_cast<int64_t>(d->capacity) * 2 / 3;
    const typename T::Char* ageLimit = (cp - start > window) ? cp - window : start;
    auto replaceable = [&](const AreStateSet* s) {
        return !(s->flags & ARE_SS_LOCKED) && (s->seenScan != d->scans || !s->lastSeen ||
                                               static_cast<const typename T::Char*>(s->lastSeen) < ageLimit);
    };
    idx = -1;
    for (int32_t i = d->cursor; i < d->used && idx < 0; i++)
        if (replaceable(&d->sets[i])) idx = i;
    for (int32_t i = 0; i < d->cursor && idx < 0; i++)
        if (replaceable(&d->sets[i])) idx = i;
    if (idx < 0) {
        m->Fail(ARE_ERR_INTERNAL);
        idx = 0;
    }
    d->cursor = idx + 1 < d->used ? idx + 1 : 0;
    ss = &d->sets[idx];
    AreDfaHashRemove(d, ss);
    // Unlink every transition into the set, then every transition out of it.
    for (AreTransRef ap = ss->ins; ap.ss;) {
        AreTransRef next = ap.ss->inChain[ap.co];
        ap.ss->outs[ap.co] = nullptr;
        AreDfaTableLink(d, ap.ss, ap.co, d->unknown);
        ap.ss->inChain[ap.co] = AreTransRef{};
        ap = next;
    }
    ss->ins = AreTransRef{};
    for (int32_t i = 0; i < d->ncolors; i++) {
        AreStateSet* p = ss->outs[i];
        if (!p) continue;
        if (p->ins.ss == ss && p->ins.co == i) {
            p->ins = ss->inChain[i];
        } else {
            AreTransRef prev = p->ins;
            while (prev.ss) {
                AreTransRef cur = prev.ss->inChain[prev.co];
                if (cur.ss == ss && cur.co == i) {
                    prev.ss->inChain[prev.co] = ss->inChain[i];
                    break;
                }
                prev = cur;
            }
        }
        ss->outs[i] = nullptr;
        ss->inChain[i] = AreTransRef{};
    }
    AreDfaTableClearRow(d, ss);
    AreDfaSetFlags(d, ss, 0);
    ss->lastSeen = nullptr;
    ss->seenScan = 0;
    ss->stamp = ++d->stamps;
    d->evictions++;
    return ss;
}

template <class T>
const typename T::Char* AreDfaLongest(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* start,
                                      const typename T::Char* stop, int* hitEnd);

// What one check from a single position costs beyond the work it records (taking the DFA, starting
// and ending the scan), in the units of the work budget.
inline constexpr int64_t kAreCheckCost = 16;
// Checks from single positions may cost what a backward run over the rest of the text would, and
// this much more, before the run is made instead (a check that would go further stops there):
// short texts never pay for one, and checks that each end soon keep being made. A character the
// scan passes over with the vector search costs a 64th of one it reads through the table, so a
// check or two that read to the text's end that way need no run.
inline constexpr int64_t kAreMarksSlack = 4096;
inline constexpr int64_t kAreSkipShare = 64;

// Whether a match begins at start: 1 when one does, 0 when none does, by a scan that ends at the
// first success; -1 when the scan has cost `allowance` (characters passed over by the vector search
// counting for a 64th) undecided. *saved: what that count took off the characters it consumed.
template <class T>
int AreDfaAny(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* start, int64_t allowance,
              int64_t* saved) {
    using Char = typename T::Char;
    *saved = 0;
    AreStateSet* css = AreDfaInitial(m, d, start);
    css = AreDfaTransition(m, d, css, AreLeftColor(m, d, start), start, start);
    if (!css) return 0;
    AreDfaSeen(d, css, start);
    if (css->flags & ARE_SS_SUCCESS) return 1;
    const Char* cold = nullptr;
    AreSetNo s = AreSetNumber(d, css);
    const AreSetNo startRow = s;
    const Char* cp = start;
    const int64_t skippedBefore = m->skipped;
    auto spent = [&] {
        // Nested checks skip too, but not over this scan's characters.
        const int64_t skipped = std::min<int64_t>(m->skipped - skippedBefore, cp - start);
        return (cp - start) - skipped + skipped / kAreSkipShare;
    };
    auto until = [&](int64_t units) { return units < m->stop - cp ? cp + (units > 0 ? units : 0) : m->stop; };
    const Char* limit = until(allowance);
    int r = -1;
    for (;;) {
        AreDfaKeepSkip(d, startRow, limit - cp);
        cp = AreDfaRun(m, d, cp, limit, s, kAreKindSuccess, cold);
        if (cp >= limit) {
            if (limit == m->stop) break;
            const int64_t left = allowance - spent();
            if (left <= 0) break;
            limit = until(left);
            continue;
        }
        const AreSetNo n = AreDfaStep(m, d, s, cp, start);
        if (n == kAreNoSet) {
            r = 0;
            break;
        }
        cp++;
        s = n;
        if (d->kinds[AreSetIndex(d, n)] & kAreKindSuccess) {
            r = 1;
            break;
        }
    }
    m->work += cp - start;
    *saved = (cp - start) - spent();
    if (r >= 0 || cp < m->stop) return r;
    css = &d->sets[AreSetIndex(d, s)];
    AreDfaSeen(d, css, cp);
    if (m->more) return 0;
    AreStateSet* ss = AreDfaTransition(m, d, css, AreEndColor(m, d), cp, start);
    return ss && (ss->flags & ARE_SS_SUCCESS) ? 1 : 0;
}

template <class T> bool AreLookaheadHolds(AreMatcher<T>* m, int32_t k, const typename T::Char* cp);

// Makes (or takes the kept) marks of the matcher's constraints, at the first check.
template <class T> [[gnu::noinline]] void AreMarksMake(AreMatcher<T>* m) {
    m->marksTried = true;
    if (!m->origin) m->origin = m->start;
    const auto count = static_cast<size_t>(m->prog->lookaheadCount);
    if (m->kept) {
        AreKeptLookahead& kept = *m->kept;
        if (!kept.tried) {
            kept.tried = true;
            kept.marks.reset(new (std::nothrow) AreLookaheadMarks[count]);
            if (kept.marks)
                for (size_t i = 0; i < count; ++i)
                    kept.marks[i].keepStarts = true;
        }
        m->markTable = kept.marks.get();
    } else if (!m->more) {
        // A search carried over windows does not see the text after its own.
        m->marks.reset(new (std::nothrow) AreLookaheadMarks[count]);
        m->markTable = m->marks.get();
    }
}

// The marks of constraint k, made on the first call; null when they cannot be used.
template <class T> AreLookaheadMarks* AreMarksOf(AreMatcher<T>* m, int32_t k) {
    if (!m->marksTried) AreMarksMake(m);
    return m->markTable ? &m->markTable[static_cast<size_t>(k)] : nullptr;
}

// Marks constraint k from the text's end down to offset `at` at least; on failure for want of memory
// the marks are dropped and checks scan from their positions again.
template <class T> void AreMarksTo(AreMatcher<T>* m, int32_t k, AreLookaheadMarks& mk, int64_t at) {
    const AreCompactNfa& c = m->prog->lookaheads[k].compactNfa;
    const AreMarkedText<T> t{m->origin, m->stop - m->origin, m->BeginColor(c),
                             c.eos[(m->eflags & ARE_NOT_EOL) ? 0 : 1], &m->prog->cmap};
    const int64_t low = mk.low < 0 ? t.length + 1 : mk.low;
    auto holds = [&](int32_t number, int64_t i) { return AreLookaheadHolds(m, number, m->origin + i); };
    auto failed = [&] { return m->error != 0; };
    try {
        AreMarksExtend(mk, c, t, at, m->start - m->origin, holds, failed);
    } catch (const std::bad_alloc&) {
        mk.dfa.reset();
        mk.bits = std::vector<uint64_t>();
        mk.startBits[0] = mk.startBits[1] = std::vector<uint64_t>();
        mk.low = -1;
        mk.off = true;
        return;
    }
    if (mk.low >= 0 && mk.low < low) m->Spend(low - mk.low);
}

// The part of a check that scans or marks (below), kept out of the way of the part that reads marks.
template <class T>
[[gnu::noinline]] bool AreLookaheadScan(AreMatcher<T>* m, int32_t k, const typename T::Char* cp,
                                        bool positive);

// Whether lookahead constraint k holds at cp. A check scans from cp until the constraint's
// automaton first succeeds or dies, and costs a unit beside the characters it consumed; once such
// scans have cost their share of a backward run over the rest of the text, the constraint's marks
// answer instead (each position marked costs a unit).
template <class T> bool AreLookaheadHolds(AreMatcher<T>* m, int32_t k, const typename T::Char* cp) {
    if (!m->Spend(1)) return false;
    const bool positive = m->prog->lookaheads[k].subno != 0;
    // A position already marked (where a call that goes on in a marked text reads no begin colour
    // in place of the character before) is answered by its mark: the case of every check once the
    // marks reach the call's start, as they do for the calls over the rest of a text.
    if (m->markTable && (cp != m->start || m->origin == m->start || m->leftChar >= 0)) {
        const AreLookaheadMarks& known = m->markTable[static_cast<size_t>(k)];
        if (known.Marked(cp - m->origin)) return known.Bit(cp - m->origin) == positive;
    }
    return AreLookaheadScan(m, k, cp, positive);
}

// The rest of a check: the marks made or extended, or a scan from cp.
template <class T>
bool AreLookaheadScan(AreMatcher<T>* m, int32_t k, const typename T::Char* cp, bool positive) {
    const AreLookaheadEntry& entry = m->prog->lookaheads[k];
    AreLookaheadMarks* mk = AreMarksOf(m, k);
    const int64_t at = mk ? cp - m->origin : 0;
    // A call that goes on in a text marked before reads the begin colour at its start, unless it
    // was handed the character there.
    auto marked = [&] {
        return cp != m->start || m->origin == m->start || m->leftChar >= 0
                   ? mk->Bit(at)
                   : mk->StartBit(at, m->ColorAt(cp - 1), (m->eflags & ARE_NOT_BOL) ? 0 : 1);
    };
    int64_t allowance = INT64_MAX;
    if (mk && mk->Seen(at)) return mk->seenHolds[at & (AreLookaheadMarks::kSeen - 1)];
    if (mk && !mk->off) {
        const int64_t share = (m->stop - cp) + kAreMarksSlack - mk->forwardCost;
        if (!mk->Marked(at) && (mk->low >= 0 || share <= 0)) {
            AreMarksTo(m, k, *mk, at);
            if (m->error) return false;
        }
        if (mk->Marked(at)) return marked() == positive;
        if (!mk->off) allowance = share;
    }
    const int64_t before = m->work;
    AreDfa<T>* d = AreDfaCreate(m, &entry.compactNfa);
    if (!d) return false;
    int64_t saved = 0;
    const int found = AreDfaAny(m, d, cp, allowance, &saved);
    AreDfaFree(d);
    // Marks kept for the calls over the rest of a text are asked about again at later positions
    // by those calls: past the first check, what the vector search passed over counts in full, so
    // that checks which pass over the rest of the text make the marks at once.
    const bool again = mk && mk->keepStarts && mk->forwardCost > 0;
    if (mk) mk->forwardCost += m->work - before - (again ? 0 : saved) + kAreCheckCost;
    if (found < 0) {
        // The check ran out of its share: the marks answer.
        AreMarksTo(m, k, *mk, at);
        if (m->error) return false;
        if (mk->Marked(at)) return marked() == positive;
        AreDfa<T>* again = AreDfaCreate(m, &entry.compactNfa);
        if (!again) return false;
        const bool any = AreDfaAny(m, again, cp, INT64_MAX, &saved) == 1;
        AreDfaFree(again);
        return any == positive;
    }
    const bool holds = (found == 1) == positive;
    if (mk && m->error == 0) mk->See(at, holds);
    return holds;
}

// The slot of the kept transition from css on co (which may hold another one), or null when there
// is no memory for them.
// The slot of the kept transition from set `from` on colour co.
inline size_t AreLookaheadSlot(size_t from, AreColor co) {
    return (from * 31 + static_cast<size_t>(co)) & (kAreLookaheadSteps - 1);
}

template <class T> AreLookaheadStep* AreDfaLookaheadStep(AreDfa<T>* d, const AreStateSet* css, AreColor co) {
    if (!d->steps) {
        d->steps = new (std::nothrow) AreLookaheadStep[kAreLookaheadSteps];
        if (!d->steps) return nullptr;
        d->bytes += kAreLookaheadSteps * sizeof(AreLookaheadStep);
    }
    return &d->steps[AreLookaheadSlot(static_cast<size_t>(css - d->sets), co)];
}

// The set the kept transition from css on co reaches when its checks give the same outcomes at cp
// as they gave when it was computed, both its sets still in their slots; else null.
template <class T>
AreStateSet* AreDfaRepeatStep(AreMatcher<T>* m, AreDfa<T>* d, const AreStateSet* css, AreColor co,
                              const AreLookaheadStep* step, const typename T::Char* cp) {
    if (step->from != css - d->sets || step->co != co || step->fromStamp != css->stamp) return nullptr;
    const bool first = step->first != 0 && AreLookaheadHolds(m, step->first, cp);
    const AreLookaheadWay& way = step->ways[first ? 1 : 0];
    if (way.to < 0 || way.to >= d->used || d->sets[way.to].stamp != way.toStamp) return nullptr;
    for (int32_t i = 1; i < way.checks; i++)
        if (AreLookaheadHolds(m, way.number[i], cp) != way.holds[i]) return nullptr;
    return m->error == 0 ? &d->sets[way.to] : nullptr;
}

// The cleared table of transitions by mark (AreDfa::marked), made at the first use; null where
// there is no memory for it or the DFA stopped using it.
inline constexpr int32_t kAreMarkedClears = 64;      // clears after which a DFA stops using the table
inline constexpr size_t kAreMarkedBytes = 256 << 10; // the largest table a DFA makes

template <class T> AreSetNo* AreDfaMarkedTable(AreDfa<T>* d) {
    if (d->markedOff) return nullptr;
    const size_t bytes =
        static_cast<size_t>(d->capacity) * 2 * static_cast<size_t>(d->stride) * sizeof(AreSetNo);
    if (!d->marked) {
        if (bytes > kAreMarkedBytes) {
            d->markedOff = true;
            return nullptr;
        }
        d->marked = static_cast<AreSetNo*>(std::calloc(bytes / sizeof(AreSetNo), sizeof(AreSetNo)));
        if (!d->marked) {
            d->markedOff = true;
            return nullptr;
        }
        d->bytes += bytes;
        d->markedEvictions = d->evictions;
    } else if (d->markedEvictions != d->evictions) {
        if (++d->markedClears > kAreMarkedClears) {
            d->markedOff = true;
            return nullptr;
        }
        std::memset(d->marked, 0, bytes);
        d->markedEvictions = d->evictions;
    }
    return d->marked;
}

// Enters the transition from css on co that made the one check `made` into the table by mark: in
// the half of the mark that gives the check's outcome, at the columns of the colour.
template <class T>
void AreDfaKeepMarked(AreDfa<T>* d, const AreLookaheadStep* step, const AreStateSet* css, AreColor co,
                      const AreStateSet* to, const AreLookaheadWay& made) {
    AreSetNo* table = AreDfaMarkedTable(d);
    if (!table) return;
    const size_t bit = made.holds[0] != step->negative ? 1 : 0;
    AreDfaRowLink(d, table + ((static_cast<size_t>(css - d->sets) * 2 + bit) << d->strideShift), co,
                  AreSetNumber(d, to));
}

// Keeps the transition just computed in its slot, beside the one the other outcome of its first
// check leads to when that is still valid.
template <class T>
void AreDfaKeepStep(const AreMatcher<T>* m, AreDfa<T>* d, AreLookaheadStep* step, const AreStateSet* css,
                    AreColor co, const AreStateSet* to, const AreLookaheadWay& made) {
    const auto from = static_cast<int32_t>(css - d->sets);
    const int32_t first = made.checks > 0 ? made.number[0] : 0;
    if (step->from != from || step->co != co || step->fromStamp != css->stamp || step->first != first) {
        step->from = from;
        step->co = co;
        step->first = first;
        step->negative = first != 0 && m->prog->lookaheads[first].subno == 0;
        step->fromStamp = css->stamp;
        step->ways[0].to = step->ways[1].to = -1;
        step->ways[0].sole = step->ways[1].sole = -1;
    }
    AreLookaheadWay& way = step->ways[made.checks > 0 && made.holds[0] ? 1 : 0];
    way = made;
    way.to = static_cast<int32_t>(to - d->sets);
    way.sole = made.checks == 1 ? way.to : -1;
    way.toStamp = to->stamp;
    way.evictions = d->evictions;
    if (way.sole >= 0 && first == 1 && m->prog->lookaheadCount == 2)
        AreDfaKeepMarked(d, step, css, co, to, made);
}

// The transition from css on colour co computed afresh (through the lookahead constraints checked
// at cp); kept in `step` when it makes checks and that is not null.
template <class T>
[[gnu::noinline]] AreStateSet* AreDfaCompute(AreMatcher<T>* m, AreDfa<T>* d, AreStateSet* css, AreColor co,
                                             const typename T::Char* cp, const typename T::Char* start,
                                             AreLookaheadStep* step) {
    if constexpr (T::kCharSize == 1) {
        // A death is kept in the dense table only (see below): look there before working it out
        // again, which scans that read the sets' own transitions would do at every dead end.
        if (co >= 0 && co < AreDfa<T>::kAreColorBytes && d->colorByte[co] >= 0 &&
            d->next[(static_cast<size_t>(css - d->sets) << d->strideShift) +
                    static_cast<size_t>(d->colorByte[co])] == d->dead)
            return nullptr;
    }
    const AreCompactNfa* compactNfa = d->compactNfa;
    m->work += d->nstates; // a state set computed afresh is what a match's budget pays for
    uint32_t* work = d->work;
    for (int32_t i = 0; i < d->words; i++)
        work[i] = 0;
    bool found = false, success = false, noProgress = true;
    for (int32_t i = 0; i < d->nstates; i++) {
        if (!AreBitTest(css->states, i)) continue;
        for (const AreCompactArc* ca = compactNfa->states[i] + 1; ca->co != ARE_COLORLESS; ca++) {
            if (ca->co < co) continue;
            if (ca->co > co) break;
            AreBitSet(work, ca->to);
            found = true;
            if (ca->to == compactNfa->exit) success = true;
            if (compactNfa->states[ca->to]->co == 0) noProgress = false;
        }
    }
    if (!found) {
        // The table remembers the death (the set's row is cleared when the set goes); the sets keep
        // no transition to it, so this is the only place that finds it.
        AreDfaTableLink(d, css, co, d->dead);
        return nullptr;
    }
    bool sawLookahead = false;
    AreLookaheadWay made;
    if (compactNfa->flags & ARE_COMPACT_HAS_LOOKAHEAD) {
        for (bool again = true; again;) {
            again = false;
            for (int32_t i = 0; i < d->nstates; i++) {
                if (!AreBitTest(work, i)) continue;
                for (const AreCompactArc* ca = compactNfa->states[i] + 1; ca->co != ARE_COLORLESS; ca++) {
                    if (ca->co <= d->ncolors) continue;
                    sawLookahead = true;
                    if (AreBitTest(work, ca->to)) continue;
                    const int32_t k = ca->co - d->ncolors;
                    const bool holds = AreLookaheadHolds(m, k, cp);
                    if (made.checks < kAreStepChecks) {
                        made.number[made.checks] = k;
                        made.holds[made.checks] = holds;
                    }
                    made.checks++;
                    if (!holds) continue;
                    AreBitSet(work, ca->to);
                    again = true;
                    if (ca->to == compactNfa->exit) success = true;
                    if (compactNfa->states[ca->to]->co == 0) noProgress = false;
                }
            }
        }
    }
    uint32_t hash = AreSetHash(work, d->words);
    AreStateSet* p = nullptr;
    for (int32_t i = d->buckets[hash & d->bucketMask]; i >= 0 && !p; i = d->chain[i]) {
        AreStateSet* s = &d->sets[i];
        if (s->hash == hash &&
            std::memcmp(s->states, work, static_cast<size_t>(d->words) * sizeof(uint32_t)) == 0)
            p = s;
    }
    if (!p) {
        p = AreDfaGetVacant(m, d, cp, start);
        std::memcpy(p->states, work, static_cast<size_t>(d->words) * sizeof(uint32_t));
        p->hash = hash;
        AreDfaSetFlags(d, p, (success ? ARE_SS_SUCCESS : 0) | (noProgress ? ARE_SS_NOPROGRESS : 0));
        AreDfaHashInsert(d, p);
    }
    if (!sawLookahead) {
        css->outs[co] = p;
        css->inChain[co] = p->ins;
        p->ins = AreTransRef{css, co};
        AreDfaTableLink(d, css, co, AreSetNumber(d, p));
    } else if (step && made.checks <= kAreStepChecks && m->error == 0) {
        AreDfaKeepStep(m, d, step, css, co, p, made);
    }
    return p;
}

// The set the transition from css on colour co reaches, lookahead constraints checked at cp, or
// null when it reaches no automaton state: a known one, or one computed now.
template <class T>
AreStateSet* AreDfaTransition(AreMatcher<T>* m, AreDfa<T>* d, AreStateSet* css, AreColor co,
                              const typename T::Char* cp, const typename T::Char* start) {
    if (css->outs[co]) return css->outs[co];
    AreLookaheadStep* step = nullptr;
    if ((d->compactNfa->flags & ARE_COMPACT_HAS_LOOKAHEAD) && m->prog->keepLookaheadSteps) {
        step = AreDfaLookaheadStep(d, css, co);
        if (step)
            if (AreStateSet* to = AreDfaRepeatStep(m, d, css, co, step, cp)) return to;
    }
    return AreDfaCompute(m, d, css, co, cp, start, step);
}

// The initial state set of a scan from start: the entry state alone, locked against eviction.
template <class T> AreStateSet* AreDfaInitial(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* start) {
    AreStateSet* ss;
    if (d->used > 0 && (d->sets[0].flags & ARE_SS_INITIAL)) {
        ss = &d->sets[0];
    } else {
        ss = AreDfaGetVacant(m, d, start, start);
        for (int32_t i = 0; i < d->words; i++)
            ss->states[i] = 0;
        AreBitSet(ss->states, d->compactNfa->entry);
        ss->hash = AreSetHash(ss->states, d->words);
        AreDfaSetFlags(d, ss, ARE_SS_INITIAL | ARE_SS_LOCKED | ARE_SS_NOPROGRESS);
        AreDfaHashInsert(d, ss);
    }
    // The positions the earlier scans saw in other sets are forgotten by the new scan's number.
    d->scans++;
    // Each scan is charged for its cache as well, as much as a walk through it costs (the budgets
    // that decide between the ways of searching were measured so).
    m->work += d->used + 1;
    AreDfaSeen(d, ss, start);
    return ss;
}

// The colour of the left context of a scan from start.
template <class T>
AreColor AreLeftColor(const AreMatcher<T>* m, const AreDfa<T>* d, const typename T::Char* start) {
    if (start != m->start) return m->ColorAt(start - 1);
    return m->BeginColor(*d->compactNfa);
}

template <class T> AreColor AreEndColor(const AreMatcher<T>* m, const AreDfa<T>* d) {
    return d->compactNfa->eos[(m->eflags & ARE_NOT_EOL) ? 0 : 1];
}

// Whether the set holds the exit state and no other.
template <class T> bool AreOnlyExit(const AreDfa<T>* d, const AreStateSet* ss) {
    const int32_t exit = d->compactNfa->exit;
    for (int32_t i = 0; i < d->words; i++)
        if (ss->states[i] != (i == (exit >> 5) ? uint32_t{1} << (exit & 31) : 0u)) return false;
    return true;
}

// Describes row s for the skip loop when most bytes keep a scan in it and it holds nothing of a
// match: the bytes that leave it (or whose transition is not known yet) go into at most eight
// buckets by their high nibble, high nibbles whose low-nibble sets differ sharing the last one,
// which can only make the search stop early.
template <class T> void AreDfaPlanSkip(AreDfa<T>* d, AreSetNo s) {
    d->skipVersion = d->version;
    d->skipFor = s;
    d->skipRow = kAreNoSet;
    if (d->kinds[AreSetIndex(d, s)] != kAreKindNoProgress) return;
    const AreSetNo* row = AreRow(s);
    uint16_t lows[16] = {};
    int stays = 0;
    for (int b = 0; b < 256; b++) {
        if (row[b] == s) {
            stays++;
        } else {
            lows[b >> 4] = static_cast<uint16_t>(lows[b >> 4] | (1u << (b & 15)));
        }
    }
    if (stays < 224) return; // the search would stop too often to pay
    uint16_t bucketLows[8] = {};
    int buckets = 0;
    for (int h = 0; h < 16; h++) {
        d->skipHi[h] = 0;
        if (!lows[h]) continue;
        int k = 0;
        while (k < buckets && bucketLows[k] != lows[h])
            k++;
        if (k == buckets) {
            if (buckets < 8) {
                buckets++;
            } else {
                k = 7;
            }
        }
        bucketLows[k] = static_cast<uint16_t>(bucketLows[k] | lows[h]);
        d->skipHi[h] = static_cast<uint8_t>(1u << k);
    }
    for (int l = 0; l < 16; l++) {
        d->skipLo[l] = 0;
        for (int k = 0; k < buckets; k++)
            if (bucketLows[k] & (1u << l)) d->skipLo[l] = static_cast<uint8_t>(d->skipLo[l] | (1u << k));
    }
    d->skipRow = s;
}

#if defined(__x86_64__)
// The first byte in [p, limit) that may leave the skip row, 32 at a time; limit when none.
__attribute__((target("avx2"))) inline const char* AreSkipAvx2(const uint8_t* lo, const uint8_t* hi,
                                                               const char* p, const char* limit) {
    const __m256i loTab = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo)));
    const __m256i hiTab = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(hi)));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    while (limit - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i l = _mm256_shuffle_epi8(loTab, _mm256_and_si256(v, nibble));
        const __m256i h = _mm256_shuffle_epi8(hiTab, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const auto stay =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(l, h), zero)));
        if (stay != 0xffffffffu) return p + __builtin_ctz(~stay);
        p += 32;
    }
    return p;
}

inline bool AreHaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Describes row s for the skip loop, or takes its description back from the spare where the
// one before last was of s on the same table. Out of line: it runs once per change of row, and
// kept apart it costs the scans that call it nothing.
template <class T> __attribute__((noinline)) void AreDfaSwapOrPlanSkip(AreDfa<T>* d, AreSetNo s) {
    auto& spare = d->spareSkip;
    if (spare.version == d->version && spare.skipFor == s) {
        std::swap(spare.version, d->skipVersion);
        std::swap(spare.skipFor, d->skipFor);
        std::swap(spare.skipRow, d->skipRow);
        std::swap(spare.skipLo, d->skipLo);
        std::swap(spare.skipHi, d->skipHi);
        return;
    }
    // A description of an older table is of no use later: only a current one is kept.
    if (d->skipVersion == d->version) {
        spare.version = d->skipVersion;
        spare.skipFor = d->skipFor;
        spare.skipRow = d->skipRow;
        std::memcpy(spare.skipLo, d->skipLo, sizeof spare.skipLo);
        std::memcpy(spare.skipHi, d->skipHi, sizeof spare.skipHi);
    }
    AreDfaPlanSkip(d, s);
}

// Keeps the skip description of the row a scan started in up to date with the table, when `left`
// characters are enough to pay for describing it (short scans, such as one per line, keep
// whatever description is still valid).
template <class T> void AreDfaKeepSkip(AreDfa<T>* d, AreSetNo startRow, ptrdiff_t left) {
    if constexpr (T::kCharSize == 1) {
        if (left >= 1024 && (d->skipVersion != d->version || d->skipFor != startRow))
            AreDfaSwapOrPlanSkip(d, startRow);
    } else {
        (void)d;
        (void)startRow;
        (void)left;
    }
}

// Passes over the bytes that keep a scan in the skip row: the scan stands in that row at the
// position returned (at most limit, which leaves the last bytes to the table).
template <class T>
const typename T::Char* AreDfaSkip(const AreDfa<T>* d, const typename T::Char* cp,
                                   const typename T::Char* limit) {
#if defined(__x86_64__)
    if constexpr (T::kCharSize == 1) {
        if (AreHaveAvx2()) return AreSkipAvx2(d->skipLo, d->skipHi, cp, limit);
    }
#endif
    (void)d;
    (void)limit;
    return cp;
}

// Known transitions four characters at a time from set s at cp while at least four characters
// are left before `limit`: stops in front of the block that holds an unknown transition or enters a
// set of the kinds in `stopKinds`, so that the caller's single step decides there. The last
// no-progress position passed is kept in `cold`.
template <class T>
const typename T::Char* AreDfaRun(const AreMatcher<T>* m, const AreDfa<T>* d, const typename T::Char* cp,
                                  const typename T::Char* limit, AreSetNo& state, uint8_t stopKinds,
                                  const typename T::Char*& coldOut) {
    const auto base = reinterpret_cast<AreSetNo>(d->next);
    const uint8_t* kinds = d->kinds;
    // The 8-bit rows are 256 entries wide: a shift, known when compiling.
    const int32_t shift = T::kCharSize == 1 ? 8 + kAreEntryShift : d->rowShift;
    AreSetNo s = state;
    const typename T::Char* cold = coldOut;
    // A description made before the table last changed may name a set since evicted.
    const auto skip = static_cast<size_t>(d->skipVersion == d->version ? d->skipRow : kAreNoSet);
    const uint8_t stop = static_cast<uint8_t>(stopKinds | kAreKindUnknown | kAreKindDead);
    // A transition never kept in the table (one through lookahead constraints) comes first: the
    // caller's single step makes it, as it would after the four loads.
    if (limit - cp >= 4 && AreRow(s)[AreDfaUnit(m, cp)] == d->unknown) return cp;
    while (limit - cp >= 4) {
        if (s == skip) {
            // Nothing of a match is begun in the skip row: cold moves on with the scan.
            const typename T::Char* to = AreDfaSkip(d, cp, limit);
            if (to != cp) {
                m->skipped += to - cp;
                cold = cp = to;
            }
            if (limit - cp < 4) break;
        }
        // The unknown row leads to itself, so the four loads need no test between them.
        const AreSetNo n0 = AreRow(s)[AreDfaUnit(m, cp)];
        const AreSetNo n1 = AreRow(n0)[AreDfaUnit(m, cp + 1)];
        const AreSetNo n2 = AreRow(n1)[AreDfaUnit(m, cp + 2)];
        const AreSetNo n3 = AreRow(n2)[AreDfaUnit(m, cp + 3)];
        const uint8_t k0 = kinds[(n0 - base) >> shift], k1 = kinds[(n1 - base) >> shift],
                      k2 = kinds[(n2 - base) >> shift], k3 = kinds[(n3 - base) >> shift];
        if ((k0 | k1 | k2 | k3) & stop) break;
        // The last of the four positions in a no-progress set, without a branch: a search that
        // keeps beginning and dropping candidates would mispredict one on most rounds.
        static_assert(kAreKindNoProgress == 2, "the no-progress bit is bit 1");
        const unsigned np = ((k0 & 2u) >> 1) | (k1 & 2u) | ((k2 & 2u) << 1) | ((k3 & 2u) << 2);
        const auto last = static_cast<uintptr_t>(32 - __builtin_clz(np | 1u));
        const uintptr_t keep = uintptr_t{0} - uintptr_t{np == 0};
        cold = reinterpret_cast<const typename T::Char*>((reinterpret_cast<uintptr_t>(cold) & keep) |
                                                         (reinterpret_cast<uintptr_t>(cp + last) & ~keep));
        cp += 4;
        s = n3;
    }
    state = s;
    coldOut = cold;
    return cp;
}

// The kept transition from css on co whose one check the marks answer at cp, or null when there is
// none such (the transition is then made the long way): taken without a call, it is most of the
// cost of a scan's step over a character that is followed by a constraint.
template <class T>
AreStateSet* AreDfaMarkedStep(AreMatcher<T>* m, AreDfa<T>* d, size_t from, AreColor co,
                              const typename T::Char* cp) {
    // A program of one constraint: its mark is read while the slot is found, not after.
    if (!d->steps || !m->markTable || m->prog->lookaheadCount != 2 ||
        (cp == m->start && m->origin != m->start) || !m->prog->keepLookaheadSteps)
        return nullptr;
    const AreLookaheadMarks& known = m->markTable[1];
    const int64_t at = cp - m->origin;
    if (!known.Marked(at)) return nullptr;
    const bool bit = known.Bit(at);
    const AreLookaheadStep& step = d->steps[AreLookaheadSlot(from, co)];
    if (step.from != static_cast<int32_t>(from) || step.co != co || step.first != 1) return nullptr;
    const AreLookaheadWay& way = step.ways[bit != step.negative ? 1 : 0];
    if (way.sole < 0) return nullptr;
    // Where no set was evicted since the transition was kept, both its sets are the same; else
    // their stamps tell. (The index of the set a way names is below the sets in use: it was one
    // when it was kept.)
    if (way.evictions != d->evictions &&
        (step.fromStamp != d->sets[from].stamp || d->sets[way.sole].stamp != way.toStamp))
        return nullptr;
    m->Spend(1); // the check's unit (a call over budget records its failure and ends after the scan)
    return &d->sets[way.sole];
}

// The step from set `from` over the character at cp that neither table knows: a kept transition
// taken the long way, or one computed now.
template <class T>
[[gnu::noinline]] AreSetNo AreDfaStepSlow(AreMatcher<T>* m, AreDfa<T>* d, size_t from,
                                          const typename T::Char* cp, const typename T::Char* start) {
    AreStateSet* cur = &d->sets[from];
    AreDfaSeen(d, cur, cp); // the set in use is never the one evicted to make room
    const AreColor co = m->ColorAt(cp);
    AreStateSet* ss = AreDfaMarkedStep(m, d, from, co, cp + 1);
    if (!ss) ss = AreDfaTransition(m, d, cur, co, cp + 1, start);
    if (!ss) return kAreNoSet;
    AreDfaSeen(d, ss, cp + 1);
    return AreSetNumber(d, ss);
}

// One step from set s over the character at cp, computing the transition when the table does not
// know it yet; the next set's number, or kAreNoSet when no NFA state is reached.
template <class T>
[[gnu::always_inline]] inline AreSetNo AreDfaStep(AreMatcher<T>* m, AreDfa<T>* d, AreSetNo s,
                                                  const typename T::Char* cp, const typename T::Char* start) {
    const uint32_t unit = AreDfaUnit(m, cp);
    const AreSetNo n = AreRow(s)[unit];
    if (n != d->unknown) return n == d->dead ? kAreNoSet : n;
    const size_t from = AreSetIndex(d, s);
    if (d->marked && d->markedEvictions == d->evictions && m->markTable && m->prog->lookaheadCount == 2 &&
        m->prog->keepLookaheadSteps) {
        // The transition by the one constraint's mark after the character, where the marks answer.
        const AreLookaheadMarks& known = m->markTable[1];
        const int64_t at = cp + 1 - m->origin;
        if (known.Marked(at)) {
            const AreSetNo to = d->marked[((from * 2 + (known.Bit(at) ? 1 : 0)) << d->strideShift) + unit];
            if (to != 0) {
                m->Spend(1); // the check's unit (a call over budget records it and ends after the scan)
                return to;
            }
        }
    }
    return AreDfaStepSlow(m, d, from, cp, start);
}

// End of the longest match that begins at start and ends by stop, or null.
template <class T>
const typename T::Char* AreDfaLongest(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* start,
                                      const typename T::Char* stop, int* hitEnd) {
    using Char = typename T::Char;
    const Char* realStop = (stop == m->stop) ? stop : stop + 1;
    if (hitEnd) *hitEnd = 0;
    AreStateSet* css = AreDfaInitial(m, d, start);
    css = AreDfaTransition(m, d, css, AreLeftColor(m, d, start), start, start);
    if (!css) return nullptr;
    AreDfaSeen(d, css, start);
    // The last position at which a success set was entered: the match ends one character before it
    // (the character behind a match is read to see that it ended).
    const Char* post = (css->flags & ARE_SS_SUCCESS) ? start : nullptr;
    const Char* cold = nullptr;
    AreSetNo s = AreSetNumber(d, css);
    const AreSetNo startRow = AreSetNumber(d, css);
    const Char* cp = start;
    for (;;) {
        // Where the table does not keep the next transition (one through lookahead constraints,
        // met at every step of a scan thick with them) the run would stop at once: the step makes it.
        if (realStop - cp >= 4 && AreRow(s)[AreDfaUnit(m, cp)] != d->unknown) {
            AreDfaKeepSkip(d, startRow, realStop - cp);
            cp = AreDfaRun(m, d, cp, realStop, s, kAreKindSuccess, cold);
        }
        if (cp >= realStop) break;
        const AreSetNo n = AreDfaStep(m, d, s, cp, start);
        if (n == kAreNoSet) break;
        cp++;
        s = n;
        if (d->kinds[AreSetIndex(d, n)] & kAreKindSuccess) post = cp;
    }
    m->work += cp - start;
    css = &d->sets[AreSetIndex(d, s)];
    AreDfaSeen(d, css, cp);
    if (cp == m->stop && stop == m->stop) {
        // Carried on into more input, a scan that already holds nothing but the exit state has
        // its last end and cannot grow.
        if (hitEnd) *hitEnd = !m->more || !AreOnlyExit(d, css);
        AreStateSet* ss = m->more ? nullptr : AreDfaTransition(m, d, css, AreEndColor(m, d), cp, start);
        if (ss) {
            if (ss->flags & ARE_SS_SUCCESS) return cp;
            AreDfaSeen(d, ss, cp);
        }
    }
    return post ? post - 1 : nullptr;
}

// End of the shortest match that begins at start and ends within [min, max], or null. The cold
// start is where the scan last stood having consumed nothing of a match.
template <class T>
const typename T::Char* AreDfaShortest(AreMatcher<T>* m, AreDfa<T>* d, const typename T::Char* start,
                                       const typename T::Char* min, const typename T::Char* max,
                                       const typename T::Char** coldp, int* hitEnd) {
    using Char = typename T::Char;
    const Char* realMin = (min == m->stop) ? min : min + 1;
    const Char* realMax = (max == m->stop) ? max : max + 1;
    if (hitEnd) *hitEnd = 0;
    AreStateSet* css = AreDfaInitial(m, d, start);
    css = AreDfaTransition(m, d, css, AreLeftColor(m, d, start), start, start);
    if (!css) return nullptr;
    AreDfaSeen(d, css, start);
    // The entry set has no progress, and the scan stands in it at start.
    const Char* cold = start;
    AreSetNo s = AreSetNumber(d, css);
    const AreSetNo startRow = AreSetNumber(d, css);
    const Char* cp = start;
    for (;;) {
        // Where the table does not keep the next transition (one through lookahead constraints,
        // met at every step of a scan thick with them) the run would stop at once: the step makes it.
        if (realMax - cp >= 4 && AreRow(s)[AreDfaUnit(m, cp)] != d->unknown) {
            AreDfaKeepSkip(d, startRow, realMax - cp);
            cp = AreDfaRun(m, d, cp, realMax, s, kAreKindSuccess, cold);
        }
        if (cp >= realMax) break;
        const AreSetNo n = AreDfaStep(m, d, s, cp, start);
        if (n == kAreNoSet) {
            m->work += cp - start;
            return nullptr;
        }
        cp++;
        s = n;
        const uint8_t k = d->kinds[AreSetIndex(d, n)];
        if (k & kAreKindNoProgress) cold = cp;
        if ((k & kAreKindSuccess) && cp >= realMin) break;
    }
    AreStateSet* ss = &d->sets[AreSetIndex(d, s)];
    AreDfaSeen(d, ss, cp);
    if (coldp) *coldp = cold;
    if ((ss->flags & ARE_SS_SUCCESS) && cp > min) return cp - 1;
    if (cp == m->stop && max == m->stop) {
        AreStateSet* ss2 = m->more ? nullptr : AreDfaTransition(m, d, ss, AreEndColor(m, d), cp, start);
        if (ss2 && (ss2->flags & ARE_SS_SUCCESS)) return cp;
        if (hitEnd) *hitEnd = 1;
        return nullptr;
    }
    return (ss->flags & ARE_SS_SUCCESS) ? cp : nullptr;
}

} // namespace Zorv::detail::regex
