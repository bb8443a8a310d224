// Internal helper of the converters: writes converted elements straight into a string's private
// block, growing it by the library's growth rule only when a piece does not fit.
#pragma once

#include <cstring>

#include "string/stringEx.h"

namespace Zorv::detail::textconv {

template <class S> class DirectAppender {
public:
    using T = typename S::value_type;

    // Starts from an empty text with room for at least `expected` elements and the terminator.
    DirectAppender(S& out, uint64_t expected) : m_out(out) {
        m_out.AllocExact(expected + 1);
        // The old length may exceed a new block: the string reads as empty until Finish.
        m_out.SetLengthInPlace(0);
        m_cap = m_out.Capacity();
        m_data = m_out.ElementAt(0);
    }
    void Put(const T* p, uint64_t k) {
        if (m_len + k + 1 > m_cap) Grow(k);
        std::memcpy(m_data + m_len, p, k * sizeof(T));
        m_len += k;
    }
    void Put(T c) {
        if (m_len + 2 > m_cap) Grow(1);
        m_data[m_len++] = c;
    }
    // Room for k more elements; the pointer stays valid until the next Put or Reserve.
    T* Reserve(uint64_t k) {
        if (m_len + k + 1 > m_cap) Grow(k);
        return m_data + m_len;
    }
    void Advance(uint64_t k) noexcept { m_len += k; }
    uint64_t Length() const noexcept { return m_len; }
    // Sets the string's length and terminator.
    void Finish() noexcept { m_out.SetLengthInPlace(m_len); }

private:
    void Grow(uint64_t k) {
        m_out.SetLengthInPlace(m_len);
        m_out.Reserve(m_len + k + 1);
        m_cap = m_out.Capacity();
        m_data = m_out.ElementAt(0);
    }

    S& m_out;
    T* m_data;
    uint64_t m_len = 0;
    uint64_t m_cap;
};

} // namespace Zorv::detail::textconv
