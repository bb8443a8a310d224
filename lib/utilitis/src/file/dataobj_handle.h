// DataObjectHandle: a shared handle of a data source or sink. The holders of one object share a
// separately allocated atomic count; the last one to let go frees the count and deletes the object
// through its virtual destructor (a file object closes its descriptor then). Holders may live on
// different threads; one handle object is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "error/unwinding.h"
#include "file/dataobj.h"

namespace Zorv {

template <class T> class DataObjectHandle {
public:
    DataObjectHandle() noexcept = default;
    // Takes ownership of object (may be null); the count starts at 1. If the count cell cannot be
    // allocated the object is deleted and the failure passes on.
    explicit DataObjectHandle(T* object) : m_object(object) {
        if (!object) return;
        try {
            m_count = new std::atomic<int64_t>(1);
        } catch (...) {
            delete object;
            throw;
        }
    }
    DataObjectHandle(const DataObjectHandle& other) noexcept
        : m_object(other.m_object), m_count(other.m_count) {
        if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
    }
    DataObjectHandle(DataObjectHandle&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_count(std::exchange(other.m_count, nullptr)) {}
    DataObjectHandle& operator=(const DataObjectHandle& other) {
        if (other.m_object == m_object) return *this;
        DataObjectHandle copy(other);
        Swap(copy);
        return *this;
    }
    DataObjectHandle& operator=(DataObjectHandle&& other) {
        if (this == &other) return *this;
        DataObjectHandle taken(std::move(other));
        Swap(taken);
        return *this;
    }
    // Deleting the object may raise (a sink writes out what it holds); that passes on unless
    // another exception is in flight.
    ~DataObjectHandle() noexcept(false) {
        ReleaseInDestructor([this] { Reset(); });
    }

    // Lets go of the object; the last holder deletes it.
    void Reset() {
        T* object = std::exchange(m_object, nullptr);
        std::atomic<int64_t>* count = std::exchange(m_count, nullptr);
        if (!count) return;
        if (count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        delete count;
        delete object;
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    int64_t UseCount() const noexcept { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

    void Swap(DataObjectHandle& other) noexcept {
        std::swap(m_object, other.m_object);
        std::swap(m_count, other.m_count);
    }

private:
    T* m_object = nullptr;
    std::atomic<int64_t>* m_count = nullptr;
};

using DataSourceHandle = DataObjectHandle<TDataSource>;
using DataSinkHandle = DataObjectHandle<TDataSink>;

} // namespace Zorv
