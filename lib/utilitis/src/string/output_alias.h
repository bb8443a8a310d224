// Writing into an output string whose inputs may read its memory. A member that fills an output
// (a copy of a field, replaced text, hex text) may be handed that output as its own source, a
// string sharing the output's block, or a borrowed view into it; the caller expects the result a
// separate output would get. ReadsBlockOf tells whether an input reads the output's block, and
// FillOutput then builds the result aside and moves it in.
#pragma once

#include <functional>
#include <utility>

#include "string/stringEx.h"

namespace Zorv {

// Does x read from the block that owner holds (x being owner itself, or a view of or into its
// block)? Rewriting owner could then move or change what x reads. The two may be of different
// flavours (a byte buffer and a text sharing one block).
template <class X, class S> bool ReadsBlockOf(const X& x, const S& owner) {
    if (static_cast<const void*>(&x) == static_cast<const void*>(&owner)) return true;
    if (x.Length() == 0 || owner.UseCount() == 0) return false;
    const auto* lo = reinterpret_cast<const unsigned char*>(owner.Data());
    const auto* hi = lo + owner.Capacity() * sizeof(*owner.Data());
    const auto* p = reinterpret_cast<const unsigned char*>(x.Data());
    return std::less_equal<const unsigned char*>()(lo, p) && std::less<const unsigned char*>()(p, hi);
}

// Runs fill(target) on out itself (emptied first) when no input reads out's block, else on a new
// string that then replaces out. fill starts from an empty target.
template <class S, class Fill> void FillOutput(S& out, bool aliased, Fill&& fill) {
    if (!aliased) {
        out.Clear();
        fill(out);
        return;
    }
    S fresh;
    fill(fresh);
    out = std::move(fresh);
}

} // namespace Zorv
