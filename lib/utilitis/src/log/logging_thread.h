// The logging thread of a CLog in thread mode: writers put records into a bounded queue (waiting only
// while it is full) and the thread hands them, in order, to the log's filter and loggers.
//
// Flush means written: the thread counts the records it has handed to the loggers, and CLog::Flush
// waits until that count reaches the number of records pushed before it. A thread that fails closes its
// queue, so that writers waiting for a free slot wake and write synchronously; its object is destroyed
// by the log, and only after its thread has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "string/stringEx.h"
#include "sync/event.h"
#include "sync/fast_lock.h"
#include "sync/sem.h"
#include "thread/thread.h"
#include "time/time_value.h"

namespace Zorv {

class CLog;

namespace IMPL {

struct LOG_RECORD {
    bool stop = false; // the record that ends the thread; nothing else of it is read
    CTime time;
    uint32_t level = 0;
    stringEx module;
    stringEx message;
};

} // namespace IMPL

// A bounded queue counted by two semaphores (free slots and stored items).
template <class Element, class Container, class Lock> class CMessageQueue {
public:
    // Raises semExp when the capacity does not fit the free-slot semaphore.
    explicit CMessageQueue(uint32_t capacity)
        : m_capacity(capacity), m_free(capacity, capacity), m_items(0, capacity) {}
    virtual ~CMessageQueue() noexcept(false) = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // Waits for a free slot, appends a copy and returns the queue's size after it; 0 when the queue was
    // closed meanwhile (nothing appended).
    uint64_t Push(const Element& element) {
        m_free.P();
        if (m_closed.load()) {
            m_free.V(1); // pass the wake-up on to the next waiting writer
            return 0;
        }
        uint64_t size = 0;
        try {
            CFastLockGuard guard(m_lock);
            m_queue.push_back(element);
            size = m_queue.size();
        } catch (...) {
            m_free.V(1);
            throw;
        }
        m_items.V(1);
        return size;
    }
    // Waits for a record, moves the oldest into out and returns the number left.
    uint64_t Pop(Element& out) {
        m_items.P();
        uint64_t size = 0;
        {
            CFastLockGuard guard(m_lock);
            out = m_queue.front();
            m_queue.pop_front();
            size = m_queue.size();
        }
        m_free.V(1);
        return size;
    }
    bool IsEmpty() {
        CFastLockGuard guard(m_lock);
        return m_queue.empty();
    }
    // Refuses every later push and wakes the writers waiting for a free slot.
    void Close() {
        m_closed.store(true);
        m_free.V(1);
    }
    uint32_t GetCapacity() const noexcept { return m_capacity; }

private:
    uint32_t m_capacity;
    Container m_queue;
    CSem m_free;
    CSem m_items;
    Lock m_lock;
    std::atomic<bool> m_closed{false};
};

namespace IMPL {

class CLoggingThread : public TThread {
public:
    // Creates the thread (waiting at its start gate) at priority level 5 and the queue.
    CLoggingThread(CLog* owner, uint32_t capacity);
    // Ends a thread that still runs first, so that the body never sees the members go.
    ~CLoggingThread() noexcept(false) override;

    int Run() override;
    // Queues the stop record behind every record already queued; false (not ended yet).
    bool TryStop() override;
    // Closes the queue, so waiting writers fall back to synchronous writing, and wakes a waiting Flush.
    bool OnUnhandledException() override;

    // Queues one record; false when the queue is closed (the caller writes it itself).
    bool Push(const LOG_RECORD& record);
    // Waits until every record pushed so far has been handed to the loggers, or the thread has failed;
    // ms as CEvent's limits. False when the limit passed first.
    bool WaitHanded(uint32_t ms);
    bool Failed() const noexcept { return m_failed.load(); }
    // The fork generation it was started in: a forked child has no logging thread.
    uint64_t ForkGeneration() const noexcept { return m_forkGeneration; }
    bool IsCurrentThread() const noexcept;
    FAST_PCLOCK& OutputLock() noexcept { return m_outputLock; }

private:
    CMessageQueue<LOG_RECORD, std::deque<LOG_RECORD>, FAST_PCLOCK> m_queue;
    CLog* m_owner;
    FAST_PCLOCK m_outputLock;
    CEvent m_drained{true};
    FAST_PCLOCK m_drainLock;
    std::atomic<uint64_t> m_pushed{0};
    std::atomic<uint64_t> m_handed{0};
    std::atomic<bool> m_failed{false};
    std::atomic<pthread_t> m_self{0};
    uint64_t m_forkGeneration;
};

} // namespace IMPL

namespace detail::log {
// Counts the forks of the process (raised in the child).
uint64_t ForkGeneration() noexcept;
} // namespace detail::log

} // namespace Zorv
