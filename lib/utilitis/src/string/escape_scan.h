// The one scanner behind every escape-character rewrite: unescaping through a table, and the
// expansion drivers that ask an IStrMatchCmd (in place and into an output). It copies a source into
// an output and decides what each escape character becomes; the callers differ only in that
// decision and in what they do with a character at the very end.
//
// A doubled escape character stands for one (both stay with keepDouble) and the one that remains
// is not examined again; a final escape character is dropped when dropTrailing, else kept. For any
// other escape character at index e, step(e) answers with an EscapeStep.
#pragma once

#include <cstdint>

#include "string/stringEx.h"

namespace Zorv::detail::string {

enum class EscapeAct {
    Keep,    // the escape character stays; the text behind it is plain text
    Drop,    // the escape character goes; the text behind it is plain text
    Replace, // the escape character and `consumed` elements behind it become `text`
    Stop,    // the rest of the source, from the escape character on, is copied as it is
};

template <class S> struct EscapeStep {
    EscapeAct act = EscapeAct::Keep;
    const S* text = nullptr;
    uint64_t consumed = 0;
};

// Appends the rewritten src to out. While it runs, out holds the rewrite of src[0, at): a caller
// whose step (or an allocation) raises knows where the untouched rest begins.
template <class S, class C, class Step>
void ScanEscapes(const S& src, S& out, C esc, bool dropTrailing, bool keepDouble, uint64_t& at, Step&& step) {
    const uint64_t len = src.Length();
    const auto* d = src.CStr();
    at = 0;
    uint64_t scan = 0;
    for (;;) {
        const uint64_t e = scan < len ? src.FindChar(esc, scan) : npos;
        if (e == npos) break;
        out.Append(d + at, e - at);
        at = e;
        if (e == len - 1) {
            if (!dropTrailing) out.PushBack(esc);
            at = len;
            return;
        }
        if (d[e + 1] == esc) {
            out.PushBack(esc);
            if (keepDouble) out.PushBack(esc);
            at = scan = e + 2;
            continue;
        }
        const EscapeStep<S> r = step(e);
        switch (r.act) {
        case EscapeAct::Keep:
            out.PushBack(esc);
            at = scan = e + 1;
            break;
        case EscapeAct::Drop:
            at = scan = e + 1;
            break;
        case EscapeAct::Replace: {
            const uint64_t rest = len - e - 1;
            out.Append(*r.text);
            at = scan = e + 1 + (r.consumed < rest ? r.consumed : rest);
            break;
        }
        case EscapeAct::Stop:
            out.Append(d + e, len - e);
            at = len;
            return;
        }
    }
    out.Append(d + at, len - at);
    at = len;
}

// The same rewrite of s in place. The text is built aside and then takes s's place, so steps (and
// any table they read) see s as it was; a text without an escape character is left untouched. When
// step raises, s holds the work done so far followed by the rest of its text.
template <class S, class C, class Step>
void RewriteEscapes(S& s, C esc, bool dropTrailing, bool keepDouble, Step&& step) {
    if (s.FindChar(esc) == npos) return;
    S out;
    out.ReserveLength(s.Length());
    uint64_t at = 0;
    try {
        ScanEscapes(s, out, esc, dropTrailing, keepDouble, at, step);
    } catch (...) {
        out.Append(s.CStr() + at, s.Length() - at);
        s = std::move(out);
        throw;
    }
    s = std::move(out);
}

} // namespace Zorv::detail::string
