// CTlsSlot: one process-wide thread-specific key that gives each thread its own pointer-sized value.
// The key has no destructor function: whoever stores a value frees it before its thread ends.
#pragma once
#include <pthread.h>

namespace Zorv {

class CTlsSlot {
public:
    // Creates the key; every thread's value starts null. Raises tlsExp code 1.
    CTlsSlot();
    // Deletes the key without freeing stored values. Raises tlsExp code 4, only when no other exception is
    // in flight.
    ~CTlsSlot() noexcept(false);
    CTlsSlot(const CTlsSlot&) = delete;
    CTlsSlot& operator=(const CTlsSlot&) = delete;

    // Stores the calling thread's value, replacing (not freeing) the previous one. Raises tlsExp code 3.
    void SetValue(void* value);

    // The key: users read the calling thread's value with pthread_getspecific(Key()).
    pthread_key_t Key() const { return m_key; }

private:
    pthread_key_t m_key;
};

} // namespace Zorv
