// Environment variables through the library's strings.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
// clang-format on

#include "misc/environment.h"

#include <cstdlib>

#include "TextConv/text_conv.h"
#include "misc/c_text.h"

namespace Zorv {

namespace {
[[maybe_unused]] RegistryInit zorvMiscRegistryInit;
} // namespace

using detail::misc::HasInnerNul;
using detail::misc::TerminatedText;

stringEx GetEnv(const stringEx& name) {
    if (HasInnerNul(name)) return EmptyString;
    stringEx copy;
    const char* value = std::getenv(TerminatedText(name, copy));
    if (!value || !*value) return EmptyString;
    return stringEx(value);
}

wstringEx GetEnv(const wstringEx& name) {
    const stringEx value = GetEnv(TTextConv::WideToSys(name));
    if (value.IsEmpty()) return EmptyWString;
    return TTextConv::SysToWide(value);
}

bool PutEnv(const stringEx& nameValue) {
    if (HasInnerNul(nameValue)) return false;
    // setenv copies name and value into storage the C library keeps, so no copy of ours has to
    // stay alive (and none leaks when the variable is set again).
    const uint64_t eq = nameValue.FindChar('=');
    if (eq == npos) {
        // "NAME" alone removes the variable; the empty text is refused by unsetenv.
        stringEx copy;
        return ::unsetenv(TerminatedText(nameValue, copy)) == 0;
    }
    const stringEx name(nameValue.CStr(), eq);
    const stringEx value(nameValue.CStr() + eq + 1, nameValue.Length() - eq - 1);
    return ::setenv(name.CStr(), value.CStr(), 1) == 0;
}

bool PutEnv(const wstringEx& nameValue) {
    return PutEnv(TTextConv::WideToSys(nameValue));
}

char GetEnvRefChar() noexcept {
    return '$';
}

} // namespace Zorv
