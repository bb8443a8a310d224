// Internal helper of the text-conversion module for state built once on first use (the encoding
// table, the charset groups, the system encoding name, the locale language, the prototype converters):
// published through an atomic pointer so that later readers take no lock, built under the singleton lock,
// deleted at exit.
#pragma once

#include <atomic>
#include <cstdlib>

#include "TextConv/text_conv.h"
#include "sync/fast_lock.h"

namespace Zorv::detail::textconv {

// A failed release at exit (a converter's destructor may raise) has nobody to report to; it is dropped.
template <class T, std::atomic<T*>& Slot> void DeleteBuiltOnce() {
    T* v = Slot.exchange(nullptr, std::memory_order_acq_rel);
    try {
        delete v;
    } catch (...) {
    }
}

// The value held in Slot; the first call stores make()'s new T there. Each slot has its own
// instantiation, so each registers its own deletion at exit.
template <class T, std::atomic<T*>& Slot, class Make> T& BuiltOnce(Make&& make) {
    static const bool registered = (std::atexit(DeleteBuiltOnce<T, Slot>), true);
    (void)registered;
    if (T* v = Slot.load(std::memory_order_acquire)) return *v;
    CFastLockGuard guard(GetSingletonLock());
    T* v = Slot.load(std::memory_order_relaxed);
    if (!v) {
        v = make();
        Slot.store(v, std::memory_order_release);
    }
    return *v;
}

} // namespace Zorv::detail::textconv
