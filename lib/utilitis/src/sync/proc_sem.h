// CProcSem: a counting semaphore shared between processes through a name (a POSIX named semaphore),
// with the free functions that apply the name rule and open or create it. Waits and posts behave as
// those of CSem; every failure raises semExp.
#pragma once
#include <semaphore.h>

#include <cstdint>
#include <ctime>

#include "string/stringEx.h"
#include "sync/deadline.h"

namespace Zorv {

// Puts a '/' in front of name unless it already starts with one (an empty name becomes "/"), then opens
// the existing semaphore of that name into handle. The changed name stays in the caller's string.
void OpenNamedSemaphore(sem_t*& handle, stringEx& name);

// Applies the same name rule, then creates the semaphore with initialCount (owner-only access, mode
// 0600) or, when the name exists already, opens it with its current count. Returns true exactly when
// this call created it: an exclusive create decides, so of several racing creators only one is told so.
bool CreateNamedSemaphore(sem_t*& handle, stringEx& name, std::uint32_t initialCount);

class CProcSem {
public:
    // Open an existing semaphore; the object does not remove the name at its end.
    explicit CProcSem(const char* name);
    explicit CProcSem(const wchar_t* name);
    // Open or create; when this object created the semaphore it removes the name at its end. The
    // maximum count is not used.
    CProcSem(std::uint32_t initialCount, std::uint32_t maximumCount, const char* name);
    CProcSem(std::uint32_t initialCount, std::uint32_t maximumCount, const wchar_t* name);
    // Closes the semaphore and, for its creator, unlinks the name. Raises only when no other exception is
    // in flight.
    ~CProcSem() noexcept(false);
    CProcSem(const CProcSem&) = delete;
    CProcSem& operator=(const CProcSem&) = delete;

    bool P();
    bool TryP();
    // 0 is TryP, WaitForever is P, any other value waits until now + ms; false on time-out.
    bool TimedWait(std::uint32_t ms);
    bool TimedWait(const timespec& deadline);
    void V(std::uint32_t count = 1);

    // The name this object created (with its leading '/'), empty when it only opened the semaphore.
    const stringEx& CreatedName() const { return m_name; }
    // For a semaphore that is a part of a larger object: this object's end leaves the name in place, for
    // the larger object's last user to remove.
    void KeepName() { m_name = stringEx(); }

private:
    sem_t* m_handle = nullptr;
    stringEx m_name;
};

} // namespace Zorv
