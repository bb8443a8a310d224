// Helpers of the registry tests: text of strings and exceptions, byte vectors, and the failure a
// call raises.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/fake_registry.h"

namespace regtest {

inline std::string S(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}

inline Zorv::stringEx X(const std::string& s) {
    return Zorv::stringEx(s.data(), s.size());
}

inline std::vector<unsigned> Bytes(const Zorv::byteEx& b) {
    return std::vector<unsigned>(b.Data(), b.Data() + b.Length());
}

// The failure of a call: code and message; code -1 when it raised nothing.
struct Failure {
    int code = -1;
    std::string message;
};

inline Failure Raised(const std::function<void()>& call) {
    Failure f;
    try {
        call();
    } catch (const Zorv::regExp& e) {
        f.code = e.GetCode();
        f.message = S(e.GetMessage());
    }
    return f;
}

} // namespace regtest
