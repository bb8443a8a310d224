// The errno phrases and raise helpers that the in-process and the process-shared mutex share:
// both wrap the same system mutex calls and report their failures alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/zrExp.h"

namespace Zorv::detail::sync {

inline constexpr ErrnoPhrase kMutexInitPhrases[] = {
    {EBUSY, "attempt to reinitialize the mutex"},
    {EINVAL, "invalid attr object"},
};

inline constexpr ErrnoPhrase kMutexLockPhrases[] = {
    {EINVAL, "mutex object does not correctly initialized"},
    {EDEADLK, "deadlock detected"},
    {EAGAIN, "maximum number of recursive locks has been exceeded"},
};

inline constexpr ErrnoPhrase kMutexUnlockPhrases[] = {
    {EAGAIN, "maximum number of recursive locks has been exceeded"},
    {EINVAL, "mutex object does not correctly initialized"},
    {EPERM, "the current thread does not own the mutex"},
};

inline constexpr ErrnoPhrase kMutexDestroyPhrases[] = {
    {EBUSY, "attempt to destroy a locked mutex"},
    {EINVAL, "the value specified by mutex is invalid"},
};

// The attribute steps report one phrase whatever the number.
[[noreturn]] inline void RaiseMutexFixed(const char* firstLine, int err, const char* phrase) {
    ErrMsg(firstLine).AddSysError(err, phrase).Throw<mutexExp>(1);
}

template <std::size_t N>
[[noreturn]] void RaiseMutex(const char* firstLine, int err, const ErrnoPhrase (&table)[N],
                             std::int32_t code) {
    ErrMsg msg(firstLine);
    msg.AddSysError(err, PhraseFor(err, table));
    msg.Throw<mutexExp>(code);
}

} // namespace Zorv::detail::sync
