// Exception specifications for C++20: an operation that may only let certain exception classes out runs
// its body through ThrowOnly<Allowed...>. Exceptions of the listed classes (and of their subclasses) pass
// to the caller unchanged; any other exception is a broken promise and goes to the process error
// handler's unexpected-exception path, which ends the process.
//
// The normal path costs nothing: the body runs inside an ordinary try block (table-based unwinding, no
// code on entry or exit); only an exception in flight pays for the type tests.
#pragma once

#include <cxxabi.h>

#include <type_traits>
#include <utility>

#include "error/errhandler.h"
#include "error/unwinding.h"

namespace Zorv {

namespace detail::error {

// True when the exception being handled is a T (or derives from T). Must be called inside a handler.
template <class T> bool CurrentIs() noexcept {
    try {
        throw;
    } catch (const std::remove_cvref_t<T>&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace detail::error

// Runs body() and returns what it returns (references and move-only values included). Usage:
//     return ThrowOnly<semExp, std::bad_alloc>([&] { ...body... });
template <class... Allowed, class F> decltype(auto) ThrowOnly(F&& body) {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        // Thread cancellation unwinds the stack through a pseudo-exception; it must always go through.
        if (HandlingCancellation()) throw;
        if ((detail::error::CurrentIs<Allowed>() || ...)) throw;
        OnUnexpectedException();
    }
}

} // namespace Zorv
