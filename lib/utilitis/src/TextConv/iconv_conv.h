// CTextLibIConv: the converter over an iconv implementation loaded at run time (GNU libiconv's entry
// points when a library offers them, else the C library's iconv_open, iconv and iconv_close, reached
// through the running program). Each converter holds two descriptors, from its encoding to UCS-4LE
// (the layout of wide units) and back. The library is loaded by the first converter, shared by all
// of them and kept until the process ends. Units that cannot be converted become '?'.
#pragma once

#include <atomic>
#include <cstddef>

#include "TextConv/lib_refs.h"
#include "TextConv/text_conv.h"
#include "sync/fast_lock.h"

namespace Zorv {

class CDllLoader;

// The loaded library and its three entry points (meaningful only while Loader is set).
struct CIConvLib {
    using OpenFunc = void* (*)(const char* toCode, const char* fromCode);
    using ConvFunc = std::size_t (*)(void* cd, char** in, std::size_t* inLeft, char** out,
                                     std::size_t* outLeft);
    using CloseFunc = int (*)(void* cd);

    CDllLoader* Loader = nullptr;
    OpenFunc OpenFn = nullptr;
    ConvFunc ConvFn = nullptr;
    CloseFunc CloseFn = nullptr;
};

// The library record with its count (changed only under the library lock); the static holds one
// reference and every live converter one more.
using CIConvLibHandle = detail::textconv::LibRecordHandle<CIConvLib>;

// The library lock with its atomic count; the static holds one reference and every live converter
// one more.
using CIConvLockHandle = detail::textconv::LibLockHandle;

class CTextLibIConv : public TTextConv {
public:
    // Opens both descriptors for the name; a name the implementation rejects is retried under "CP"
    // and its code page. Raises libiconvExp code 3, or the tconvExp of EncToCP when the retry needs
    // a code page that the name does not have.
    explicit CTextLibIConv(const stringEx& encName);
    // Opens both descriptors for "CP" and the code page, retried under the table's name for it.
    explicit CTextLibIConv(int32 codePage);
    // Closes the descriptors; a failure raises libiconvExp code 5 when no other exception is in flight.
    ~CTextLibIConv() noexcept(false) override;

    TTextConv* NewByCodePage(int32 codePage) override;
    TTextConv* NewByEncName(const stringEx& encName) override;
    TTextConv* Clone() const override;
    wstringEx MBtoWC(const stringEx& in) override;
    void MBtoWC(wstringEx& out, const stringEx& in) override;
    stringEx WCtoMB(const wstringEx& in) override;
    void WCtoMB(stringEx& out, const wstringEx& in) override;

    // The name under which the descriptors were opened.
    const stringEx& GetEncName() const noexcept { return EncName; }

    // The library file tried before the default ones at the next load; a loaded library stays.
    static void SetLibName(const stringEx& libName);
    // Whether the library is loaded or can be loaded.
    static bool IsLibAvailable() noexcept;

    // Take and drop one converter's references on the library and its lock; the first loads it.
    static void __AddRef();
    static void __Release();
    // Opens the configured library, else iconv.so (libiconv.so), else the running program.
    static CDllLoader* __LoadLib(const stringEx& libName);
    static stringEx& __GetLibName();
    static CIConvLibHandle& __GetLib();
    static CIConvLockHandle& __GetLibLock();

private:
    // Opens ToWideCd and FromWideCd (EncName set by the caller); the code page form differs in its
    // retry and its messages.
    void OpenByName(const stringEx& callerName);
    void OpenByCodePage(int32 codePage);
    // One conversion loop over a descriptor (byte or wide input and output).
    template <class Out, class In> void Convert(void* cd, Out& out, const In& in);

    void* ToWideCd = nullptr;
    void* FromWideCd = nullptr;
    stringEx EncName;
    FAST_PCLOCK ConvLock;
};

} // namespace Zorv
