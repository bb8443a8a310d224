// The named-semaphore unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/clock.h"
// clang-format on

#include "sync/proc_sem.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <string>

#include "TextConv/text_conv.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "sync/sem_ops.h"

namespace Zorv {

namespace {

const char kPLine[] = "CProcSem::P - failed P a semaphore";

const ErrnoPhrase kOpenPhrases[] = {
    {ENOENT, "the named semaphore does not exist"},
    {EACCES, "access denied"},
    {EEXIST, "the named semaphore already exists"},
    {EINVAL, "unsupport name or value is too big"},
    {ENFILE, "too many semaphores are currently open in the system"},
    {EMFILE, "too many file descriptors are currently open in this process"},
    {ENOSPC, "there is insufficient space for the creation of the new named semaphore"},
    {ENAMETOOLONG, "semaphore name is too long"},
};

const ErrnoPhrase kUnlinkPhrases[] = {
    {EACCES, "access denied"},
    {ENAMETOOLONG, "semaphore name is too long"},
};

const ErrnoPhrase kClosePhrases[] = {
    {EINVAL, "current object is not a valid semaphore"},
};

// How often a create retries when the name vanishes between its exclusive create and its open.
constexpr int kCreateAttempts = 64;

void ApplyNameRule(stringEx& name) {
    if (name.Length() != 0 && name.CStr()[0] == '/') return;
    stringEx prefixed = stringEx::FromCString("/");
    prefixed.Append(name);
    name = prefixed;
}

// The name as the NUL-terminated text the system calls need; a view need not be terminated.
std::string CName(const stringEx& name) {
    return std::string(name.CStr(), name.Length());
}

// The name as the library hands it to the system (the system encoding, unchanged) opens the details;
// it goes through ToSys like every other system-encoded text the library reports.
template <std::size_t N>
[[noreturn]] void RaiseNamed(const char* firstLine, const stringEx& name, int err,
                             const ErrnoPhrase (&table)[N], int32 code) {
    ErrMsg msg(firstLine);
    msg.Add("semaphore name", TTextConv::ToSys(name)).AddSysError(err, PhraseFor(err, table));
    msg.Throw<semExp>(code);
}

sem_t* OpenRetrying(const char* name, int flags, unsigned initialCount) {
    return RetryOnEintr(
        [&] { return (flags & O_CREAT) ? sem_open(name, flags, 0600, initialCount) : sem_open(name, flags); },
        SEM_FAILED);
}

// The wide name in the system encoding, through the calling thread's system converter. The name is
// only viewed, not copied; a null name gives an empty one.
stringEx WideNameToSys(const wchar_t* name) {
    return TTextConv::WideToSys(wstringEx::WrapLiteral(name));
}

stringEx NarrowNameCopy(const char* name) {
    return name == nullptr ? stringEx() : stringEx::FromCString(name);
}

} // namespace

void OpenNamedSemaphore(sem_t*& handle, stringEx& name) {
    ThrowOnly<semExp>([&] {
        ApplyNameRule(name);
        sem_t* h = OpenRetrying(CName(name).c_str(), 0, 0);
        if (h == SEM_FAILED) {
            const int err = errno;
            RaiseNamed("OpenNamedSemaphore - failed create named semaphore", name, err, kOpenPhrases, 2);
        }
        handle = h;
    });
}

bool CreateNamedSemaphore(sem_t*& handle, stringEx& name, std::uint32_t initialCount) {
    return ThrowOnly<semExp>([&] {
        ApplyNameRule(name);
        const std::string cname = CName(name);
        int err = 0;
        for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
            sem_t* h = OpenRetrying(cname.c_str(), O_CREAT | O_EXCL, initialCount);
            if (h != SEM_FAILED) {
                handle = h;
                return true;
            }
            err = errno;
            if (err != EEXIST) break;
            h = OpenRetrying(cname.c_str(), 0, 0);
            if (h != SEM_FAILED) {
                handle = h;
                return false;
            }
            err = errno;
            // The creator removed the name between our two calls: try to create it again.
            if (err != ENOENT) break;
        }
        RaiseNamed("CreateNamedSemaphore - failed create named semaphore", name, err, kOpenPhrases, 1);
    });
}

CProcSem::CProcSem(const char* name) {
    ThrowOnly<semExp>([&] {
        stringEx copy = NarrowNameCopy(name);
        OpenNamedSemaphore(m_handle, copy);
    });
}

CProcSem::CProcSem(const wchar_t* name) {
    ThrowOnly<semExp>([&] {
        stringEx copy = WideNameToSys(name);
        OpenNamedSemaphore(m_handle, copy);
    });
}

CProcSem::CProcSem(std::uint32_t initialCount, std::uint32_t /*maximumCount*/, const char* name) {
    ThrowOnly<semExp>([&] {
        stringEx copy = NarrowNameCopy(name);
        if (CreateNamedSemaphore(m_handle, copy, initialCount)) m_name = copy;
    });
}

CProcSem::CProcSem(std::uint32_t initialCount, std::uint32_t /*maximumCount*/, const wchar_t* name) {
    ThrowOnly<semExp>([&] {
        stringEx copy = WideNameToSys(name);
        if (CreateNamedSemaphore(m_handle, copy, initialCount)) m_name = copy;
    });
}

CProcSem::~CProcSem() noexcept(false) {
    ThrowOnly<semExp>([&] {
        if (sem_close(m_handle) != 0) {
            const int err = errno;
            // A failed close leaves the name in place.
            if (std::uncaught_exceptions() != 0) return;
            ErrMsg("CProcSem::~CProcSem - failed close named semaphore")
                .AddSysError(err, PhraseFor(err, kClosePhrases))
                .Throw<semExp>(3);
        }
        if (m_name.Length() == 0) return;
        if (sem_unlink(CName(m_name).c_str()) == 0) return;
        const int err = errno;
        if (err == ENOENT || std::uncaught_exceptions() != 0) return;
        RaiseNamed("CProcSem::~CProcSem - failed unlink the named semaphore", m_name, err, kUnlinkPhrases, 3);
    });
}

bool CProcSem::P() {
    return ThrowOnly<semExp>([&] { return detail::sync::SemWait(m_handle, kPLine); });
}

bool CProcSem::TryP() {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTryWait(m_handle, kPLine); });
}

bool CProcSem::TimedWait(std::uint32_t ms) {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTimedWaitMs(m_handle, ms, kPLine); });
}

bool CProcSem::TimedWait(const timespec& deadline) {
    return ThrowOnly<semExp>([&] { return detail::sync::SemTimedWait(m_handle, deadline); });
}

void CProcSem::V(std::uint32_t count) {
    ThrowOnly<semExp>([&] { detail::sync::SemPost(m_handle, count, "CProcSem::V - failed V a semaphore"); });
}

} // namespace Zorv
