// The logging thread and its queue.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "log/logging_thread.h"

#include <pthread.h>

#include "log/log.h"

namespace Zorv {

namespace IMPL {

CLoggingThread::CLoggingThread(CLog* owner, uint32_t capacity)
    : m_queue(capacity), m_owner(owner), m_forkGeneration(detail::log::ForkGeneration()) {
    // The thread is created in the body, after every member has been initialised, because Run uses
    // the queue, the locks and the counters.
    Create(false, 0);
    SetPriority(5);
}

CLoggingThread::~CLoggingThread() noexcept(false) {
    EndThread();
}

bool CLoggingThread::IsCurrentThread() const noexcept {
    // Zero means that Run has not stored its thread yet; until then no caller is taken for the
    // logging thread.
    const pthread_t self = m_self.load();
    return self != 0 && pthread_equal(self, pthread_self());
}

int CLoggingThread::Run() {
    m_self.store(pthread_self());
    LOG_RECORD record;
    for (;;) {
        m_queue.Pop(record);
        if (record.stop) {
            record = LOG_RECORD();
            return 0;
        }
        {
            // Delivery happens under the output lock, so whoever holds OutputLock() keeps the
            // thread out of the loggers meanwhile.
            CFastLockGuard output(m_outputLock);
            m_owner->Deliver(record.time, record.level, record.module, record.message);
        }
        // Counted only once the loggers have the record: a Flush waiting for this count then knows
        // the record is written.
        const uint64_t handed = m_handed.fetch_add(1) + 1;
        // WaitHanded tests the counters and resets the event under this same lock. Without it, the
        // raise could fall between that test and the reset and be wiped out, leaving the waiter
        // asleep with everything written.
        CFastLockGuard drain(m_drainLock);
        if (handed >= m_pushed.load()) m_drained.RaiseEvent();
    }
}

bool CLoggingThread::TryStop() {
    TThread::TryStop();
    LOG_RECORD stop;
    stop.stop = true;
    // Goes straight to the queue, past the counting Push, and Run returns before counting it. The
    // stop record is thus in neither m_pushed nor m_handed. Like any push, it waits while the
    // queue is full.
    m_queue.Push(stop);
    return false;
}

bool CLoggingThread::OnUnhandledException() {
    m_failed.store(true);
    try {
        m_queue.Close();
        m_drained.RaiseEvent();
    } catch (...) {
    }
    return true;
}

bool CLoggingThread::Push(const LOG_RECORD& record) {
    // Counted before it is queued: the thread may pop the record at once, and m_handed must not
    // run ahead of m_pushed. Both failure paths below take the count back.
    m_pushed.fetch_add(1);
    uint64_t size = 0;
    try {
        size = m_queue.Push(record);
    } catch (...) {
        m_pushed.fetch_sub(1);
        throw;
    }
    // A stored record gives a size of at least 1, so 0 can only mean a closed queue.
    if (size == 0) {
        m_pushed.fetch_sub(1);
        return false;
    }
    return true;
}

bool CLoggingThread::WaitHanded(uint32_t ms) {
    for (;;) {
        {
            CFastLockGuard drain(m_drainLock);
            if (m_failed.load() || m_handed.load() >= m_pushed.load()) return true;
            m_drained.ResetEvent();
        }
        if (!m_drained.TimedWaitEvent(ms)) return m_handed.load() >= m_pushed.load();
    }
}

} // namespace IMPL

} // namespace Zorv
