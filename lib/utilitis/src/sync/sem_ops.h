// The wait and post steps shared by the unnamed and the named semaphore: both keep a POSIX sem_t and
// report failures with the same descriptions, differing only in the class named on the first line.
#pragma once
#include <semaphore.h>

#include <cstdint>
#include <ctime>

namespace Zorv::detail::sync {

// Waits without limit, repeating after a signal; always true.
bool SemWait(sem_t* sem, const char* firstLine);
// Takes one unit when the count is above 0; false at once otherwise.
bool SemTryWait(sem_t* sem, const char* firstLine);
// 0 tries once, WaitForever waits without limit, any other value waits until now + ms.
bool SemTimedWaitMs(sem_t* sem, std::uint32_t ms, const char* pFirstLine);
// Waits until the absolute wall-clock deadline; false when it passes first.
bool SemTimedWait(sem_t* sem, const timespec& deadline);
// Posts count times; the first failed post raises and the rest are not made.
void SemPost(sem_t* sem, std::uint32_t count, const char* firstLine);

} // namespace Zorv::detail::sync
