// The search loops of the front end over a compiled pattern: the n-th successive match with its
// line-start rule, one search step for scanners, and replacement by a template.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_handle.h"
#include "string/split.h"
#include "string/stringEx.h"

namespace Zorv {
namespace detail::regex {

// Slots asked of the engine by a search that reports groups: the whole match and groups 1 to 9.
inline constexpr uint64_t kFrontSlots = 10;

// The exec flags of one search from window start w > 0 (w = 0 takes the caller's not-BOL): the
// character before w decides under the newline mode, else a later window never starts a line.
inline int32_t StepFlags(bool notBol, bool notEol, bool judged, bool modeOn, bool newlineBefore) {
    if (judged) notBol = modeOn ? !newlineBefore : true;
    return (notBol ? ARE_NOT_BOL : 0) | (notEol ? ARE_NOT_EOL : 0);
}

// The n-th successive match from start (each search beginning where the previous match ended, one
// character further after an empty one). On ARE_OK `out` holds the whole match and the groups the
// pattern has (at most 9), offsets relative to the whole text; otherwise it stays empty.
// A search that goes on in the text (a later one, or the first with context) hands the engine the
// character in front of it: a word constraint at its start judges that character as it would inside
// one search of the whole text. `firstBefore` (may be null) stands in front of the first search where
// context is off: the replacements pass what their search after a replacement reads there.
template <class Ch>
int SearchNth(const AreRegex* re, bool modeOn, const Ch* text, uint64_t length, std::vector<TextRange>& out,
              uint64_t nth, uint64_t start, bool notBol, bool notEol, bool context,
              const Ch* firstBefore = nullptr) {
    out.clear();
    if (start >= length) return ARE_NO_MATCH;
    AreMatch slots[kFrontSlots];
    uint64_t w = start, d = 0, i = 0;
    bool step = false;
    for (;;) {
        w += d;
        if (step) {
            ++w;
            if (w >= length) return ARE_NO_MATCH;
            step = false;
        }
        const bool judged = w > 0 && (context || i > 0);
        const int32_t flags = StepFlags(notBol, notEol, judged, modeOn, judged && text[w - 1] == Ch('\n'));
        // Only the match that is reported needs its groups: the earlier ones ask for the whole match.
        const uint64_t want = i == nth ? kFrontSlots : 1;
        for (uint64_t k = 0; k < want; ++k)
            slots[k] = AreMatch{-1, -1};
        const Ch* before = judged ? text + w - 1 : i == 0 ? firstBefore : nullptr;
        const int r = AreExec(re, text + w, length - w, nullptr, want, slots, flags, before);
        if (r != ARE_OK) return r;
        d = static_cast<uint64_t>(slots[0].end);
        step = slots[0].start == slots[0].end;
        if (i++ == nth) break;
    }
    // Groups beyond the slots asked for have none: the output ends after group 9.
    const uint64_t groups = re->groupCount < kFrontSlots - 1 ? re->groupCount : kFrontSlots - 1;
    out.reserve(groups + 1);
    for (uint64_t g = 0; g <= groups; ++g) {
        const AreMatch& m = slots[g];
        out.push_back(TextRange{w + static_cast<uint64_t>(m.start), static_cast<uint64_t>(m.end - m.start)});
    }
    return ARE_OK;
}

// Template expansion: \0 to \9 insert the whole match and the groups, any other escaped character
// stands for itself, a final backslash disappears; inserted text is never scanned again.
template <class S> S ExpandTemplate(const S& text, const std::vector<TextRange>& groups, const S& tmpl) {
    using Ch = typename FrontText<S>::Ch;
    S result(tmpl.CStr(), tmpl.Length());
    uint64_t i = 0;
    for (;;) {
        const uint64_t at = result.FindChar(Ch('\\'), i);
        if (at == npos) return result;
        if (at + 1 == result.Length()) {
            result.Erase(at, 1);
            return result;
        }
        const Ch c = result[at + 1];
        if (c >= Ch('0') && c <= Ch('9')) {
            const uint64_t n = static_cast<uint64_t>(c - Ch('0'));
            if (n < groups.size()) {
                const TextRange& g = groups[n];
                uint64_t len = 0;
                if (g.offset < text.Length())
                    len = g.length < text.Length() - g.offset ? g.length : text.Length() - g.offset;
                result.ReplaceRange(at, 2, text.CStr() + (len ? g.offset : 0), len);
                i = at + len;
            } else {
                result.Erase(at, 2);
                i = at;
            }
        } else {
            result.Erase(at, 1);
            i = at + 1;
        }
    }
}

// The template as the replacement operations use it: converted (control escapes to characters)
// when asked.
template <class S> void ConvertTemplate(S& tmpl, bool convert) {
    if (convert)
        tmpl.Unescape(static_cast<typename FrontText<S>::Ch>('\\'), FrontText<S>::Escapes(), false, true);
}

// Replaces entry 0's range of text by the expansion of tmpl.
template <class S> void ReplaceMatch(S& text, const std::vector<TextRange>& ranges, const S& tmpl) {
    const S e = ExpandTemplate(text, ranges, tmpl);
    const uint64_t p = ranges[0].offset;
    if (p > text.Length()) return;
    const uint64_t m = ranges[0].length < text.Length() - p ? ranges[0].length : text.Length() - p;
    text.ReplaceRange(p, m, e);
}

// Whether two searches found the same: the same result and, on a match, the same ranges.
inline bool SameFound(int r1, const std::vector<TextRange>& a, int r2, const std::vector<TextRange>& b) {
    return r1 == r2 && (r1 != ARE_OK || a == b);
}

// The first match from start > 0 of a search that goes on behind a replacement, which reads two
// texts in front of it. The line-start rule (^, \A) reads the text as it reads after the
// replacements so far: `line` is its character in front (null: nothing stands in front there, and
// notBol says whether a line starts). The word constraints (\y \Y \m \M) read the original text, as
// the n-th search does, so that replace-all replaces the matches that search lists whatever the
// template: `word` is the original character in front of start.
// The engine reads one character in front, and a line start there always reads as a non-word
// character. So where the replaced text starts a line in front of start and the original text has a
// character other than a newline there, the search is made with each reading, and with a blank in
// front (neither a word character nor a line start) to tell which of the two changes what is found at
// start: that one decides. Where both do, the earlier match wins, at one start the longer (the
// shorter for a pattern that prefers the shortest), the word reading on a tie.
template <class Ch>
int SearchBehindReplacement(const AreRegex* re, bool modeOn, const Ch* t, uint64_t len,
                            std::vector<TextRange>& out, uint64_t start, bool notBol, bool notEol,
                            const Ch* line, const Ch* word) {
    auto search = [&](std::vector<TextRange>& found, const Ch* before) {
        return SearchNth(re, modeOn, t, len, found, 0, start, notBol, notEol, false, before);
    };
    auto failed = [](int r) { return r != ARE_OK && r != ARE_NO_MATCH; };
    const Ch newline = Ch('\n'), blank = Ch(' ');
    const bool lineStart = !line || (modeOn && *line == newline);
    // No line start in front: the original character decides, but a newline there would read as a
    // line start under the newline mode, and a blank reads as the same non-word character without it.
    if (!lineStart) return search(out, modeOn && *word == newline ? &blank : word);
    // A line start reads as a non-word character in front, as the original newline does.
    if (*word == newline) return search(out, line);
    const int byLine = search(out, line);
    if (failed(byLine)) return byLine;
    std::vector<TextRange> byWord, byBlank;
    const int w = search(byWord, word);
    if (failed(w) || SameFound(byLine, out, w, byWord)) return w;
    const int b = search(byBlank, &blank);
    if (failed(b)) return b;
    // The word character in front changes nothing: the line start decides.
    if (SameFound(w, byWord, b, byBlank)) return byLine;
    bool wordWins = true;
    if (byLine == ARE_OK && !SameFound(byLine, out, b, byBlank)) {
        if (w != ARE_OK || out[0].offset < byWord[0].offset) {
            wordWins = false;
        } else if (out[0].offset == byWord[0].offset && out[0].length != byWord[0].length) {
            const bool shortest = (re->info & ARE_INFO_SHORTEST) != 0;
            wordWins = (byWord[0].length > out[0].length) != shortest;
        }
    }
    if (!wordWins) return byLine;
    out = std::move(byWord);
    return w;
}

// One replacement of every match of text into out (out is not text). Pieces are collected first
// so that out is given exactly the room it needs. Each search after the first goes on behind the
// replacements so far (SearchBehindReplacement): its line-start rule reads the text as it reads
// after them, its word constraints the original text. `inPlace` chooses the line-start rule where
// nothing stands in front yet: the caller's not-BOL (the in-place form), else that of the output
// form (a line start once a replacement left the output empty).
template <class S>
int64_t ReplaceEvery(const S& text, S& out, const RegexHandle& handle, const S& tmpl, bool notBol,
                     bool notEol, bool inPlace) {
    using Ch = typename FrontText<S>::Ch;
    struct Piece {
        uint64_t offset, length, expansionEnd;
    };
    out.Clear();
    if (!handle) return 0;
    const bool modeOn = handle.NewlineMode();
    const AreRegex* re = &handle.Get()->regex;
    const Ch* t = text.CStr();
    const uint64_t len = text.Length();
    std::vector<Piece> pieces;
    S expansions;
    std::vector<TextRange> ranges;
    uint64_t copied = 0, start = 0, outLength = 0;
    Ch last = Ch(0); // the last character of the text as it reads after the replacements so far
    for (;;) {
        // A search that begins at the text's end finds nothing, not even an empty match.
        if (start >= len) break;
        // What lies in front of `start` in the text as replaced so far: the output, then the
        // unchanged characters from `copied`.
        const uint64_t changedStart = outLength + (start - copied);
        const Ch* line = changedStart == 0 ? nullptr : start > copied ? t + start - 1 : &last;
        const bool stepNotBol = inPlace || pieces.empty() ? notBol : false;
        const int r = start == 0 ? SearchNth(re, modeOn, t, len, ranges, 0, 0, notBol, notEol, false)
                                 : SearchBehindReplacement(re, modeOn, t, len, ranges, start, stepNotBol,
                                                           notEol, line, t + start - 1);
        if (r != ARE_OK) break;
        const uint64_t p = ranges[0].offset < len ? ranges[0].offset : len;
        const uint64_t m = ranges[0].length < len - p ? ranges[0].length : len - p;
        const S e = ExpandTemplate(text, ranges, tmpl);
        expansions.Append(e);
        pieces.push_back(Piece{p, m, expansions.Length()});
        outLength += (p - copied) + e.Length();
        if (!e.IsEmpty())
            last = e[e.Length() - 1];
        else if (p > copied)
            last = t[p - 1];
        copied = p + m;
        start = copied + (m == 0 ? 1 : 0);
    }
    out.ReserveLength(outLength + (len - copied));
    uint64_t from = 0, e0 = 0;
    for (const Piece& piece : pieces) {
        out.Append(t + from, piece.offset - from);
        out.Append(expansions.CStr() + e0, piece.expansionEnd - e0);
        from = piece.offset + piece.length;
        e0 = piece.expansionEnd;
    }
    out.Append(t + from, len - from);
    return static_cast<int64_t>(pieces.size());
}

} // namespace detail::regex

// For scanners that run one compiled pattern over a long input (the search command): the first
// match in text[0, length), the whole match only, as stringEx::RegexFind's search that goes on
// behind a match finds it: `before` is the character in front of the text, its code (the unsigned
// value of the character), read as the left context of a match at the text's start (-1 when the text
// starts the input, which then is a line start). notEol: the text's end is no end of line or input. Returns
// the engine's result (ARE_OK, ARE_NO_MATCH, or a failure such as ARE_ERR_NO_MEMORY), telling "no match" from
// an engine failure; null handle: ARE_NO_MATCH.
template <class Ch>
int RegexSearchFirst(const RegexHandle& handle, const Ch* text, uint64_t length, int64_t before, bool notEol,
                     AreMatch& match) {
    if (!handle) return ARE_NO_MATCH;
    const int32_t flags =
        detail::regex::StepFlags(false, notEol, before >= 0, handle.NewlineMode(), before == '\n');
    match = AreMatch{-1, -1};
    const Ch left = static_cast<Ch>(before);
    return AreExec(&handle.Get()->regex, text, length, nullptr, 1, &match, flags,
                   before >= 0 ? &left : nullptr);
}

} // namespace Zorv
