// CExitTbl: the process-wide table of the children that this library started, with their
// termination values, and the reaping that fills it.
//
// An entry is a slot of a fixed array: a 64-bit word {generation, state, pid} changed only by atomic
// operations, the termination value, and the count of handles bound to it (changed under the table's
// lock). The SIGCHLD handler reads the words without any lock and reaps a child only after it has
// claimed the entry (state Running -> Reaping by compare-and-swap), so a child is reaped exactly once
// and its value is stored before the entry reads as ended. A child is claimed only once the system
// reports it ended (waitid with WNOWAIT), so a claim always ends in a recorded value.
//
// Children are never reaped with waitpid(-1) while their entry might not exist yet: a child that ends
// before the creating thread has made its entry stays a zombie until the entry is made, and the
// creation then reaps it. Only when the SIGCHLD action before the library's ignored the signal (the
// application wants its children reaped) are other children reaped too, and then only while no
// creation is between fork and its entry.
//
// An entry whose handles are all released is freed once its value is recorded. The generation makes
// a word of a freed and reused slot differ from the old one, so a late claim on it fails.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "sync/fast_lock.h"

namespace Zorv {

class CExitTbl {
public:
    static constexpr int32_t kCapacity = 4096;
    enum State : uint32_t { Free = 0, Running = 1, Reaping = 2, Ended = 3 };

    // Makes an entry for a new child (one reference, value -1); -1 when the table is full. A pid that
    // still has an entry from an earlier child (kept by a handle) gets a new one.
    int32_t AddChild(pid_t pid);
    // The entry of a child of this library with that pid that has not ended, or -1; adds a reference.
    int32_t RefRunning(pid_t pid);
    // Drops a reference; the entry is freed when none is left and the value is recorded.
    void DropRef(int32_t entry);
    // Frees every entry without references whose value is recorded.
    void Purge();

    // Reaps the ended children of this library (and, when the previous SIGCHLD action ignored the
    // signal, the other ended children). Lock-free; async-signal-safe.
    static void ReapEnded() noexcept;
    // Reaps entry's child when it has ended: true when its value is recorded (now or before). With
    // block the call waits until the child ends. Raises procExp 30 for an unexpected wait failure
    // (never inside the handler, which passes block = false and ignores failures).
    static bool ReapEntry(int32_t entry, bool block);
    // State and value of an entry (the value means something only in state Ended).
    static State StateOf(int32_t entry) noexcept;
    static int32_t ValueOf(int32_t entry) noexcept;
    // Creations between fork and the entry of their child: while any is, unknown children are not
    // reaped.
    static void BeginFork() noexcept;
    static void EndFork() noexcept;
    // True when the action before the library's ignored SIGCHLD.
    static void SetForeignReaping(bool on) noexcept;

    FAST_PCLOCK& Lock() noexcept { return m_lock; }

private:
    FAST_PCLOCK m_lock;
    int32_t m_refs[kCapacity] = {};
};

// The process-wide table, built on first use and never destroyed (a late SIGCHLD, or a handle
// released at exit, still finds it).
CExitTbl& GetExitTbl();

} // namespace Zorv
