// RegexHandle: a compiled pattern shared by reference count, as stringEx::RegexCompile and
// wstringEx::RegexCompile make it. A null handle stands for a pattern that was empty or did not
// compile; every search with it finds nothing. One handle type serves both widths: the compiled
// record knows which engine instance made it, and text of the other width never matches.
#pragma once

#include <atomic>
#include <cstdint>

#include "regex/are.h"

namespace Zorv {

// The engine's record followed by the compile flags handed to the engine (before the pattern's own
// director and embedded options changed them inside the engine): their newline bits (0xC0) decide
// the line-start rule of every search with the handle.
struct CompiledRegex {
    AreRegex regex;
    int32_t flags = 0;
    // Whether searches may take the text a piece of whole lines at a time at a newline (bit 0) and
    // at a carriage return (bit 1), worked out on first asking (RegexSplitsAtLineEnds); -1 before.
    // (Every asker works out the same answer: a race between threads stores it twice.)
    mutable std::atomic<int8_t> splitsAtLineEnds{-1};
};

// Releases the engine's program (through the instance that compiled it) and the record; nothing for
// null.
void DeleteCompiledRegex(CompiledRegex* compiled) noexcept;

class RegexHandle {
public:
    RegexHandle() noexcept = default;
    // Takes over a compiled record (null gives the null handle).
    explicit RegexHandle(CompiledRegex* compiled);
    RegexHandle(const RegexHandle& other) noexcept : m_compiled(other.m_compiled), m_refs(other.m_refs) {
        if (m_refs) m_refs->fetch_add(1, std::memory_order_relaxed);
    }
    RegexHandle(RegexHandle&& other) noexcept : m_compiled(other.m_compiled), m_refs(other.m_refs) {
        other.m_compiled = nullptr;
        other.m_refs = nullptr;
    }
    RegexHandle& operator=(const RegexHandle& other) noexcept;
    RegexHandle& operator=(RegexHandle&& other) noexcept;
    ~RegexHandle() { Release(); }

    bool IsNull() const noexcept { return m_compiled == nullptr; }
    explicit operator bool() const noexcept { return m_compiled != nullptr; }
    const CompiledRegex* Get() const noexcept { return m_compiled; }
    // The flags the pattern was compiled with (0 for the null handle).
    int32_t Flags() const noexcept { return m_compiled ? m_compiled->flags : 0; }
    // Whether the pattern was compiled newline-sensitive (the 0xC0 bits).
    bool NewlineMode() const noexcept { return (Flags() & ARE_NEWLINE_SENSITIVE) != 0; }
    // Holders of the compiled pattern (0 for the null handle); for tests and diagnostics.
    int64_t UseCount() const noexcept { return m_refs ? m_refs->load(std::memory_order_relaxed) : 0; }
    // Drops this holder's share: the handle becomes null.
    void Release() noexcept;

private:
    CompiledRegex* m_compiled = nullptr;
    std::atomic<int64_t>* m_refs = nullptr;
};

} // namespace Zorv
