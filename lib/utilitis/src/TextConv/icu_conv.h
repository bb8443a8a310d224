// CTextLibIcu: the converter over the conversion functions of ICU's common library (libicuuc),
// opened at run time by the first ICU converter and kept open while any exists. Five entry points
// are used: ucnv_open, ucnv_toUChars, ucnv_fromUChars, ucnv_close and u_errorName, looked up under
// their names with a version suffix. ICU works in UTF-16: decoding joins surrogate pairs into one
// wide unit, encoding splits units above U+FFFF into pairs.
#pragma once

#include <atomic>

#include "TextConv/lib_refs.h"
#include "TextConv/text_conv.h"
#include "sync/fast_lock.h"

namespace Zorv {

class CDllLoader;

// The opened library and its entry points (valid exactly while Loader is set).
struct CIcuLib {
    using OpenFunc = void* (*)(const char* name, int32* err);
    using ToUCharsFunc = int32 (*)(void* cnv, char16_t* dest, int32 cap, const char* src, int32 srcLen,
                                   int32* err);
    using FromUCharsFunc = int32 (*)(void* cnv, char* dest, int32 cap, const char16_t* src, int32 srcLen,
                                     int32* err);
    using CloseFunc = void (*)(void* cnv);
    using ErrorNameFunc = const char* (*)(int32 err);

    CDllLoader* Loader = nullptr;
    OpenFunc OpenFn = nullptr;
    ToUCharsFunc ToUCharsFn = nullptr;
    FromUCharsFunc FromUCharsFn = nullptr;
    CloseFunc CloseFn = nullptr;
    ErrorNameFunc ErrorNameFn = nullptr;
};

// The library record with its count (changed only under the ICU lock); the static holds one
// reference and every live converter one more.
using CIcuLibHandle = detail::textconv::LibRecordHandle<CIcuLib>;

// The ICU lock with its atomic count; the static holds one reference, every live converter one more.
using CIcuLockHandle = detail::textconv::LibLockHandle;

class CTextLibIcu : public TTextConv {
public:
    // Opens the name, else "windows-" and the name's code page. Raises libicuExp code 3, or the
    // tconvExp of EncToCP for a name that neither ICU nor the encoding table knows.
    explicit CTextLibIcu(const stringEx& encName);
    // Opens "windows-" and the code page, else the table's name for it. Raises libicuExp code 3.
    explicit CTextLibIcu(int32 codePage);
    ~CTextLibIcu() noexcept(false) override;

    TTextConv* NewByCodePage(int32 codePage) override;
    TTextConv* NewByEncName(const stringEx& encName) override;
    TTextConv* Clone() const override;
    wstringEx MBtoWC(const stringEx& in) override;
    void MBtoWC(wstringEx& out, const stringEx& in) override;
    stringEx WCtoMB(const wstringEx& in) override;
    void WCtoMB(stringEx& out, const wstringEx& in) override;

    // The name under which ICU opened the converter.
    const stringEx& GetEncName() const noexcept { return EncName; }

    // Whether the library is open or can be opened (its entry points are not looked at).
    static bool IsLibAvailable();
    // File name ("icuuc" when empty) and version ("38" at start) used at the next load.
    static void SetLibName(const stringEx& libName);
    static void SetLibVersion(const stringEx& version);

    static void __AddRef();
    static void __Release();
    static stringEx& __GetLibName();
    static stringEx& __GetLibVersion();
    static CIcuLibHandle& __GetLib();
    static CIcuLockHandle& __GetLibLock();

private:
    [[noreturn]] void FailOpen(const stringEx& shownName, int32 codePage, bool byCodePage, int32 err);

    void* Converter = nullptr;
    stringEx EncName;
    FAST_PCLOCK ConvLock;
};

} // namespace Zorv
