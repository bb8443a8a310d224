// The line mode's search (RegexScanner::Impl::Lines): for a pattern whose matches hold no newline,
// only the lines that hold a required string are handed to the engine, several close ones in one
// piece. The around mode falls back on it where its automata pass their work bound.
#include <cstring>

#include "regex/regex_scan_impl.h"

namespace Zorv {

// Bounds of one piece of candidate lines searched at once, and of the gap between two candidates
// that still joins their lines.
constexpr uint64_t kLinePiece = 64 * 1024;
constexpr uint64_t kLineGap = 512;
// How far the line mode looks for the end of a candidate's line.
constexpr uint64_t kLongLine = 4096;

int RegexScanner::Impl::Lines(const RegexHandle& handle, const char* t, uint64_t n, int64_t before,
                              bool notEol, AreMatch& match) {
    // No match holds a newline, and one that begins behind a newline is the one a search begun
    // further back finds there: only the lines that hold a string are searched. Candidate lines
    // close together are searched in one piece, a search's own cost outweighing the few lines
    // between them; a piece reaches no further than the text this search has passed, so a match
    // early in it has not paid for looking far beyond.
    // A line that goes on far beyond p is not looked through to its end (which a search called
    // for each of its matches would do again and again): the piece is the rest of the text.
    // What an earlier look found free of newlines is not looked at again; were the text not the
    // one looked at then, a piece would only hold more lines than it needs.
    auto lineEnd = [&](uint64_t p) {
        if (p >= n) return n;
        const auto at = reinterpret_cast<uintptr_t>(t + p);
        const bool known = clearFrom <= at && at < clearTo && clearTo <= reinterpret_cast<uintptr_t>(t + n);
        const uint64_t a = known ? uint64_t(clearTo - reinterpret_cast<uintptr_t>(t)) : p;
        if (a - p >= kLongLine) return n;
        const uint64_t look = n - a < p + kLongLine - a ? n - a : p + kLongLine - a;
        const void* nl = std::memchr(t + a, '\n', look);
        if (nl) {
            const uint64_t e = uint64_t(static_cast<const char*>(nl) - t) + 1;
            examined += e - a;
            return e;
        }
        examined += look;
        if (!known) clearFrom = at;
        clearTo = reinterpret_cast<uintptr_t>(t + a + look);
        return n;
    };
    for (uint64_t pos = 0;;) {
        uint64_t ls = pos, le;
        if (engineLines) {
            // The engine looks for its literal itself and joins the lines of occurrences that
            // stand close as a sample of the text says a run pays: it is handed whole lines from
            // here, a few at first.
            constexpr uint64_t kFirstPiece = 32;
            const uint64_t reach = pos > kFirstPiece ? pos : kFirstPiece;
            le = lineEnd(reach < n - pos ? pos + reach : n);
        } else {
            const uint64_t q = FindRequired(t, n, pos);
            if (q == npos) return ARE_NO_MATCH;
            const void* nl = q > pos ? memrchr(t + pos, '\n', q - pos) : nullptr;
            if (nl) ls = uint64_t(static_cast<const char*>(nl) - t) + 1;
            examined += q - ls;
            le = lineEnd(q);
            const uint64_t cap = ls < kLinePiece ? ls : kLinePiece;
            for (uint64_t nq;
                 le < n && le - ls < cap && (nq = FindRequired(t, n, le, le + kLineGap)) != npos;)
                le = lineEnd(nq);
        }
        // The piece takes the first character of the next line too, so that the automata read
        // on past the newline as they would inside the text (a scan that reaches the piece's end
        // alive asks for its end context afresh); a match that begins there is the next piece's.
        const uint64_t pe = le < n ? le + 1 : n;
        const int64_t lineBefore = ls > 0 ? int64_t(static_cast<unsigned char>(t[ls - 1])) : before;
        int r = Engine(handle, t + ls, pe - ls, lineBefore, pe < n || notEol, match);
        if (r == ARE_OK && ls + uint64_t(match.start) >= le && le < n) r = ARE_NO_MATCH;
        // The rest of the text, handed over, is the engine's search, which stops at its match.
        examined += pe == n && r == ARE_OK ? uint64_t(match.end) : pe - ls;
        if (r == ARE_OK) {
            match.start += int64_t(ls);
            match.end += int64_t(ls);
        }
        if (r != ARE_NO_MATCH || le == n) return r;
        pos = le;
    }
}

} // namespace Zorv
