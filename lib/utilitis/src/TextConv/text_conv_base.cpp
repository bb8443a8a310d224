// The byte converter (TTextConv itself), the locale converter CIsoSysDefConv, the byte fallbacks
// and the converter handle.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include <climits>
#include <cwchar>
#include <exception>

#include "TextConv/locale_conv.h"
#include "TextConv/text_conv.h"
#include "TextConv/text_out.h"

namespace Zorv {

using detail::textconv::DirectAppender;

FAST_PCLOCK& GetSingletonLock() {
    return GlobalLock();
}

// ---- byte fallbacks ----

void TTextConv::WidenBytes(wstringEx& out, const stringEx& in) {
    const uint64_t n = in.Length();
    if (!n) {
        out.Clear();
        return;
    }
    DirectAppender<wstringEx> app(out, n);
    wchar_t* d = app.Reserve(n);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.CStr());
    for (uint64_t i = 0; i < n; ++i)
        d[i] = static_cast<wchar_t>(s[i]);
    app.Advance(n);
    app.Finish();
}

void TTextConv::NarrowUnits(stringEx& out, const wstringEx& in) {
    const uint64_t n = in.Length();
    if (!n) {
        out.Clear();
        return;
    }
    DirectAppender<stringEx> app(out, n);
    char* d = app.Reserve(n);
    const wchar_t* s = in.CStr();
    for (uint64_t i = 0; i < n; ++i) {
        const uint32 c = static_cast<uint32>(s[i]);
        d[i] = c <= 0xFF ? static_cast<char>(c) : '?';
    }
    app.Advance(n);
    app.Finish();
}

// ---- the byte converter ----

TTextConv::~TTextConv() noexcept(false) {}

TTextConv* TTextConv::NewByCodePage(int32) {
    return new TTextConv;
}
TTextConv* TTextConv::NewByEncName(const stringEx&) {
    return new TTextConv;
}
TTextConv* TTextConv::Clone() const {
    return new TTextConv;
}

wstringEx TTextConv::MBtoWC(const stringEx& in) {
    wstringEx out;
    WidenBytes(out, in);
    return out;
}

void TTextConv::MBtoWC(wstringEx& out, const stringEx& in) {
    WidenBytes(out, in);
}

stringEx TTextConv::WCtoMB(const wstringEx& in) {
    stringEx out;
    NarrowUnits(out, in);
    return out;
}

void TTextConv::WCtoMB(stringEx& out, const wstringEx& in) {
    NarrowUnits(out, in);
}

// ---- the locale converter ----

TTextConv* CIsoSysDefConv::Clone() const {
    return new CIsoSysDefConv;
}

wstringEx CIsoSysDefConv::MBtoWC(const stringEx& in) {
    wstringEx out;
    out.ReserveExact(in.Length() + 1);
    MBtoWC(out, in);
    return out;
}

void CIsoSysDefConv::MBtoWC(wstringEx& out, const stringEx& in) {
    const uint64_t n = in.Length();
    if (!n) {
        out.Clear();
        return;
    }
    // Every character takes at least one byte, so n units are always enough.
    DirectAppender<wstringEx> app(out, n);
    wchar_t* d = app.Reserve(n);
    const char* p = in.CStr();
    std::mbstate_t st{};
    uint64_t i = 0, k = 0;
    while (i < n) {
        wchar_t wc;
        const std::size_t r = std::mbrtowc(&wc, p + i, n - i, &st);
        if (r == 0) {
            // An embedded NUL is text like any other character.
            d[k++] = 0;
            ++i;
        } else if (r == static_cast<std::size_t>(-1) || r == static_cast<std::size_t>(-2)) {
            // After an error the state is undefined, and after a cut-off sequence it holds bytes that
            // the next attempt reads again: start the next byte from the initial state.
            d[k++] = L'?';
            ++i;
            st = std::mbstate_t{};
        } else {
            // The C library may decode a byte form beyond the Unicode range (UTF-8 up to 31
            // bits): such a unit is no character.
            d[k++] = static_cast<uint32_t>(wc) > 0x10FFFF ? L'?' : wc;
            i += r;
        }
    }
    app.Advance(k);
    app.Finish();
}

stringEx CIsoSysDefConv::WCtoMB(const wstringEx& in) {
    stringEx out;
    out.ReserveExact(in.Length() + 1);
    WCtoMB(out, in);
    return out;
}

void CIsoSysDefConv::WCtoMB(stringEx& out, const wstringEx& in) {
    const uint64_t n = in.Length();
    if (!n) {
        out.Clear();
        return;
    }
    DirectAppender<stringEx> app(out, n);
    const wchar_t* s = in.CStr();
    std::mbstate_t st{};
    for (uint64_t i = 0; i < n; ++i) {
        char* d = app.Reserve(MB_LEN_MAX);
        // A unit beyond the Unicode range is no character of any codeset (the C library would still
        // give some of them a byte form).
        const bool valid = static_cast<uint32>(s[i]) <= 0x10FFFF;
        const std::size_t r = valid ? std::wcrtomb(d, s[i], &st) : static_cast<std::size_t>(-1);
        if (r == static_cast<std::size_t>(-1)) {
            *d = '?';
            app.Advance(1);
            st = std::mbstate_t{};
        } else {
            app.Advance(r);
        }
    }
    app.Finish();
}

// ---- the handle ----

CTextConvHandle::CTextConvHandle(TTextConv* conv) {
    if (!conv) return;
    try {
        RefCount = new std::atomic<int64_t>(1);
    } catch (...) {
        delete conv;
        throw;
    }
    Conv = conv;
}

CTextConvHandle::CTextConvHandle(const CTextConvHandle& o) noexcept : Conv(o.Conv), RefCount(o.RefCount) {
    if (RefCount) RefCount->fetch_add(1, std::memory_order_relaxed);
}

CTextConvHandle::CTextConvHandle(CTextConvHandle&& o) noexcept : Conv(o.Conv), RefCount(o.RefCount) {
    o.Conv = nullptr;
    o.RefCount = nullptr;
}

CTextConvHandle& CTextConvHandle::operator=(const CTextConvHandle& o) {
    if (o.Conv == Conv) return *this;
    if (o.RefCount) o.RefCount->fetch_add(1, std::memory_order_relaxed);
    CTextConvHandle old(std::move(*this));
    Conv = o.Conv;
    RefCount = o.RefCount;
    old.Release();
    return *this;
}

CTextConvHandle& CTextConvHandle::operator=(CTextConvHandle&& o) {
    if (o.Conv == Conv) {
        if (&o != this) o.Release();
        return *this;
    }
    CTextConvHandle old(std::move(*this));
    Conv = o.Conv;
    RefCount = o.RefCount;
    o.Conv = nullptr;
    o.RefCount = nullptr;
    old.Release();
    return *this;
}

CTextConvHandle::~CTextConvHandle() noexcept(false) {
    if (!RefCount) return;
    if (std::uncaught_exceptions()) {
        try {
            Release();
        } catch (...) {
        }
        return;
    }
    Release();
}

void CTextConvHandle::Release() {
    TTextConv* conv = Conv;
    std::atomic<int64_t>* count = RefCount;
    Conv = nullptr;
    RefCount = nullptr;
    if (!count) return;
    if (count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete count;
        delete conv;
    }
}

} // namespace Zorv
