// The one way tests look at a raised exception: run a call, catch the class the test names and
// keep its code and message, so that a whole outcome compares in one EXPECT_EQ; and the message
// alone, for tests that catch on their own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "error/zrExp.h"

namespace ZorvTest {

// What a call raised: raised is false, code -1 and message empty when it returned normally.
struct Caught {
    bool raised = false;
    int32_t code = -1;
    std::string message;

    bool operator==(const Caught&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Caught& c) {
        if (!c.raised) return os << "(nothing raised)";
        return os << "code " << c.code << ": \"" << c.message << "\"";
    }
};

// The outcome a test expects when the call raises code with message.
inline Caught Raises(int32_t code, std::string message) {
    return Caught{true, code, std::move(message)};
}

// An exception's message as a standard string.
inline std::string MessageOf(const Zorv::zrExp& e) {
    return std::string(e.GetMessage().CStr(), e.GetMessage().Length());
}

// Runs f and reports the exception of class E it raised, if any; any other exception passes on.
template <class E, class F> Caught CatchExp(F&& f) {
    Caught c;
    try {
        f();
    } catch (const E& e) {
        c.raised = true;
        c.code = e.GetCode();
        c.message = MessageOf(e);
    }
    return c;
}

} // namespace ZorvTest
