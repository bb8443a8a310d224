// CpuMask: a set of CPUs 0 to 1023, bit n standing for CPU n, kept in 16 words of 64 bits so that it
// is handed to the affinity calls as one 128-byte CPU set. Threads and processes share it.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>

namespace Zorv {

class CpuMask {
public:
    static constexpr unsigned kCpuCount = 1024;
    static constexpr unsigned kWordCount = kCpuCount / 64;

    constexpr CpuMask() noexcept = default;

    // CPUs outside 0..1023 are ignored by Set and Reset and are never in the set.
    void Set(unsigned cpu) noexcept {
        if (cpu < kCpuCount) m_words[cpu / 64] |= uint64_t(1) << (cpu % 64);
    }
    void Reset(unsigned cpu) noexcept {
        if (cpu < kCpuCount) m_words[cpu / 64] &= ~(uint64_t(1) << (cpu % 64));
    }
    bool Test(unsigned cpu) const noexcept {
        return cpu < kCpuCount && (m_words[cpu / 64] >> (cpu % 64) & 1) != 0;
    }
    void SetAll() noexcept {
        for (uint64_t& w : m_words)
            w = ~uint64_t(0);
    }
    void Clear() noexcept {
        for (uint64_t& w : m_words)
            w = 0;
    }
    bool IsEmpty() const noexcept {
        for (uint64_t w : m_words)
            if (w != 0) return false;
        return true;
    }
    unsigned Count() const noexcept {
        unsigned n = 0;
        for (uint64_t w : m_words)
            n += static_cast<unsigned>(__builtin_popcountll(w));
        return n;
    }
    CpuMask& operator&=(const CpuMask& other) noexcept {
        for (unsigned i = 0; i < kWordCount; ++i)
            m_words[i] &= other.m_words[i];
        return *this;
    }
    bool operator==(const CpuMask& other) const noexcept = default;

    uint64_t Word(unsigned i) const noexcept { return m_words[i]; }

private:
    uint64_t m_words[kWordCount] = {};
};

// The system's CPU set holding the CPUs of mask, for the affinity calls.
inline cpu_set_t ToCpuSet(const CpuMask& mask) noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0; cpu < CpuMask::kCpuCount; ++cpu)
        if (mask.Test(cpu)) CPU_SET(cpu, &set);
    return set;
}

} // namespace Zorv
