// Per-thread converters and the conversion functions over them. Each thread keeps a record with its
// system-encoding and UTF-8 converters in one thread-local slot; after the first conversion a call
// takes no lock. No conversion function raises: a failing converter gives the byte fallback.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "TextConv/conv_select.h"
#include "TextConv/locale_conv.h"
#include "TextConv/text_conv.h"
#include "TextConv/text_out.h"
#include "error/throw_spec.h"
#include "sync/fast_lock.h"
#include "thread/tls.h"

namespace Zorv {

using detail::textconv::DirectAppender;

namespace {

// The record of one thread. SysAscii caches whether the system converter gives every all-ASCII text
// back unchanged in both directions (-1 not known yet), which lets such text skip the converter.
struct CThreadTextConvs {
    CTextConvHandle SysConv;
    CTextConvHandle Utf8Conv;
    int8 SysAscii = -1;
};

std::atomic<CTlsSlot*> g_convSlot{nullptr};

// Dropped at exit: nobody is left to hear of a failure.
void DestroyConvSlot() {
    CTlsSlot* slot = g_convSlot.exchange(nullptr, std::memory_order_acq_rel);
    try {
        delete slot;
    } catch (...) {
    }
}

// The converters used for one call when a thread's own cannot be made. Neither holds state between
// calls, so one object of each serves every thread.
TTextConv& FallbackIsoConv() noexcept {
    static CIsoSysDefConv conv;
    return conv;
}
TTextConv& FallbackByteConv() noexcept {
    static TTextConv conv;
    return conv;
}

CThreadTextConvs* GetRecord() {
    CTlsSlot& slot = TTextConv::GetThreadConvSlot();
    auto* rec = static_cast<CThreadTextConvs*>(pthread_getspecific(slot.Key()));
    if (rec) return rec;
    rec = new CThreadTextConvs;
    try {
        slot.SetValue(rec);
    } catch (...) {
        delete rec;
        throw;
    }
    return rec;
}

TTextConv* SysConvOf(CThreadTextConvs* rec) {
    if (!rec->SysConv.IsEmpty()) return rec->SysConv.Get();
    if (TTextConv::IsSysEncUtf8() && !rec->Utf8Conv.IsEmpty()) {
        rec->SysConv = rec->Utf8Conv;
        return rec->SysConv.Get();
    }
    rec->SysConv = TTextConv::NewSysDefConv();
    return rec->SysConv.Get();
}

TTextConv* Utf8ConvOf(CThreadTextConvs* rec) {
    if (!rec->Utf8Conv.IsEmpty()) return rec->Utf8Conv.Get();
    if (TTextConv::IsSysEncUtf8() && !rec->SysConv.IsEmpty()) {
        rec->Utf8Conv = rec->SysConv;
        return rec->Utf8Conv.Get();
    }
    rec->Utf8Conv = TTextConv::NewUtf8Conv();
    return rec->Utf8Conv.Get();
}

// ---- the all-ASCII short cut ----

inline bool AllAscii(const stringEx& s) noexcept {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.CStr());
    unsigned char acc = 0;
    for (uint64_t i = 0, n = s.Length(); i < n; ++i)
        acc |= p[i];
    return acc < 0x80;
}

inline bool AllAscii(const wstringEx& s) noexcept {
    const wchar_t* p = s.CStr();
    uint32 acc = 0;
    for (uint64_t i = 0, n = s.Length(); i < n; ++i)
        acc |= static_cast<uint32>(p[i]);
    return acc < 0x80;
}

// Whether the converter maps every ASCII text to itself in both directions. Besides all 128 units
// the probe holds the sequences with which stateful encodings switch character sets (ISO-2022
// escapes and shifts, HZ, UTF-7): an encoding that reads any of them as a switch is not transparent.
bool ProbeAsciiTransparent(TTextConv& conv) noexcept {
    try {
        static const char kSwitches[] = "\x1b$B\x1b(B \x1b$)C\x0e!!\x0f ~{!!~} +AGE- a+b~c";
        char bytes[128 + sizeof kSwitches - 1];
        wchar_t units[sizeof bytes];
        for (int i = 0; i < 128; ++i)
            bytes[i] = static_cast<char>(i);
        std::memcpy(bytes + 128, kSwitches, sizeof kSwitches - 1);
        for (uint64_t i = 0; i < sizeof bytes; ++i)
            units[i] = static_cast<unsigned char>(bytes[i]);
        const stringEx b = stringEx::WrapMemory(bytes, sizeof bytes);
        const wstringEx w = wstringEx::WrapMemory(units, sizeof bytes);
        const stringEx mb = conv.WCtoMB(w);
        if (mb.Length() != b.Length() || std::memcmp(mb.CStr(), bytes, sizeof bytes) != 0) return false;
        const wstringEx wc = conv.MBtoWC(b);
        return wc.Length() == w.Length() && std::wmemcmp(wc.CStr(), units, sizeof bytes) == 0;
    } catch (...) {
        return false;
    }
}

// The thread's system converter and whether all-ASCII text may bypass it.
struct SysConvRef {
    TTextConv* conv;
    bool asciiBypass;
};

SysConvRef ThreadSys() {
    CThreadTextConvs* rec = GetRecord();
    TTextConv* conv = SysConvOf(rec);
    if (rec->SysAscii < 0) rec->SysAscii = ProbeAsciiTransparent(*conv) ? 1 : 0;
    return {conv, rec->SysAscii == 1};
}

// Runs body; any exception (but a thread's cancellation) gives fallback() instead. What the fallback
// itself raises goes to the unexpected-exception path.
template <class Body, class Fallback> decltype(auto) Guarded(Body&& body, Fallback&& fallback) noexcept {
    return ThrowOnly<>([&]() -> decltype(body()) {
        try {
            return body();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            return fallback();
        }
    });
}

// ---- the two-step conversions between the system encoding and UTF-8 ----

using ConvOfRecord = TTextConv* (*)(CThreadTextConvs*);

// Both directions take the same steps: bytes to wide characters with one thread converter, back to
// bytes with the other; when the system encoding is UTF-8 the text is already in the target encoding.
void ConvertThroughWide(stringEx& out, const stringEx& src, wstringEx& scratch, ConvOfRecord from,
                        ConvOfRecord to) noexcept {
    // A shared copy: out may be the input itself, and the fallback needs the input intact.
    const stringEx in(src);
    Guarded(
        [&] {
            if (TTextConv::IsSysEncUtf8()) {
                out = in;
                return;
            }
            CThreadTextConvs* rec = GetRecord();
            TTextConv* first = from(rec);
            TTextConv* second = to(rec);
            first->MBtoWC(scratch, in);
            second->WCtoMB(out, scratch);
        },
        [&] { out = in; });
}

void ConvertThroughWide(stringEx& out, const stringEx& in, ConvOfRecord from, ConvOfRecord to) noexcept {
    Guarded(
        [&] {
            if (TTextConv::IsSysEncUtf8()) {
                out = in;
                return;
            }
            wstringEx scratch;
            ConvertThroughWide(out, in, scratch, from, to);
        },
        [&] { out = in; });
}

} // namespace

