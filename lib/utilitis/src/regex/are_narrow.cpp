// The 8-bit instance of the engine.
#include "regex/are_compile.h"
#include "regex/are_exec.h"

namespace Zorv {

// Forwards compiling and matching of char strings to the engine's templates, instantiated for
// AreNarrow.
int AreCompile(AreRegex* re, const char* pattern, uint64_t length, int32_t flags) {
    return detail::regex::AreCompileT<detail::regex::AreNarrow>(re, pattern, length, flags);
}

int AreExec(const AreRegex* re, const char* text, uint64_t length, AreDetails* details, uint64_t slots,
            AreMatch* match, int32_t flags, const char* before) {
    // A null before becomes -1; the unsigned char cast keeps byte 0xFF at 255, which a signed char
    // would turn into that same -1.
    return detail::regex::AreExecT<detail::regex::AreNarrow>(
        re, text, length, details, slots, match, flags, nullptr,
        before ? int64_t{static_cast<unsigned char>(*before)} : -1);
}

} // namespace Zorv
