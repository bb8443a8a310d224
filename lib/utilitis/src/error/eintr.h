// RetryOnEintr: runs a system call again for as long as it fails only because a signal arrived
// before it could do anything (errno EINTR). Every interruptible call of the library goes through
// it instead of a loop of its own.
#pragma once

#include <cerrno>
#include <type_traits>
#include <utility>

namespace Zorv {

// `call` is invoked until it returns something other than `failed` or fails with an errno other
// than EINTR; the last result is returned with errno as the call left it. The failure value is -1
// for the descriptor calls; pass the interface's own (SEM_FAILED, nullptr, ...) for the others.
template <class Call, class Result = std::invoke_result_t<Call&>>
Result RetryOnEintr(Call&& call, Result failed = Result(-1)) {
    for (;;) {
        Result result = call();
        if (!(result == failed) || errno != EINTR) return result;
    }
}

} // namespace Zorv
