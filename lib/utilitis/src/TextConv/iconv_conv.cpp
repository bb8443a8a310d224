// The iconv converter: loading the library once, opening descriptors with their retries, and the
// conversion loop that turns every unit the implementation refuses into '?'.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include "TextConv/iconv_conv.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "TextConv/lib_refs.h"
#include "TextConv/text_names.h"
#include "TextConv/text_out.h"
#include "dll/dll_loader.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"

namespace Zorv {

using detail::textconv::DirectAppender;
using detail::textconv::Terminated;
using detail::textconv::UnsignedText;

namespace {

// The wide units' byte layout.
constexpr const char kWideCode[] = "UCS-4LE";
// iconv_open reports failure by returning -1 cast to a pointer, so the bad descriptor has all bits
// set and is not null. A null test would miss it.
const void* const kBadCd = reinterpret_cast<void*>(~std::uintptr_t(0));

// The cast keeps the digits unsigned: 1252 gives "CP1252", and a negative code page gives a large
// number instead of a minus sign.
stringEx CpName(int32 codePage) {
    stringEx name("CP");
    name.AppendUInt(static_cast<uint32>(codePage));
    return name;
}

} // namespace

// ---- module state ----

stringEx& CTextLibIConv::__GetLibName() {
    // Built at the first call and handed out by reference. SetLibName, IsLibAvailable and __AddRef
    // hold the library lock while they use it, and a new caller must do the same.
    static stringEx name;
    return name;
}

CIConvLibHandle& CTextLibIConv::__GetLib() {
    // constinit rules out a run-time initializer, so the handle can be used while other static
    // objects are still being built.
    static constinit CIConvLibHandle handle;
    return handle;
}

CIConvLockHandle& CTextLibIConv::__GetLibLock() {
    static constinit CIConvLockHandle handle;
    // Callers dereference Lock straight from the returned handle, so the lock has to exist by the
    // time this returns.
    return detail::textconv::SharedLibLock<CTextLibIConv>(handle);
}

// The caller owns the returned loader. Failures of the first two attempts are swallowed; the
// exception of the last one is what the caller sees.
CDllLoader* CTextLibIConv::__LoadLib(const stringEx& libName) {
    if (!libName.IsEmpty()) {
        try {
            return new CDllLoader(libName, stringEx(), stringEx());
        } catch (...) {
        }
    }
    try {
        return new CDllLoader(stringEx("iconv"), stringEx(), stringEx("so"));
    } catch (...) {
    }
    // The running program: its global symbols include the C library's iconv.
    return new CDllLoader(stringEx(), stringEx(), stringEx("so"));
}

void CTextLibIConv::__AddRef() {
    ThrowOnly<libiconvExp, std::bad_alloc>([] {
        CIConvLockHandle& lockHandle = __GetLibLock();
        CFastLockGuard guard(*lockHandle.Lock);
        CIConvLibHandle& h = __GetLib();
        CIConvLib* lib = detail::textconv::SharedLibRecord<CTextLibIConv>(h);
        // A null Loader means that no load has succeeded yet. A failed load leaves it null again,
        // so the next converter makes a new attempt.
        if (!lib->Loader) {
            try {
                // Stored before the lookups, so that the outer handler can find and delete the
                // loader when an entry point is missing.
                lib->Loader = __LoadLib(__GetLibName());
                try {
                    lib->OpenFn =
                        reinterpret_cast<CIConvLib::OpenFunc>(lib->Loader->GetProc("libiconv_open"));
                    lib->ConvFn = reinterpret_cast<CIConvLib::ConvFunc>(lib->Loader->GetProc("libiconv"));
                    lib->CloseFn =
                        reinterpret_cast<CIConvLib::CloseFunc>(lib->Loader->GetProc("libiconv_close"));
                } catch (const dlllExp& e) {
                    // Only lookup code 3 leads on to the plain names. All three pointers are then
                    // fetched again, so a library with just some of the libiconv names cannot
                    // leave a mixed set.
                    if (e.GetCode() != 3) throw;
                    lib->OpenFn = reinterpret_cast<CIConvLib::OpenFunc>(lib->Loader->GetProc("iconv_open"));
                    lib->ConvFn = reinterpret_cast<CIConvLib::ConvFunc>(lib->Loader->GetProc("iconv"));
                    lib->CloseFn =
                        reinterpret_cast<CIConvLib::CloseFunc>(lib->Loader->GetProc("iconv_close"));
                }
            } catch (...) {
                // The record is cleared before the delete, so it does not point at a loader that
                // is being destroyed.
                CDllLoader* loader = lib->Loader;
                lib->Loader = nullptr;
                try {
                    delete loader;
                } catch (...) {
                }
                try {
                    // Rethrows the load or lookup error, not one from the delete above, which has
                    // already been handled. The inner handlers then pick the message by type, and
                    // anything but a dlllExp, std::bad_alloc included, becomes the unknown error.
                    throw;
                } catch (const dlllExp& e) {
                    ErrMsg("CTextLibIConv::__AddRef",
                           e.GetCode() == 1 ? "failed load dynamic library" : "failed locate iconv api")
                        .Context(e)
                        .Throw<libiconvExp>(3);
                } catch (...) {
                    throw libiconvExp(stringEx("CTextLibIConv::__AddRef - unknwon error"), 3);
                }
            }
        }
        // Reached only with a loaded library. A failed load therefore takes no references for the
        // converter, and its constructor must not release any.
        detail::textconv::TakeLibRefs(lockHandle, h);
    });
}

// Balances one successful __AddRef. Call it after the last use of the entry points, as the
// destructor does.
void CTextLibIConv::__Release() {
    detail::textconv::ReleaseLibRefs<CTextLibIConv>();
}

void CTextLibIConv::SetLibName(const stringEx& libName) {
    // __AddRef reads the name under this same lock while loading, so a change cannot fall in the
    // middle of a load.
    CFastLockGuard guard(*__GetLibLock().Lock);
    __GetLibName() = libName;
}

bool CTextLibIConv::IsLibAvailable() noexcept {
    return ThrowOnly<>([]() -> bool {
        CFastLockGuard guard(*__GetLibLock().Lock);
        const CIConvLibHandle& h = __GetLib();
        // Lib is null until a record has been made, and Loader is null when there is a record but
        // no load has succeeded, so both are tested.
        if (h.Lib && h.Lib->Loader) return true;
        CDllLoader* loader;
        try {
            // A trial load: the loader is deleted again and nothing is stored in the record. The
            // entry points are not looked up here.
            loader = __LoadLib(__GetLibName());
        } catch (...) {
            return false;
        }
        try {
            delete loader;
        } catch (...) {
        }
        return true;
    });
}

// ---- construction ----

CTextLibIConv::CTextLibIConv(const stringEx& encName) {
    ThrowOnly<tconvExp, std::bad_alloc>([&] {
        // Outside the inner try on purpose: when this throws, no reference was taken and none may
        // be released.
        __AddRef();
        try {
            EncName = encName;
            OpenByName(encName);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // references must be given back here.
            __Release();
            throw;
        }
    });
}

CTextLibIConv::CTextLibIConv(int32 codePage) {
    ThrowOnly<tconvExp, std::bad_alloc>([&] {
        __AddRef();
        try {
            // Set before the call, because OpenByCodePage reads EncName for its first attempt.
            EncName = CpName(codePage);
            OpenByCodePage(codePage);
        } catch (...) {
            __Release();
            throw;
        }
    });
}

void CTextLibIConv::OpenByName(const stringEx& callerName) {
    const CIConvLib& lib = *__GetLib().Lib;
    // The target encoding is the first argument and the source the second, so this descriptor goes
    // from the named encoding to wide units.
    ToWideCd = lib.OpenFn(kWideCode, Terminated(EncName).CStr());
    if (ToWideCd == kBadCd) {
        // EncName is overwritten with the retry name, so a name with code page 1252 becomes
        // "CP1252". The reverse descriptor, GetEncName and Clone then use the name that was tried
        // last.
        EncName = CpName(EncToCP(callerName));
        ToWideCd = lib.OpenFn(kWideCode, Terminated(EncName).CStr());
        if (ToWideCd == kBadCd) {
            stringEx shown(callerName);
            shown.Append(" (").Append(EncName).Append(")");
            ErrMsg("CTextLibIConv::CTextLibIConv - failed init encoding convertion")
                .Add("encoding name", shown)
                .Throw<libiconvExp>(3);
        }
    }
    // No retry here: the name has already been accepted in the other direction, and both
    // descriptors must stand for the same encoding.
    FromWideCd = lib.OpenFn(Terminated(EncName).CStr(), kWideCode);
    if (FromWideCd == kBadCd) {
        // The constructor's handler only releases the library, so the first descriptor has to be
        // closed before the error is raised.
        lib.CloseFn(ToWideCd);
        ErrMsg("CTextLibIConv::CTextLibIConv - failed init encoding convertion")
            .Add("encoding name", EncName)
            .Throw<libiconvExp>(3);
    }
}

void CTextLibIConv::OpenByCodePage(int32 codePage) {
    const CIConvLib& lib = *__GetLib().Lib;
    // EncName is captured by reference, so the message shows the name tried last. The code after
    // the first use relies on this not returning.
    auto fail = [&] {
        ErrMsg("CTextLibIConv::CTextLibIConv - failed init encoding convertion")
            .Add("code page", UnsignedText(codePage))
            .Add("encoding name", EncName)
            .Throw<libiconvExp>(3);
    };
    ToWideCd = lib.OpenFn(kWideCode, Terminated(EncName).CStr());
    if (ToWideCd == kBadCd) {
        EncName = detail::textconv::RetryNameOfCodePage(codePage);
        ToWideCd = lib.OpenFn(kWideCode, Terminated(EncName).CStr());
        if (ToWideCd == kBadCd) fail();
    }
    FromWideCd = lib.OpenFn(Terminated(EncName).CStr(), kWideCode);
    if (FromWideCd == kBadCd) {
        lib.CloseFn(ToWideCd);
        fail();
    }
}

CTextLibIConv::~CTextLibIConv() noexcept(false) {
    ThrowOnly<libiconvExp>([&] {
        const CIConvLib& lib = *__GetLib().Lib;
        // Both results are collected before either is judged, so a failure on the first descriptor
        // does not leave the second open. The library is released after both calls, since they go
        // through its entry points.
        const int r1 = lib.CloseFn(FromWideCd);
        const int r2 = lib.CloseFn(ToWideCd);
        __Release();
        // Throwing while another exception unwinds the stack would end the program, so the failure
        // is dropped in that case.
        if ((r1 == -1 || r2 == -1) && !std::uncaught_exceptions())
            throw libiconvExp(
                stringEx("CTextLibIConv::~CTextLibIConv - failed release lib iconv's convertion "
                         "descriptor"),
                5);
    });
}

TTextConv* CTextLibIConv::NewByCodePage(int32 codePage) {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIConv(codePage); });
}

