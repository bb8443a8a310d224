// The end-anchored search read backwards in pieces: where every match ends where the text ends, the
// backward automaton reads the text from its end as the pieces come, so that a caller holding a long
// text elsewhere (a file it can read again) hands over only the end a match can reach back over.
#include "regex/regex_scan_impl.h"

namespace Zorv {

bool RegexScanner::EndsAtTextEnd() const {
    return m_impl->endsAtEnd;
}

void RegexScanner::BeginFromEnd(BackFromEnd& back, uint64_t length, bool notEol) {
    Impl& m = *m_impl;
    back.set = m.backward->Final(m.compactNfa->eos[notEol ? 0 : 1]);
    back.at = length;
    back.begin = npos;
}

bool RegexScanner::FromEnd(BackFromEnd& back, const char* t, uint64_t n, int64_t before) {
    Impl& m = *m_impl;
    detail::regex::AreSetDfa& bwd = *m.backward;
    // As AtEnd's loop over a whole text: at each position whether the entry leads into what reads
    // the rest of the text to its end, then a step back over the character in front of it.
    uint64_t i = n;
    for (; back.set != detail::regex::AreSetDfa::kDead && i > 0; --i) {
        const detail::regex::AreColor co = m.colorOf[static_cast<unsigned char>(t[i - 1])];
        if (bwd.Accepts(back.set, co)) back.begin = back.at - n + i;
        back.set = bwd.Step(back.set, co);
    }
    m.examined += n - i;
    back.at -= n - i;
    if (back.set == detail::regex::AreSetDfa::kDead) return false;
    if (back.at > 0) return true;
    // The text's start: what stands in front of it is the context.
    if (bwd.Accepts(back.set, m.LeftOf(before))) back.begin = 0;
    return false;
}

} // namespace Zorv
