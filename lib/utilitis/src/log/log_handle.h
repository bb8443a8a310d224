// Reference-counted handles of the log's objects (loggers, filters, logs): an object pointer and a
// separately allocated count shared by every copy. The copy that drops the count to zero frees the
// count and deletes the object; a failure of that destruction reaches whoever released the handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>

namespace Zorv {

template <class T> class TLogHandle {
public:
    constexpr TLogHandle() noexcept = default;
    // Takes ownership of a new object (null gives an empty handle). When the count cannot be allocated
    // the object is deleted and the failure raised.
    explicit TLogHandle(T* object) {
        if (object == nullptr) return;
        try {
            m_refs = new std::atomic<int64_t>(1);
        } catch (...) {
            delete object;
            throw;
        }
        m_object = object;
    }
    TLogHandle(const TLogHandle& other) noexcept : m_object(other.m_object), m_refs(other.m_refs) {
        if (m_refs != nullptr) m_refs->fetch_add(1, std::memory_order_relaxed);
    }
    TLogHandle(TLogHandle&& other) noexcept : m_object(other.m_object), m_refs(other.m_refs) {
        other.m_object = nullptr;
        other.m_refs = nullptr;
    }
    ~TLogHandle() noexcept(false) {
        if (std::uncaught_exceptions() == 0) {
            Release();
            return;
        }
        try {
            Release();
        } catch (...) {
        }
    }
    // The same object changes nothing; otherwise the old reference goes first, then the new is taken.
    TLogHandle& operator=(const TLogHandle& other) {
        if (other.m_object == m_object) return *this;
        TLogHandle copy(other);
        Release();
        Swap(copy);
        return *this;
    }
    TLogHandle& operator=(TLogHandle&& other) {
        if (other.m_object == m_object) {
            other.Release();
            return *this;
        }
        Release();
        Swap(other);
        return *this;
    }

    // Drops this reference (the last one deletes the object) and leaves the handle empty.
    void Release() {
        T* object = m_object;
        std::atomic<int64_t>* refs = m_refs;
        m_object = nullptr;
        m_refs = nullptr;
        if (refs == nullptr || refs->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        delete refs;
        delete object;
    }
    void Swap(TLogHandle& other) noexcept {
        T* object = m_object;
        std::atomic<int64_t>* refs = m_refs;
        m_object = other.m_object;
        m_refs = other.m_refs;
        other.m_object = object;
        other.m_refs = refs;
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    bool IsValid() const noexcept { return m_object != nullptr; }
    bool IsEmpty() const noexcept { return m_object == nullptr && m_refs == nullptr; }
    // Number of handles sharing the object (0 for a handle without a count).
    int64_t RefCount() const noexcept { return m_refs == nullptr ? 0 : m_refs->load(); }
    // Same object; counts are not compared.
    bool SameAs(const TLogHandle& other) const noexcept { return m_object == other.m_object; }
    friend bool operator==(const TLogHandle& a, const TLogHandle& b) noexcept {
        return a.m_object == b.m_object;
    }

private:
    T* m_object = nullptr;
    std::atomic<int64_t>* m_refs = nullptr;
};

} // namespace Zorv
