// Fixed phrases for the error numbers an operation anticipates: one table per operation, and its
// look-up. A number outside an operation's table gets the caller's fallback (null: the caller reports
// the system's own text, as ErrMsg::AddSysError does with a null phrase).
#pragma once
#include <cstddef>

namespace Zorv {

struct ErrnoPhrase {
    int err;
    const char* text;
};

// The phrase for err, or otherwise.
template <std::size_t N>
constexpr const char* PhraseFor(int err, const ErrnoPhrase (&table)[N],
                                const char* otherwise = nullptr) noexcept {
    for (const ErrnoPhrase& p : table)
        if (p.err == err) return p.text;
    return otherwise;
}

} // namespace Zorv
