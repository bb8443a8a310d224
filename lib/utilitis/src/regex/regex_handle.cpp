// The compiled-pattern handle (regex/regex_handle.h).
#include "regex/regex_handle.h"

namespace Zorv {

// Keeps a compiled pattern alive while handles share it and frees it with its count once the last
// one lets go; the record and count pointers travel together. The engine's program is freed before
// the record that contains it.
void DeleteCompiledRegex(CompiledRegex* compiled) noexcept {
    if (!compiled) return;
    AreFree(&compiled->regex);
    delete compiled;
}

RegexHandle::RegexHandle(CompiledRegex* compiled) {
    if (!compiled) return;
    m_refs = new std::atomic<int64_t>(1);
    m_compiled = compiled;
}

RegexHandle& RegexHandle::operator=(const RegexHandle& other) noexcept {
    if (other.m_refs) other.m_refs->fetch_add(1, std::memory_order_relaxed);
    Release();
    m_compiled = other.m_compiled;
    m_refs = other.m_refs;
    return *this;
}

RegexHandle& RegexHandle::operator=(RegexHandle&& other) noexcept {
    if (this != &other) {
        // The share held until now is dropped before the pointers are overwritten, or its count
        // could never reach zero.
        Release();
        m_compiled = other.m_compiled;
        m_refs = other.m_refs;
        other.m_compiled = nullptr;
        other.m_refs = nullptr;
    }
    return *this;
}

void RegexHandle::Release() noexcept {
    if (m_refs && m_refs->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete m_refs;
        DeleteCompiledRegex(m_compiled);
    }
    m_compiled = nullptr;
    m_refs = nullptr;
}

} // namespace Zorv
