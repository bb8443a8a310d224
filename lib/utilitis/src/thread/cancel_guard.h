// CancelDisabled: keeps the calling thread from acting on a cancellation request for the lifetime of a
// block, and restores the previous setting at its end. Waits that leave shared state half-changed when
// they are cut short (a light lock's count is already raised while its owner-to-be sleeps on the
// semaphore) run inside one, so a cancelled thread never leaves a lock corrupted behind it.
#pragma once
#include <pthread.h>

// Marks a function that blocks in a cancellation point of the system (a sleep, a semaphore wait) so that
// its frame gets no address-sanitizer red zones. Cancellation unwinds through such a frame without running
// the sanitizer's clean-up, and red zones left behind below the next handler would be taken for a bad
// access as soon as that handler runs. Without the sanitizer it changes nothing.
#define ZORV_CANCEL_POINT __attribute__((no_sanitize("address")))

namespace Zorv {

class CancelDisabled {
public:
    CancelDisabled() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_old); }
    ~CancelDisabled() { pthread_setcancelstate(m_old, nullptr); }
    CancelDisabled(const CancelDisabled&) = delete;
    CancelDisabled& operator=(const CancelDisabled&) = delete;

private:
    int m_old = PTHREAD_CANCEL_ENABLE;
};

} // namespace Zorv
