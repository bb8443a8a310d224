// The fixed phrases that the synchronisation and thread-local modules report for the error numbers an
// operation anticipates; a number outside an operation's table is described by the system's own text
// (ErrMsg::AddSysError with a null phrase).
#pragma once
#include <cstddef>

namespace Zorv::SyncDetail {

struct ErrPhrase {
    int err;
    const char* text;
};

// The phrase for err, or otherwise (null: the caller reports the system's text).
template <std::size_t N>
const char* PhraseFor(int err, const ErrPhrase (&table)[N], const char* otherwise = nullptr) {
    for (const ErrPhrase& p : table)
        if (p.err == err) return p.text;
    return otherwise;
}

} // namespace Zorv::SyncDetail
