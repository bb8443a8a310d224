// TTextConv: the converter family that moves text between 8-bit strings in one encoding and wide
// strings (one UTF-32 unit per element), and the static functions through which the rest of the
// library converts between the system encoding, UTF-8 and wide text.
//
// A TTextConv object is itself the byte converter: each byte becomes the unit of the same value,
// each unit in 0..0xFF becomes its byte and any other unit '?'. The locale converter
// (locale_conv.h), the iconv converter (iconv_conv.h) and the ICU converter (icu_conv.h) derive
// from it. Converters are held through CTextConvHandle; each thread keeps its own clones, so a
// converter object is used by one thread at a time.
#pragma once

#include <atomic>

#include "TextConv/charset_groups.h"
#include "TextConv/enc_table.h"
#include "error/zrExp.h"
#include "string/stringEx.h"

namespace Zorv {

class CTlsSlot;
class FAST_PCLOCK;
class CTextConvHandle;

// GlobalLock, the lock under which the module's lazily built objects are created.
FAST_PCLOCK& GetSingletonLock();

class TTextConv {
public:
    TTextConv() noexcept = default;
    // Converters that hold library resources may report a failed release (only when no other
    // exception is in flight).
    virtual ~TTextConv() noexcept(false);
    TTextConv(const TTextConv&) = delete;
    TTextConv& operator=(const TTextConv&) = delete;

    // ---- the converter interface (the caller owns what the factories return) ----
    // A new converter of this class for a code page or an encoding name; the byte converter
    // ignores the argument.
    virtual TTextConv* NewByCodePage(int32 codePage);
    virtual TTextConv* NewByEncName(const stringEx& encName);
    // A new converter of the same class for the same encoding.
    virtual TTextConv* Clone() const;
    // 8-bit text to wide text; the out forms replace out's content.
    virtual wstringEx MBtoWC(const stringEx& in);
    virtual void MBtoWC(wstringEx& out, const stringEx& in);
    // Wide text to 8-bit text.
    virtual stringEx WCtoMB(const wstringEx& in);
    virtual void WCtoMB(stringEx& out, const wstringEx& in);

    // ---- byte fallbacks ----
    // One unit per byte, zero-extended (0xE9 gives U+00E9).
    static void WidenBytes(wstringEx& out, const stringEx& in);
    // One byte per unit: units 0..0xFF give their byte, every other unit '?'.
    static void NarrowUnits(stringEx& out, const wstringEx& in);

    // ---- per-thread converters ----
    // The thread-local slot that holds each thread's converter record, created on first use.
    static CTlsSlot& GetThreadConvSlot();
    // The calling thread's converters, created on first use and valid until the same thread
    // calls ReleaseThreadConvs. Never null, never raise.
    static TTextConv* GetThreadSysConv() noexcept;
    static TTextConv* GetThreadUtf8Conv() noexcept;
    // Frees the calling thread's record and converters; a later conversion builds new ones.
    static void ReleaseThreadConvs() noexcept;

    // ---- conversion functions (never raise: a failing converter gives the byte fallback) ----
    static wstringEx SysToWide(const stringEx& in) noexcept;
    static void SysToWide(wstringEx& out, const stringEx& in) noexcept;
    static stringEx WideToSys(const wstringEx& in) noexcept;
    static void WideToSys(stringEx& out, const wstringEx& in) noexcept;
    static wstringEx Utf8ToWide(const stringEx& in) noexcept;
    static void Utf8ToWide(wstringEx& out, const stringEx& in) noexcept;
    static stringEx WideToUtf8(const wstringEx& in) noexcept;
    static void WideToUtf8(stringEx& out, const wstringEx& in) noexcept;
    // Through wide text; with a UTF-8 system encoding the input is given back unchanged. On a
    // failure the result is the input. The scratch forms keep the intermediate wide text.
    static stringEx Utf8ToSys(const stringEx& in) noexcept;
    static void Utf8ToSys(stringEx& out, const stringEx& in) noexcept;
    static void Utf8ToSys(stringEx& out, const stringEx& in, wstringEx& scratch) noexcept;
    static stringEx SysToUtf8(const stringEx& in) noexcept;
    static void SysToUtf8(stringEx& out, const stringEx& in) noexcept;
    static void SysToUtf8(stringEx& out, const stringEx& in, wstringEx& scratch) noexcept;
    // 8-bit text is in the system encoding already: given back unchanged (the thread's system
    // converter is made to exist). Wide text is converted as WideToSys does.
    static stringEx ToSys(const stringEx& in) noexcept;
    static void ToSys(stringEx& out, const stringEx& in) noexcept;
    static stringEx ToSys(const wstringEx& in) noexcept;
    static void ToSys(stringEx& out, const wstringEx& in) noexcept;

