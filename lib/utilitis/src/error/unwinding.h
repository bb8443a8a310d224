// The release step of a destructor that may raise (declared noexcept(false)): what the step raises
// passes on only when no other exception is in flight. While one is, the step's own failure is dropped,
// since a second exception leaving a destructor would end the process.
#pragma once

#include <cxxabi.h>

#include <exception>

namespace Zorv {

// Inside a handler: true when what is being handled is a thread cancellation's unwinding, which must
// always go through. It carries no C++ exception object, so the runtime hands out no pointer to it
// (every exception of the library and of the language has one); this tells it apart without binding a
// reference to its missing object.
inline bool HandlingCancellation() noexcept {
    return std::current_exception() == nullptr;
}

template <class Step> void ReleaseInDestructor(Step step) {
    try {
        step();
    } catch (...) {
        if (HandlingCancellation() || std::uncaught_exceptions() == 0) throw;
    }
}

} // namespace Zorv
