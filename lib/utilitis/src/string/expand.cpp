// The expansion drivers of string/expand.h, written once over the string class.
#include "string/expand.h"

#include "string/delim_impl.h"
#include "string/escape_scan.h"

namespace Zorv {
namespace {

using delim::ReadsBlockOf;

// Output room the copying drivers reserve up front: typical keys grow the text a little.
template <class S> uint64_t ExpansionRoom(uint64_t len) {
    // The cast cuts off the fraction: 10 elements give 11.7, so 11, plus S::kTerm. This is only a
    // first reservation, and longer results still have to grow the output.
    return static_cast<uint64_t>(static_cast<double>(len) * 1.17) + S::kTerm;
}

// The test also covers from beyond to, where the unsigned difference would wrap to a huge length.
template <class S> void Append(S& out, const S& src, uint64_t from, uint64_t to) {
    if (from < to) out.Append(src.CStr() + from, to - from);
}

// What the command makes of the text behind an escape character.
template <class S>
detail::string::EscapeStep<S> AskCommand(IStrMatchCmd<S>& cmd, const S& src, uint64_t e, S& result) {
    using detail::string::EscapeAct;
    // The command gets a view of the source, not a copy, reaching from behind the escape character
    // to the end of the text. It is never empty, because ScanEscapes handles a final escape
    // character itself.
    const int32 r = cmd.Match(S::WrapMemory(src.CStr() + e + 1, src.Length() - e - 1), result);
    if (r == 0) return {EscapeAct::Keep};
    // The step carries a pointer to the caller's result, which the scanner appends before it asks
    // again, so one string can serve all matches. A match length beyond the end of the text is cut
    // by the scanner.
    if (r == 1) return {EscapeAct::Replace, &result, cmd.GetMatchLength()};
    return {EscapeAct::Stop};
}

// With % as the escape character and a%nb as the source, the command sees nb. If it answers 1 with
// result X and match length 1, a is copied, X replaces %n, scanning resumes at index 3 and out
// becomes aXb.
template <class S, class C>
void ExpandEscapesT(const S& source, S& out, C esc, IStrMatchCmd<S>& cmd, bool dropTrailing,
                    bool keepDouble) {
    // While out is rewritten, a copy of it keeps the block that the source may read.
    const S keep = ReadsBlockOf(source, out) ? out : S();
    // source may be out itself, which the next line empties, so from here on only src is read.
    const S src = source;
    out.Clear();
    out.ReserveExact(ExpansionRoom<S>(src.Length()));
    out.SetLength(0); // terminated even when nothing is appended
    S result;
    // Not read afterwards: when the command raises, out keeps just the part rewritten so far,
    // whereas the in-place form also puts back the rest of the text.
    uint64_t at = 0;
    detail::string::ScanEscapes(src, out, esc, dropTrailing, keepDouble, at,
                                [&](uint64_t e) { return AskCommand(cmd, src, e, result); });
}

// The command can be given views of s because RewriteEscapes builds the new text aside and changes
// s only at the end. Without an escape character in s the command is not called at all.
template <class S, class C>
void ExpandEscapeCharT(S& s, C esc, IStrMatchCmd<S>& cmd, bool removeTrailing, bool keepDouble) {
    S result;
    detail::string::RewriteEscapes(s, esc, removeTrailing, keepDouble,
                                   [&](uint64_t e) { return AskCommand(cmd, s, e, result); });
}

// Does the opening delimiter start at e, with room behind it for the closing one?
template <class S> bool OpensAt(const S& s, uint64_t e, const S& open, const S& close) {
    const uint64_t len = s.Length();
    // The order of the tests matters: the first one proves that the subtraction in the second
    // cannot wrap. With 6 elements and two delimiters of 2, e = 2 passes, while e = 3 leaves 1
    // element for the closing one and fails.
    return open.Length() <= len - e && close.Length() <= len - e - open.Length() &&
           s.CompareRange(e, open.Length(), open) == 0;
}

// For a${x}b with delimiters ${ and }, e is 1, name is 3 and j is 4, so the command sees x. If the
// result is foo, 4 elements from index 1 are replaced, giving afoob, and scanning goes on at index
// 4.
template <class S>
void ExpandDelimitedT(S& s, const S& open, const S& close, IStrMatchCmd<S>& cmd, bool keepDouble) {
    if (open.IsEmpty() || close.IsEmpty()) return;
    // Delimiters that view this string stay readable in the old block while s is rewritten.
    const S keep = ReadsBlockOf(open, s) || ReadsBlockOf(close, s) ? s : S();
    const auto mark = open[0];
    S result;
    uint64_t scan = 0;
    // The length is read anew on each turn, because erasing and replacing change s under the loop.
    while (scan < s.Length()) {
        const uint64_t e = s.FindChar(mark, scan);
        // A lone marker at the very end stays: it starts no reference.
        if (e == npos || e == s.Length() - 1) return;
        if (s[e + 1] == mark) {
            if (keepDouble) {
                scan = e + 2;
            } else {
                // The second marker moves down to e, so e + 1 is already behind it and it cannot
                // open a reference.
                s.Erase(e, 1);
                scan = e + 1;
            }
            continue;
        }
        if (!OpensAt(s, e, open, close)) {
            scan = e + 1;
            continue;
        }
        const uint64_t name = e + open.Length();
        // The first closing delimiter counts, so references do not nest: ${a${b} hands over a${b
        // as the name. A name may also be empty.
        const uint64_t j = s.Find(close, name);
        // No later reference could be closed either, so the scan ends here and doubled markers
        // further on stay doubled.
        if (j == npos) return;
        const int32 r = cmd.Match(S::WrapMemory(s.CStr() + name, j - name), result);
        if (r == 1) {
            s.ReplaceRange(e, j + close.Length() - e, result);
            // Resuming behind the inserted text means that a result containing delimiters is not
            // expanded again, and a result that contains its own reference cannot loop forever.
            scan = e + result.Length();
        } else if (r == 0) {
            scan = j + close.Length();
        } else {
            return;
        }
    }
}

template <class S>
void ExpandDelimitedToT(const S& source, S& out, const S& open, const S& close, IStrMatchCmd<S>& cmd,
                        bool keepDouble) {
    const S keep =
        ReadsBlockOf(source, out) || ReadsBlockOf(open, out) || ReadsBlockOf(close, out) ? out : S();
    const S src = source;
    const uint64_t len = src.Length();
    out.Clear();
    if (open.IsEmpty() || close.IsEmpty()) {
        out.Append(src);
        return;
    }
    out.ReserveExact(ExpansionRoom<S>(len));
    out.SetLength(0); // terminated even when nothing is appended
    const auto mark = open[0];
    S result;
    // Everything before copied has been dealt with. scan may run one element ahead of it, past a
    // marker that turned out to be plain text and is still to be copied.
    uint64_t copied = 0;
    uint64_t scan = 0;
    for (;;) {
        const uint64_t e = scan < len ? src.FindChar(mark, scan) : npos;
        if (e == npos || e == len - 1) break; // a lone marker at the end is copied as text
        // From here the text up to e is in out, so each branch below has to move copied to e or
        // further, or that stretch would be written twice.
        Append(out, src, copied, e);
        if (src[e + 1] == mark) {
            out.PushBack(mark);
            if (keepDouble) out.PushBack(mark);
            copied = scan = e + 2;
            continue;
        }
        if (!OpensAt(src, e, open, close)) {
            copied = e;
            scan = e + 1;
            continue;
        }
        const uint64_t name = e + open.Length();
        const uint64_t j = src.Find(close, name);
        if (j == npos) {
            // The reference stays as text: the Append behind the loop writes it together with all
            // that follows.
            copied = e;
            break;
        }
        const int32 r = cmd.Match(S::WrapMemory(src.CStr() + name, j - name), result);
        if (r != 0 && r != 1) {
            copied = e;
            break;
        }
        // An unrecognised reference, delimiters and name, is left out of the copy.
        if (r == 1) out.Append(result);
        copied = scan = j + close.Length();
    }
    // Writes the tail for each way out of the loop, and nothing when the last reference or doubled
    // marker ended the text.
    Append(out, src, copied, len);
}

} // namespace

void StrExpandEscapes(const stringEx& src, stringEx& out, char esc, IStrMatchCmd<stringEx>& cmd,
                      bool dropTrailing, bool keepDouble) {
    ExpandEscapesT(src, out, esc, cmd, dropTrailing, keepDouble);
}
void StrExpandEscapes(const wstringEx& src, wstringEx& out, wchar_t esc, IStrMatchCmd<wstringEx>& cmd,
                      bool dropTrailing, bool keepDouble) {
    ExpandEscapesT(src, out, esc, cmd, dropTrailing, keepDouble);
}

// Shares AskCommand with StrExpandEscapes, so a change in how answers are read reaches both escape
// drivers.
void StrExpandEscapeChar(stringEx& s, char esc, IStrMatchCmd<stringEx>& cmd, bool removeTrailing,
                         bool keepDouble) {
    ExpandEscapeCharT(s, esc, cmd, removeTrailing, keepDouble);
}
void StrExpandEscapeChar(wstringEx& s, wchar_t esc, IStrMatchCmd<wstringEx>& cmd, bool removeTrailing,
                         bool keepDouble) {
    ExpandEscapeCharT(s, esc, cmd, removeTrailing, keepDouble);
}

// Works by repeated edits of s, unlike the escape drivers, so a command that raises leaves s with
// the replacements made so far and the rest of its text.
void StrExpandDelimited(stringEx& s, const stringEx& open, const stringEx& close, IStrMatchCmd<stringEx>& cmd,
                        bool keepDouble) {
    ExpandDelimitedT(s, open, close, cmd, keepDouble);
}
void StrExpandDelimited(wstringEx& s, const wstringEx& open, const wstringEx& close,
                        IStrMatchCmd<wstringEx>& cmd, bool keepDouble) {
    ExpandDelimitedT(s, open, close, cmd, keepDouble);
}

void StrExpandDelimitedTo(const stringEx& src, stringEx& out, const stringEx& open, const stringEx& close,
                          IStrMatchCmd<stringEx>& cmd, bool keepDouble) {
    ExpandDelimitedToT(src, out, open, close, cmd, keepDouble);
}
void StrExpandDelimitedTo(const wstringEx& src, wstringEx& out, const wstringEx& open, const wstringEx& close,
                          IStrMatchCmd<wstringEx>& cmd, bool keepDouble) {
    ExpandDelimitedToT(src, out, open, close, cmd, keepDouble);
}

// The byte forms run the same templates, with esc deduced as uint8 and byteEx::kTerm added to the
// reserved room.
void StrExpandEscapes(const byteEx& src, byteEx& out, uint8 esc, IStrMatchCmd<byteEx>& cmd, bool dropTrailing,
                      bool keepDouble) {
    ExpandEscapesT(src, out, esc, cmd, dropTrailing, keepDouble);
}
void StrExpandEscapeChar(byteEx& s, uint8 esc, IStrMatchCmd<byteEx>& cmd, bool removeTrailing,
                         bool keepDouble) {
    ExpandEscapeCharT(s, esc, cmd, removeTrailing, keepDouble);
}
void StrExpandDelimited(byteEx& s, const byteEx& open, const byteEx& close, IStrMatchCmd<byteEx>& cmd,
                        bool keepDouble) {
    ExpandDelimitedT(s, open, close, cmd, keepDouble);
}
void StrExpandDelimitedTo(const byteEx& src, byteEx& out, const byteEx& open, const byteEx& close,
                          IStrMatchCmd<byteEx>& cmd, bool keepDouble) {
    ExpandDelimitedToT(src, out, open, close, cmd, keepDouble);
}

} // namespace Zorv
