// The wide instance of the engine: UTF-32 text in wchar_t.
#include "regex/are_compile.h"
#include "regex/are_exec.h"

namespace Zorv {

int AreCompile(AreRegex* re, const wchar_t* pattern, uint64_t length, int32_t flags) {
    return detail::regex::AreCompileT<detail::regex::AreWide>(re, pattern, length, flags);
}

int AreExec(const AreRegex* re, const wchar_t* text, uint64_t length, AreDetails* details, uint64_t slots,
            AreMatch* match, int32_t flags, const wchar_t* before) {
    // The preceding character goes through uint32_t so that it is never negative: a wchar_t
    // holding 0xFFFFFFFF arrives as 4294967295, distinct from the -1 that stands for a null
    // before.
    return detail::regex::AreExecT<detail::regex::AreWide>(
        re, text, length, details, slots, match, flags, nullptr,
        before ? int64_t{static_cast<uint32_t>(*before)} : -1);
}

} // namespace Zorv
