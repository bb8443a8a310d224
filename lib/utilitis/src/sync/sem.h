// CSem: the counting semaphore for the threads of one process, a POSIX unnamed semaphore kept inside the
// object (so it is never copied or moved). The light locks wait on one; every failure raises semExp.
#pragma once
#include <semaphore.h>

#include <cstdint>
#include <ctime>

#include "sync/deadline.h"

namespace Zorv {

class CSem {
public:
    // The maximum is not kept or enforced: posts beyond it raise the count as usual.
    CSem(std::uint32_t initialCount, std::uint32_t maximumCount);
    // Raises only when no other exception is in flight.
    ~CSem() noexcept(false);
    CSem(const CSem&) = delete;
    CSem& operator=(const CSem&) = delete;

    // Waits until the count is above 0 and takes one; always true.
    bool P();
    // Takes one when the count is above 0; false at once otherwise.
    bool TryP();
    // 0 is TryP, WaitForever is P, any other value waits until now + ms; false on time-out.
    bool TimedWait(std::uint32_t ms);
    // Waits until an absolute wall-clock deadline; false when it passes first.
    bool TimedWait(const timespec& deadline);
    // Posts count times (0 posts nothing).
    void V(std::uint32_t count = 1);

private:
    void __Init(std::uint32_t initialCount, std::uint32_t maximumCount);

    sem_t m_sem;
};

} // namespace Zorv
