// The thread-local storage unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "thread/tls.h"

#include <cerrno>
#include <exception>

#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"

namespace Zorv {

namespace {

// These calls return their error number instead of setting errno, and report a fixed text for any number.
template <std::size_t N>
[[noreturn]] void Raise(const char* firstLine, int err, const ErrnoPhrase (&table)[N], int32 code) {
    ErrMsg msg(firstLine);
    msg.AddSysError(err, PhraseFor(err, table, "unknown system error"));
    msg.Throw<tlsExp>(code);
}

} // namespace

CTlsSlot::CTlsSlot() {
    ThrowOnly<tlsExp>([&] {
        const int err = pthread_key_create(&m_key, nullptr);
        if (err == 0) return;
        static const ErrnoPhrase phrases[] = {
            {EAGAIN, "no necessary resources or process limit reached"},
            {ENOMEM, "insufficient memory"},
        };
        Raise("CTlsSlot::CTlsSlot - error create TLS Slot", err, phrases, 1);
    });
}

void CTlsSlot::SetValue(void* value) {
    ThrowOnly<tlsExp>([&] {
        const int err = pthread_setspecific(m_key, value);
        if (err == 0) return;
        static const ErrnoPhrase phrases[] = {
            {ENOMEM, "insufficient memory"},
            {EINVAL, "the handle (key) value is invalid"},
        };
        Raise("CTlsSlot::SetValue - error set TLS Slot", err, phrases, 3);
    });
}

CTlsSlot::~CTlsSlot() noexcept(false) {
    ThrowOnly<tlsExp>([&] {
        const int err = pthread_key_delete(m_key);
        if (err == 0 || std::uncaught_exceptions() != 0) return;
        static const ErrnoPhrase phrases[] = {
            {EINVAL, "the handle (key) value is invalid"},
        };
        Raise("CTlsSlot::~CTlsSlot - error release TLS Slot", err, phrases, 4);
    });
}

} // namespace Zorv