void detail::textconv::ReplaceThreadSysConv(const CTextConvHandle& conv) {
    CThreadTextConvs* rec = GetRecord();
    rec->SysConv = conv;
    rec->SysAscii = -1;
}

// ---- per-thread converters ----

CTlsSlot& TTextConv::GetThreadConvSlot() {
    if (CTlsSlot* s = g_convSlot.load(std::memory_order_acquire)) return *s;
    static const bool registered = (std::atexit(DestroyConvSlot), true);
    (void)registered;
    CFastLockGuard guard(GetSingletonLock());
    CTlsSlot* s = g_convSlot.load(std::memory_order_relaxed);
    if (!s) {
        s = new CTlsSlot;
        g_convSlot.store(s, std::memory_order_release);
    }
    return *s;
}

TTextConv* TTextConv::GetThreadSysConv() noexcept {
    try {
        return SysConvOf(GetRecord());
    } catch (...) {
        return &FallbackIsoConv();
    }
}

TTextConv* TTextConv::GetThreadUtf8Conv() noexcept {
    try {
        return Utf8ConvOf(GetRecord());
    } catch (...) {
        return &FallbackByteConv();
    }
}

void TTextConv::ReleaseThreadConvs() noexcept {
    CThreadTextConvs* rec;
    try {
        CTlsSlot& slot = GetThreadConvSlot();
        rec = static_cast<CThreadTextConvs*>(pthread_getspecific(slot.Key()));
        if (!rec) return;
        slot.SetValue(nullptr);
    } catch (...) {
        return;
    }
    try {
        rec->SysConv.Release();
    } catch (...) {
    }
    try {
        rec->Utf8Conv.Release();
    } catch (...) {
    }
    delete rec;
}

