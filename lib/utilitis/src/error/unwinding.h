// The release step of a destructor that may raise (declared noexcept(false)): what the step raises
// passes on only when no other exception is in flight. While one is, the step's own failure is dropped,
// since a second exception leaving a destructor would end the process.
#pragma once

#include <cxxabi.h>

#include <exception>

namespace Zorv {

template <class Step> void ReleaseInDestructor(Step step) {
    try {
        step();
    } catch (abi::__forced_unwind&) {
        // Thread cancellation unwinds through a pseudo-exception that must always go through.
        throw;
    } catch (...) {
        if (std::uncaught_exceptions() == 0) throw;
    }
}

} // namespace Zorv