TTextConv* CTextLibIConv::NewByEncName(const stringEx& encName) {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIConv(encName); });
}

// Opens fresh descriptors under the name that worked, even for a converter made from a code page.
// The copy shares no shift state or lock with this object.
TTextConv* CTextLibIConv::Clone() const {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIConv(EncName); });
}

// ---- conversion ----

template <class Out, class In> void CTextLibIConv::Convert(void* cd, Out& out, const In& in) {
    using OutUnit = typename Out::value_type;
    // One byte for narrow input and four for wide input. It is also the step by which a refused
    // unit is skipped.
    constexpr std::size_t kInUnit = sizeof(typename In::value_type);
    constexpr std::size_t kScratch = sizeof(OutUnit) == 4 ? 1024 : 512;

    // A descriptor carries shift state between calls, so a whole conversion must run without
    // another one on the same converter in between.
    CFastLockGuard guard(ConvLock);
    if (in.IsEmpty()) {
        out.Clear();
        return;
    }
    const CIConvLib& lib = *__GetLib().Lib;
    DirectAppender<Out> app(out, in.Length());
    // Aligned because the buffer is read back as output units, which are four bytes wide for wide
    // text.
    alignas(4) char scratch[kScratch];
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in.CStr()));
    std::size_t inLeft = in.Length() * kInUnit;
    char* outPtr = scratch;
    std::size_t outLeft = kScratch;
    // Back to the initial shift state; what this writes is not part of the text.
    lib.ConvFn(cd, nullptr, nullptr, &outPtr, &outLeft);
    while (inLeft) {
        // Rewinding the buffer at the top also discards whatever the reset call wrote.
        outPtr = scratch;
        outLeft = kScratch;
        // iconv moves inPtr and inLeft past what it converted. With UTF-8 bytes 61 62 FF 63 the
        // first call yields two units and -1, the second yields nothing and FF becomes '?', and
        // the third converts 63, giving "ab?c".
        const std::size_t r = lib.ConvFn(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const std::size_t produced = (kScratch - outLeft) / sizeof(OutUnit);
        if (r == static_cast<std::size_t>(-1) && produced == 0) {
            // The next unit cannot be converted (invalid, unmappable, or cut off at the end).
            app.Put(OutUnit('?'));
            // Nothing would be left after this unit. Stopping also keeps the unsigned inLeft from
            // wrapping below zero when less than a whole unit remains.
            if (inLeft <= kInUnit) break;
            inPtr += kInUnit;
            inLeft -= kInUnit;
        } else {
            // Also taken when iconv returns -1 after producing output, as with a full buffer: the
            // output is kept and the next round resumes at the same input.
            app.Put(reinterpret_cast<const OutUnit*>(scratch), produced);
        }
    }
    // Return to the initial shift state at the end, so that a stateful encoding's text is complete
    // (and two converted texts can be joined).
    outPtr = scratch;
    outLeft = kScratch;
    // Text in ISO-2022-JP that ends in kanji gets the three bytes ESC ( B here. Stateless
    // encodings write nothing, and zero units are appended.
    if (lib.ConvFn(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        app.Put(reinterpret_cast<const OutUnit*>(scratch), (kScratch - outLeft) / sizeof(OutUnit));
    app.Finish();
}

wstringEx CTextLibIConv::MBtoWC(const stringEx& in) {
    wstringEx out;
    MBtoWC(out, in);
    return out;
}

void CTextLibIConv::MBtoWC(wstringEx& out, const stringEx& in) {
    ThrowOnly<libiconvExp, std::bad_alloc>([&] {
        Convert(ToWideCd, out, in);
        // The implementation may decode a byte form beyond the Unicode range (UTF-8 up to 31
        // bits): such a unit is no character and becomes '?', as it does in WCtoMB.
        for (uint64_t i = 0; i < out.Length(); ++i)
            if (static_cast<uint32>(out.CStr()[i]) > 0x10FFFF) *out.ElementAt(i) = L'?';
    });
}

stringEx CTextLibIConv::WCtoMB(const wstringEx& in) {
    stringEx out;
    WCtoMB(out, in);
    return out;
}

void CTextLibIConv::WCtoMB(stringEx& out, const wstringEx& in) {
    ThrowOnly<libiconvExp, std::bad_alloc>([&] {
        // A unit beyond the Unicode range is no character: it becomes '?' here, since the
        // implementation may give it a byte form of its own (UTF-8 up to 31 bits).
        const wchar_t* s = in.CStr();
        uint64_t i = 0;
        const uint64_t n = in.Length();
        // The cast makes a negative wchar_t a large value, so it counts as out of range too. The
        // scan stops at the first such unit, and clean text is converted without a copy.
        while (i < n && static_cast<uint32>(s[i]) <= 0x10FFFF)
            ++i;
        if (i == n) {
            Convert(FromWideCd, out, in);
            return;
        }
        // The caller's text stays untouched. Units before i have passed the scan, so replacing
        // starts there: 0x41, 0x110000, 0x42 becomes "A?B".
        wstringEx clean(s, n);
        for (; i < n; ++i)
            if (static_cast<uint32>(s[i]) > 0x10FFFF) *clean.ElementAt(i) = L'?';
        Convert(FromWideCd, out, clean);
    });
}

} // namespace Zorv
