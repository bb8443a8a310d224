// The in-place replace loop shared by the replace members of stringEx and wstringEx, written once
// over the string class S (stringEx or wstringEx). Each replacement is the classes' ReplaceRange:
// the block is made private and grown by the growth rule, and the tail moves once.
//
// Texts that describe what to find (target, character set) or what to insert may be views of the
// very string being changed; a replacement can move or reallocate that buffer, so such a text is
// first copied aside (StableText). The result is what a separate copy of the text would give.
#pragma once

#include <climits>
#include <cstring>
#include <functional>
#include <memory>

#include "string/stringEx.h"

namespace Zorv {
namespace detail::string {

// (position, length) of one hit; position npos when there is none.
struct Hit {
    uint64_t pos;
    uint64_t len;
};

// A (pointer, length) text that stays valid while `owner` changes: it borrows the text unless the
// text lies inside owner's, in which case it holds a copy.
template <class C> class StableText {
public:
    template <class S>
    StableText(const S& text, const S& owner) : m_data(text.CStr()), m_size(text.Length()) {
        if (m_size != 0 && owner.Length() != 0) {
            const C* lo = owner.CStr();
            const C* hi = lo + owner.Length();
            if (std::less_equal<const C*>()(lo, m_data) && std::less<const C*>()(m_data, hi)) {
                m_copy.reset(new C[m_size]);
                std::memcpy(m_copy.get(), m_data, m_size * sizeof(C));
                m_data = m_copy.get();
            }
        }
    }
    const C* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    const C* m_data;
    uint64_t m_size;
    std::unique_ptr<C[]> m_copy;
};

// From `start`, each hit that find(s, from) reports is replaced by repl; the search resumes behind
// the inserted text, so inserted text is never searched again. Returns the number of replacements
// (held at INT32_MAX should a text of more than 2^31 hits ever be replaced).
template <class S, class C, class Find>
int32 ReplaceLoop(S& s, uint64_t start, bool all, const StableText<C>& repl, Find find) {
    uint64_t count = 0;
    uint64_t pos = start;
    while (pos < s.Length()) {
        const Hit hit = find(static_cast<const S&>(s), pos);
        if (hit.pos == npos) break;
        s.ReplaceRange(hit.pos, hit.len, repl.data(), repl.size());
        ++count;
        if (!all) break;
        pos = hit.pos + repl.size();
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32>(count);
}

} // namespace detail::string
} // namespace Zorv