// ---- one-step conversions ----

wstringEx TTextConv::SysToWide(const stringEx& in) noexcept {
    wstringEx out;
    SysToWide(out, in);
    return out;
}

void TTextConv::SysToWide(wstringEx& out, const stringEx& in) noexcept {
    Guarded(
        [&] {
            const SysConvRef sys = ThreadSys();
            if (sys.asciiBypass && AllAscii(in))
                WidenBytes(out, in);
            else
                sys.conv->MBtoWC(out, in);
        },
        [&] { WidenBytes(out, in); });
}

stringEx TTextConv::WideToSys(const wstringEx& in) noexcept {
    stringEx out;
    WideToSys(out, in);
    return out;
}

void TTextConv::WideToSys(stringEx& out, const wstringEx& in) noexcept {
    Guarded(
        [&] {
            const SysConvRef sys = ThreadSys();
            if (sys.asciiBypass && AllAscii(in))
                NarrowUnits(out, in);
            else
                sys.conv->WCtoMB(out, in);
        },
        [&] { NarrowUnits(out, in); });
}

wstringEx TTextConv::Utf8ToWide(const stringEx& in) noexcept {
    wstringEx out;
    Utf8ToWide(out, in);
    return out;
}

void TTextConv::Utf8ToWide(wstringEx& out, const stringEx& in) noexcept {
    Guarded([&] { Utf8ConvOf(GetRecord())->MBtoWC(out, in); }, [&] { WidenBytes(out, in); });
}

stringEx TTextConv::WideToUtf8(const wstringEx& in) noexcept {
    stringEx out;
    WideToUtf8(out, in);
    return out;
}

void TTextConv::WideToUtf8(stringEx& out, const wstringEx& in) noexcept {
    Guarded([&] { Utf8ConvOf(GetRecord())->WCtoMB(out, in); }, [&] { NarrowUnits(out, in); });
}

stringEx TTextConv::ToSys(const stringEx& in) noexcept {
    return Guarded(
        [&]() -> stringEx {
            stringEx copy(in);
            GetThreadSysConv();
            return copy;
        },
        [&]() -> stringEx { return in; });
}

void TTextConv::ToSys(stringEx& out, const stringEx& in) noexcept {
    Guarded(
        [&] {
            GetThreadSysConv();
            out = in;
        },
        [&] { out = in; });
}

stringEx TTextConv::ToSys(const wstringEx& in) noexcept {
    return WideToSys(in);
}

void TTextConv::ToSys(stringEx& out, const wstringEx& in) noexcept {
    WideToSys(out, in);
}

// ---- two-step conversions ----

stringEx TTextConv::Utf8ToSys(const stringEx& in) noexcept {
    stringEx out;
    Utf8ToSys(out, in);
    return out;
}

void TTextConv::Utf8ToSys(stringEx& out, const stringEx& in) noexcept {
    ConvertThroughWide(out, in, Utf8ConvOf, SysConvOf);
}

void TTextConv::Utf8ToSys(stringEx& out, const stringEx& src, wstringEx& scratch) noexcept {
    ConvertThroughWide(out, src, scratch, Utf8ConvOf, SysConvOf);
}

stringEx TTextConv::SysToUtf8(const stringEx& in) noexcept {
    stringEx out;
    SysToUtf8(out, in);
    return out;
}

void TTextConv::SysToUtf8(stringEx& out, const stringEx& in) noexcept {
    ConvertThroughWide(out, in, SysConvOf, Utf8ConvOf);
}

void TTextConv::SysToUtf8(stringEx& out, const stringEx& src, wstringEx& scratch) noexcept {
    ConvertThroughWide(out, src, scratch, SysConvOf, Utf8ConvOf);
}

bool SysConvKeepsAscii() noexcept {
    try {
        return ThreadSys().asciiBypass;
    } catch (...) {
        return false; // no converter to ask: every text goes through the converter's own path
    }
}

} // namespace Zorv
