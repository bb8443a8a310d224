// The environment manager's expansion on text, delimiters and variables from the input. Oracles: the
// expansion ends (libFuzzer's time limit) within its size bounds, and a text that holds neither
// the opening delimiter's first character nor "$" comes back unchanged.
//
// Input: byte 0 and byte 1 are the lengths (mod 4) of the opening and closing delimiter, which
// follow; then a count of variables (mod 4), each a name and a value given by a length byte and its
// bytes; the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "envMgr/env_mgr.h"
#include "oracle.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("env_expand", what);
}

using fuzzing::Input;

stringEx X(const std::string& s) {
    return stringEx(s.data(), s.size());
}

// Environment variables the text may reach, one of them doubling itself.
const bool kEnvironment = [] {
    ::setenv("ZF", "z", 1);
    ::setenv("ZFD", "$ZFD$ZFD", 1);
    ::setenv("ZFR", "$(ZF)%ZF%", 1);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const size_t openLength = in.Byte() % 4, closeLength = in.Byte() % 4;
    const std::string open = in.Take(openLength), close = in.Take(closeLength);
    CEnvMgr manager(X(open), X(close));
    const int variables = in.Byte() % 4;
    for (int i = 0; i < variables; ++i) {
        const std::string name = in.Take(in.Byte() % 8);
        const std::string value = in.Take(in.Byte() % 32);
        manager.SetVariable(X(name), X(value));
    }
    const std::string text = in.Rest();
    stringEx expanded = X(text);
    manager.ExpandString(expanded);
    // The manager's passes and the environment step may each grow the text by at most 1 Mi.
    if (expanded.Length() > text.size() + (uint64_t(2) << 20))
        Fail("the text grew past its bounds: " + std::to_string(expanded.Length()));
    const bool untouched =
        text.find('$') == std::string::npos && (open.empty() || text.find(open[0]) == std::string::npos);
    if (untouched && std::string(expanded.CStr(), expanded.Length()) != text)
        Fail("a text without references changed");
    return 0;
}
