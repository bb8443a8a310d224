// The end-anchored search read forwards once (RegexScanner::ToEnd): where every match ends where
// the text ends and the text arrives once (a pipe), the first match's beginning is kept as the text
// passes, for each state of the automaton the earliest beginning that leads into it, rather than
// found by reading the text back from its end: nothing of the text is held, however far back the
// match begins.
#include "regex/regex_scan_impl.h"

namespace Zorv {
namespace {

using detail::regex::AreColor;
using detail::regex::AreCompactArc;

// Bytes read in a row that change no group before the run asks which bytes would change them.
constexpr uint32_t kStayed = 32;

uint64_t Bit(int32_t s) {
    return uint64_t{1} << s;
}

} // namespace

bool RegexScanner::CanFollowToEnd() const {
    const Impl& m = *m_impl;
    return m.endsAtEnd && m.compactNfa != nullptr && m.compactNfa->nstates <= 64;
}

void RegexScanner::BeginToEnd(ToEnd& f, uint64_t at, int64_t before) {
    Impl& m = *m_impl;
    const AreCompactNfa& c = *m.compactNfa;
    if (m.toEndStep.empty()) {
        const size_t nc = static_cast<size_t>(c.ncolors);
        m.toEndStep.assign(static_cast<size_t>(c.nstates) * nc, 0);
        m.toEndEntry.assign(nc, 0);
        m.toEndExit.assign(nc, 0);
        for (int32_t s = 0; s < c.nstates; ++s)
            for (const AreCompactArc* a = c.states[s] + 1; a->co != detail::regex::ARE_COLORLESS; ++a) {
                const size_t co = static_cast<size_t>(a->co);
                if (a->to == c.exit)
                    m.toEndExit[co] |= Bit(s);
                else if (s == c.entry)
                    m.toEndEntry[co] |= Bit(a->to);
                else
                    m.toEndStep[static_cast<size_t>(s) * nc + co] |= Bit(a->to);
            }
    }
    f.masks.clear();
    f.begins.clear();
    f.all = 0;
    f.at = at;
    f.prev = m.LeftOf(before);
    f.stayShape.clear();
    f.allStay = false;
    f.stayKnown = false;
}

namespace {

// One character of colour co at f.at: a match may begin in front of it (the entry's states not
// reached from an earlier beginning), then every group steps over it, each keeping only the states
// no earlier group reaches. True where the groups changed.
template <class Step>
bool StepToEnd(RegexScanner::ToEnd& f, const std::vector<uint64_t>& entry, const Step& step, AreColor co) {
    const uint64_t fresh = entry[static_cast<size_t>(f.prev)] & ~f.all;
    f.stepped.clear();
    f.steppedBegins.clear();
    uint64_t covered = 0;
    bool same = true;
    for (size_t j = 0; j < f.masks.size(); ++j) {
        const uint64_t to = step(f.masks[j], co) & ~covered;
        same = same && to == f.masks[j];
        if (to == 0) continue;
        f.stepped.push_back(to);
        f.steppedBegins.push_back(f.begins[j]);
        covered |= to;
    }
    if (fresh != 0) {
        if (const uint64_t to = step(fresh, co) & ~covered; to != 0) {
            f.stepped.push_back(to);
            f.steppedBegins.push_back(f.at);
            covered |= to;
            same = false;
        }
    }
    if (!same) {
        f.masks.swap(f.stepped);
        f.begins.swap(f.steppedBegins);
        f.all = covered;
    }
    f.prev = co;
    ++f.at;
    return !same;
}

} // namespace

void RegexScanner::ToEndOver(ToEnd& f, const char* t, uint64_t n) {
    Impl& m = *m_impl;
    const AreColor* colorOf = m.colorOf;
    auto step = [&m](uint64_t set, AreColor co) { return m.ToEndStep(set, co); };
    uint32_t stayed = 0;
    for (uint64_t j = 0; j < n;) {
        const AreColor co = colorOf[static_cast<unsigned char>(t[j])];
        ++j;
        if (StepToEnd(f, m.toEndEntry, step, co)) {
            stayed = 0;
            continue;
        }
        if (++stayed < kStayed) continue;
        stayed = 0;
        // The groups have stayed as they are: the bytes that keep them so, whatever stands in
        // front, are passed over without a step (`.+$`: all of them).
        if (!f.stayKnown || f.stayShape != f.masks) {
            f.stayShape = f.masks;
            f.stayKnown = true;
            std::vector<char> colorStays(static_cast<size_t>(m.compactNfa->ncolors), 0),
                seen(colorStays.size(), 0);
            std::vector<AreColor> byteColors;
            for (unsigned b = 0; b < 256; ++b)
                if (!seen[static_cast<size_t>(colorOf[b])]) {
                    seen[static_cast<size_t>(colorOf[b])] = 1;
                    byteColors.push_back(colorOf[b]);
                }
            for (AreColor c : byteColors) {
                bool stays = true;
                uint64_t covered = 0;
                for (size_t k = 0; stays && k < f.masks.size(); ++k) {
                    const uint64_t to = m.ToEndStep(f.masks[k], c) & ~covered;
                    stays = to == f.masks[k];
                    covered |= to;
                }
                // No beginning in front of it, after any byte, adds a state.
                for (size_t k = 0; stays && k < byteColors.size(); ++k) {
                    const uint64_t fresh = m.toEndEntry[static_cast<size_t>(byteColors[k])] & ~f.all;
                    stays = fresh == 0 || (m.ToEndStep(fresh, c) & ~covered) == 0;
                }
                colorStays[static_cast<size_t>(c)] = stays ? 1 : 0;
            }
            f.allStay = true;
            for (unsigned b = 0; b < 256; ++b) {
                f.stays[b] = colorStays[static_cast<size_t>(colorOf[b])] != 0;
                f.allStay = f.allStay && f.stays[b];
            }
        }
        const uint64_t from = j;
        if (f.allStay) {
            j = n;
        } else {
            while (j < n && f.stays[static_cast<unsigned char>(t[j])])
                ++j;
        }
        if (j > from) {
            f.at += j - from;
            f.prev = colorOf[static_cast<unsigned char>(t[j - 1])];
        }
    }
    m.examined += n;
}

uint64_t RegexScanner::ToEndBegin(ToEnd& f, bool notEol) {
    const Impl& m = *m_impl;
    const uint64_t exits = m.toEndExit[static_cast<size_t>(m.compactNfa->eos[notEol ? 0 : 1])];
    // The earliest group that reaches the exit at the text's end, else an empty match at the end.
    for (size_t j = 0; j < f.masks.size(); ++j)
        if (f.masks[j] & exits) return f.begins[j];
    if (m.toEndEntry[static_cast<size_t>(f.prev)] & ~f.all & exits) return f.at;
    return npos;
}

} // namespace Zorv
