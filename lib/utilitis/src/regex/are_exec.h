// Matching entry: argument checks, the search DFA that finds where the earliest match ends and from
// where it may begin, the pattern's own DFA run from each possible beginning for the exact match,
// and the dissection that places the capture groups.
#pragma once

#include "regex/are_dissect.h"

namespace Zorv::detail::regex {

template <class T>
int AreExecT(const AreRegex* re, const typename T::Char* text, uint64_t length, AreDetails* details,
             uint64_t nslots, AreMatch* slots, int32_t eflags) {
    using Char = typename T::Char;
    if (!re || !text || re->magic != kAreMagic) return ARE_ERR_INVALID_ARGUMENT;
    if (re->charSize != T::kCharSize) return ARE_ERR_MIXED;
    const auto* prog = static_cast<const AreProgram<T>*>(re->program);
    if (!prog) return ARE_ERR_INVALID_ARGUMENT;
    if ((prog->flags & ARE_WANT_DETAILS) && !details) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->info & ARE_INFO_IMPOSSIBLE) return ARE_NO_MATCH;
    if (length > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Char)) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->flags & ARE_NO_SUBMATCH) nslots = 0;
    if (nslots > 0 && !slots) return ARE_ERR_INVALID_ARGUMENT;
    if (prog->info & ARE_INFO_BACKREF) return ARE_ERR_INTERNAL; // matched by a later stage of the engine

    auto* m = new (std::nothrow) AreMatcher<T>;
    if (!m) return ARE_ERR_NO_MEMORY;
    m->re = re;
    m->prog = prog;
    m->eflags = eflags;
    m->nslots = nslots;
    m->slots = slots;
    m->details = details;
    m->start = text;
    m->stop = text + length;
    auto finish = [&](int r) {
        delete m;
        return r;
    };
    auto offset = [&](const Char* p) { return static_cast<int64_t>(p - text); };
    const auto len = static_cast<int64_t>(length);

    AreDfa<T>* s = AreDfaCreate(m, &prog->search, &m->storage1);
    if (!s) return finish(m->error);
    const Char* cold = nullptr;
    const Char* close = AreDfaShortest(m, s, m->start, m->start, m->stop, &cold, static_cast<int*>(nullptr));
    AreDfaFree(s);
    if (m->error) return finish(m->error);
    if (prog->flags & ARE_WANT_DETAILS) *details = AreDetails{cold ? offset(cold) : len, len};
    if (!close) return finish(ARE_NO_MATCH);
    if (nslots == 0) return finish(ARE_OK);

    AreDfa<T>* d = AreDfaCreate(m, &prog->tree->cnfa, &m->storage1);
    if (!d) return finish(m->error);
    bool shorter = (prog->tree->flags & ARE_NODE_PREFER_SHORT) != 0;
    const Char* begin = cold;
    const Char* end = nullptr;
    const Char* hitPos = nullptr;
    for (; begin <= close; begin++) {
        int hitEnd = 0;
        end = shorter
                  ? AreDfaShortest(m, d, begin, begin, m->stop, static_cast<const Char**>(nullptr), &hitEnd)
                  : AreDfaLongest(m, d, begin, m->stop, &hitEnd);
        if (m->error) break;
        if (hitEnd && !hitPos) hitPos = begin;
        if (end) break;
    }
    AreDfaFree(d);
    if (m->error) return finish(m->error);
    if (!end) return finish(ARE_ERR_INTERNAL);
    slots[0] = AreMatch{offset(begin), offset(end)};
    if (prog->flags & ARE_WANT_DETAILS) *details = AreDetails{hitPos ? offset(hitPos) : len, len};
    if (nslots == 1) return finish(ARE_OK);
    for (uint64_t i = 1; i < nslots; i++)
        slots[i] = AreMatch{-1, -1};
    return finish(AreDissect(m, prog->tree, begin, end));
}

} // namespace Zorv::detail::regex
