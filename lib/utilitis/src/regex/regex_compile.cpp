// Compiling a pattern for the front end (regex/regex_compile.h).
#include "regex/regex_compile.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <utility>

#include "error/global_lock.h"
#include "thread/tls.h"

namespace Zorv {

namespace detail::regex {
namespace {

// Compiles into re; the engine's result number (re is released by the engine on failure). With
// convert the pattern (its own copy) has its aliases converted first: the table's shortcuts become
// their bracket expressions, a doubled backslash stays doubled, any other escape is left for the
// engine.
template <class S> int CompileInto(AreRegex* re, S pattern, int32_t flags, bool convert) {
    if (convert)
        pattern.Unescape(static_cast<typename FrontText<S>::Ch>('\\'), FrontText<S>::Aliases(), false, true);
    return AreCompile(re, pattern.CStr(), pattern.Length(), flags);
}

// The calling thread's most recent compile of one width. The pattern text is the caller's, before
// conversion, always an owned copy; empty when nothing is held (the regex is then not valid).
template <class S> struct RegexThreadCache {
    S pattern;
    int32_t flags = 0;
    AreRegex regex;
    bool convert = false;
};

// The thread-local slot of one width, created on first use under GlobalLock and deleted at exit.
template <class S> struct RegexCacheSlot {
    static std::atomic<CTlsSlot*>& Holder() {
        static std::atomic<CTlsSlot*> holder{nullptr};
        return holder;
    }
    // Exit-time destruction: nobody is left to hear of a failure while another is in flight.
    static void AtExit() {
        CTlsSlot* slot = Holder().exchange(nullptr, std::memory_order_acq_rel);
        if (std::uncaught_exceptions() > 0) {
            try {
                delete slot;
            } catch (...) {
            }
        } else {
            delete slot;
        }
    }
    static CTlsSlot& Get() {
        if (CTlsSlot* s = Holder().load(std::memory_order_acquire)) return *s;
        CFastLockGuard guard(GlobalLock());
        CTlsSlot* s = Holder().load(std::memory_order_relaxed);
        if (!s) {
            s = new CTlsSlot;
            Holder().store(s, std::memory_order_release);
            std::atexit(&AtExit);
        }
        return *s;
    }
};

template <class S> void FreeRecord(RegexThreadCache<S>* rec) {
    if (!rec) return;
    if (!rec->pattern.IsEmpty()) AreFree(&rec->regex);
    delete rec;
}

} // namespace

template <RegexString S> const AreRegex* CachedRegex(const S& pattern, int32_t flags, bool convert) {
    CTlsSlot& slot = RegexCacheSlot<S>::Get();
    auto* rec = static_cast<RegexThreadCache<S>*>(pthread_getspecific(slot.Key()));
    if (!rec) {
        rec = new RegexThreadCache<S>;
        try {
            slot.SetValue(rec);
        } catch (...) {
            delete rec;
            throw;
        }
    }
    const bool held = !rec->pattern.IsEmpty() && rec->pattern.Length() == pattern.Length() &&
                      rec->pattern == pattern && rec->flags == flags && rec->convert == convert;
    if (!held) {
        if (!rec->pattern.IsEmpty()) AreFree(&rec->regex);
        rec->pattern.Clear();
        // An owned copy: the caller's text may be borrowed and go away.
        S copy(pattern.CStr(), pattern.Length());
        if (CompileInto(&rec->regex, copy, flags, convert) != ARE_OK) return nullptr;
        rec->pattern = std::move(copy);
        rec->flags = flags;
        rec->convert = convert;
    }
    return &rec->regex;
}

template <RegexString S> void ReleaseCachedRegex() {
    CTlsSlot& slot = RegexCacheSlot<S>::Get();
    if (auto* rec = static_cast<RegexThreadCache<S>*>(pthread_getspecific(slot.Key()))) {
        slot.SetValue(nullptr);
        FreeRecord(rec);
    }
}

template const AreRegex* CachedRegex(const stringEx&, int32_t, bool);
template const AreRegex* CachedRegex(const wstringEx&, int32_t, bool);
template void ReleaseCachedRegex<stringEx>();
template void ReleaseCachedRegex<wstringEx>();

} // namespace detail::regex

template <RegexString S>
RegexHandle RegexCompileChecked(const S& pattern, bool ignoreCase, bool newline, bool extended, bool convert,
                                int& result) {
    if (pattern.IsEmpty()) {
        result = ARE_ERR_INVALID_ARGUMENT;
        return RegexHandle();
    }
    const int32_t flags = detail::regex::PatternFlags(pattern, ignoreCase, newline, extended, convert);
    auto* compiled = new CompiledRegex;
    result = detail::regex::CompileInto(&compiled->regex, pattern, flags, convert);
    if (result != ARE_OK) {
        // The engine has released everything it built.
        delete compiled;
        return RegexHandle();
    }
    compiled->flags = flags;
    try {
        return RegexHandle(compiled);
    } catch (...) {
        DeleteCompiledRegex(compiled);
        throw;
    }
}

template RegexHandle RegexCompileChecked(const stringEx&, bool, bool, bool, bool, int&);
template RegexHandle RegexCompileChecked(const wstringEx&, bool, bool, bool, bool, int&);

} // namespace Zorv