    // ---- system encoding and converter selection ----
    // The codeset of the environment's locale, read now ("ASCII" when it cannot be read).
    static stringEx QuerySysEncName() noexcept;
    // The system encoding name, read once per process.
    static stringEx GetSysEncName() noexcept;
    static bool IsSysEncUtf8() noexcept;
    // EncToCP of the system encoding name; 20127 for a name without a code page.
    static int32 GetSysCodePage() noexcept;
    // Fresh clones of the process-wide prototypes: iconv if it can be made, else ICU, else a
    // converter without an external library.
    static CTextConvHandle NewSysDefConv() noexcept;
    static CTextConvHandle NewUtf8Conv() noexcept;
    // A converter for a code page or a name (0 / empty: not given); a byte converter when
    // nothing can be made.
    static CTextConvHandle NewConvByCodePage(int32 codePage, const stringEx& encName) noexcept;

    // ---- encoding table and code pages ----
    static const TEncTable& GetEncTable();
    static void BuildEncTable(TEncTable& table);
    // Code page of a table name or of "CP" and a number; tconvExp code 1 for any other name.
    static int32 EncToCP(const stringEx& encName);
    // The first table name with that code page, else "CP" and the number (unsigned).
    static stringEx CPToEnc(int32 codePage);
    // The record of a table name or of a "CP" name; tconvExp code 2 when there is none.
    static const TEncInfo& GetEncInfo(stringEx encName);
    // The next entry of the table (true), or false with empty outputs after the last one.
    static bool NextEncoding(TEnumCursor& cursor, stringEx& name, TEncInfo& info);

    // ---- charset groups and locale language ----
    static const TCharsetGroupList& GetCharsetGroups();
    static void BuildCharsetGroups(TCharsetGroupList& groups);
    static bool NextCharsetGroup(TEnumCursor& cursor, TCharsetGroup& group);
    // Whether text may go from one encoding into the other; *group receives the name of the
    // first group that admits the pair (unchanged when none does).
    static bool IsCharsetCompatible(const stringEx& fromEnc, const stringEx& toEnc,
                                    stringEx* group = nullptr);
    static bool IsCharsetCompatible(int32 fromCodePage, int32 toCodePage, stringEx* group = nullptr);
    // The language part of the locale ("de_DE"), read from LANG, LC_CTYPE, LC_ALL; "en_US" when
    // none gives one. The Get form caches the first answer.
    static stringEx QueryLocaleLanguage() noexcept;
    static stringEx GetLocaleLanguage();
};

// Shared ownership of one converter: the last handle that lets go deletes it.
class CTextConvHandle {
public:
    CTextConvHandle() noexcept = default;
    // Takes ownership of a new converter (null gives an empty handle). When the count cannot be
    // allocated the converter is deleted and std::bad_alloc raised.
    explicit CTextConvHandle(TTextConv* conv);
    CTextConvHandle(const CTextConvHandle& o) noexcept;
    CTextConvHandle(CTextConvHandle&& o) noexcept;
    CTextConvHandle& operator=(const CTextConvHandle& o);
    CTextConvHandle& operator=(CTextConvHandle&& o);
    // A converter's failed release passes on only when no other exception is in flight.
    ~CTextConvHandle() noexcept(false);

    // Drops this handle's reference and empties it.
    void Release();
    TTextConv* Get() const noexcept { return Conv; }
    TTextConv* operator->() const noexcept { return Conv; }
    bool IsEmpty() const noexcept { return Conv == nullptr; }
    int64_t UseCount() const noexcept { return RefCount ? RefCount->load() : 0; }

private:
    TTextConv* Conv = nullptr;
    std::atomic<int64_t>* RefCount = nullptr;
};

// Whether the calling thread's system converter maps every all-ASCII text to itself in both
// directions, so that such text may be widened or narrowed unit by unit instead (probed once per
// thread, as the conversions above do).
bool SysConvKeepsAscii() noexcept;

} // namespace Zorv
