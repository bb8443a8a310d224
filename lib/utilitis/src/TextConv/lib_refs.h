// The library record and lock shared by the converters over a library opened at run time (iconv,
// ICU), and their counting: each is made on first use with a count; the static holds one reference on
// each, given up at exit, and every live converter one more. Conv is the converter class; its
// __GetLib() gives the record handle and its __GetLibLock() the lock handle.
#pragma once

#include <atomic>
#include <cstdlib>
#include <type_traits>

#include "TextConv/text_conv.h"
#include "string/stringEx.h"
#include "sync/fast_lock.h"

namespace Zorv::detail::textconv {

// A library record with its count (changed only under the library lock).
template <class LibT> struct LibRecordHandle {
    LibT* Lib = nullptr;
    int64_t* Count = nullptr;
};

// A library lock with its atomic count.
struct LibLockHandle {
    FAST_PCLOCK* Lock = nullptr;
    std::atomic<int64_t>* Count = nullptr;
};

// The static's own reference on the library record, given up at exit. The library itself stays
// open: unmapping it at exit gains nothing and would strand the memory it still holds.
template <class Conv> void DropLibStaticRef() {
    auto& h = Conv::__GetLib();
    if (h.Count && *h.Count > 0) --*h.Count;
}

template <class Conv> void DropLockStaticRef() {
    auto& h = Conv::__GetLibLock();
    if (!h.Count || h.Count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    FAST_PCLOCK* lock = h.Lock;
    delete h.Count;
    h = std::remove_reference_t<decltype(h)>{};
    try {
        delete lock;
    } catch (...) {
    }
}

// The lock handle, its lock made on first use under the process's singleton lock.
template <class Conv, class LockHandle> LockHandle& SharedLibLock(LockHandle& handle) {
    // Published with release and read with acquire: a thread that sees the lock also sees it built.
    if (std::atomic_ref(handle.Lock).load(std::memory_order_acquire)) return handle;
    CFastLockGuard guard(GetSingletonLock());
    if (!handle.Lock) {
        static const bool registered = (std::atexit(DropLockStaticRef<Conv>), true);
        (void)registered;
        FAST_PCLOCK* lock = new FAST_PCLOCK;
        try {
            handle.Count = new std::atomic<int64_t>(1);
        } catch (...) {
            delete lock;
            throw;
        }
        std::atomic_ref(handle.Lock).store(lock, std::memory_order_release);
    }
    return handle;
}

// The library record, made on first use (not yet loaded); the caller holds the library lock.
template <class Conv, class LibHandle> auto* SharedLibRecord(LibHandle& h) {
    if (!h.Lib) {
        static const bool registered = (std::atexit(DropLibStaticRef<Conv>), true);
        (void)registered;
        auto* lib = new std::remove_pointer_t<decltype(h.Lib)>;
        try {
            h.Count = new int64_t(1);
        } catch (...) {
            delete lib;
            throw;
        }
        h.Lib = lib;
    }
    return h.Lib;
}

// One more converter's references on the record and the lock; the caller holds the library lock.
template <class LockHandle, class LibHandle> void TakeLibRefs(LockHandle& lockHandle, LibHandle& h) {
    lockHandle.Count->fetch_add(1, std::memory_order_relaxed);
    ++*h.Count;
}

// Gives up one converter's references; the last reference on the lock deletes it.
template <class Conv> void ReleaseLibRefs() {
    auto& lockHandle = Conv::__GetLibLock();
    {
        CFastLockGuard guard(*lockHandle.Lock);
        // The count reaches 0 only after the static's reference is given up at exit; the library
        // stays open even then.
        auto& h = Conv::__GetLib();
        if (h.Count && *h.Count > 0) --*h.Count;
    }
    if (lockHandle.Count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FAST_PCLOCK* lock = lockHandle.Lock;
        delete lockHandle.Count;
        lockHandle = std::remove_reference_t<decltype(lockHandle)>{};
        delete lock;
    }
}

} // namespace Zorv::detail::textconv
