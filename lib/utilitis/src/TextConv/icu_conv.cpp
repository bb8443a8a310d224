// The ICU converter: opening ICU's common library once (under the configured name and version, else
// the library installed on the machine), opening converters by name or code page with their
// retries, and the two-call conversions between 8-bit text and wide text through UTF-16.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include "TextConv/icu_conv.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

// ICU's error codes that the conversions accept besides success and warnings: the buffer overflow
// of a size query, and invalid, truncated and illegal characters (which ICU substitutes).
constexpr int32 kBufferOverflow = 15;
// ICU's illegal argument code, used when a length is refused before ICU is called, so that the
// error message still has a code and a name.
constexpr int32 kIllegalArgument = 1;
// Zero is success and negative values are warnings. Overflow passes only for a size query, where a
// zero capacity makes it the normal answer; in the real conversion it would mean cut-off text.
bool Accepted(int32 err, bool sizeQuery) {
    return err <= 0 || (err >= 10 && err <= 12) || (sizeQuery && err == kBufferOverflow);
}

// The suffix of the configured naming: an underscore before every character of the version
// ("38" gives "_3_8").
std::string VersionSuffix(const stringEx& version) {
    std::string s;
    // An empty version gives an empty suffix, which stands for the plain entry point names.
    for (uint64_t i = 0; i < version.Length(); ++i) {
        s += '_';
        s += version[i];
    }
    return s;
}

// The leading decimal digits of a version ("72.1" gives "72").
std::string MajorOf(const char* p, uint64_t n) {
    std::string m;
    // Stops at the first other character, so text that does not begin with a digit gives an empty
    // string. The length bounds the scan, and no terminator is needed.
    for (uint64_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        m += p[i];
    return m;
}

// Looks up the five entry points under the first suffix that has all of them. When none does, the
// lookup failure under the first suffix is raised.
void Resolve(CDllLoader& loader, CIcuLib& fns, const std::vector<std::string>& suffixes) {
    // The list must hold at least one suffix, since otherwise there would be no stored exception
    // to rethrow at the end.
    std::exception_ptr first;
    for (const std::string& suffix : suffixes) {
        try {
            auto get = [&](const char* base) { return loader.GetProc((std::string(base) + suffix).c_str()); };
            // Collected in a local record first, so a suffix that has only some of the five names
            // leaves the caller's record unchanged.
            CIcuLib f;
            f.OpenFn = reinterpret_cast<CIcuLib::OpenFunc>(get("ucnv_open"));
            f.ToUCharsFn = reinterpret_cast<CIcuLib::ToUCharsFunc>(get("ucnv_toUChars"));
            f.FromUCharsFn = reinterpret_cast<CIcuLib::FromUCharsFunc>(get("ucnv_fromUChars"));
            f.CloseFn = reinterpret_cast<CIcuLib::CloseFunc>(get("ucnv_close"));
            f.ErrorNameFn = reinterpret_cast<CIcuLib::ErrorNameFunc>(get("u_errorName"));
            // Copied field by field because the record also holds Loader, which is the caller's to
            // set.
            fns.OpenFn = f.OpenFn;
            fns.ToUCharsFn = f.ToUCharsFn;
            fns.FromUCharsFn = f.FromUCharsFn;
            fns.CloseFn = f.CloseFn;
            fns.ErrorNameFn = f.ErrorNameFn;
            return;
        } catch (const dlllExp&) {
            // Only a dlllExp moves on to the next suffix; any other exception leaves at once.
            // Keeping the first one reports the preferred naming, not the last fallback.
            if (!first) first = std::current_exception();
        }
    }
    std::rethrow_exception(first);
}

// Accepts null, and lets nothing out, so it can be called inside a handler that rethrows its own
// exception afterwards.
void DeleteLoader(CDllLoader* loader) noexcept {
    try {
        delete loader;
    } catch (...) {
    }
}

// The library under the configured naming: the name setting (when set) with "so", else "icuuc" with
// the version setting and "so".
CDllLoader* OpenConfigured() {
    // Both settings are read by reference, so callers must hold the library lock, as __AddRef and
    // IsLibAvailable do. When both attempts fail, the exception of the second one leaves.
    const stringEx& name = CTextLibIcu::__GetLibName();
    if (!name.IsEmpty()) {
        try {
            return new CDllLoader(stringEx(name), EmptyString, stringEx("so"));
        } catch (...) {
        }
    }
    return new CDllLoader(stringEx("icuuc"), CTextLibIcu::__GetLibVersion(), stringEx("so"));
}

// The ICU common libraries installed on this machine, as (major version, path), newest first: the
// files libicuuc.so.<major> in the library directories, else whatever libicuuc.so leads to.
std::vector<std::pair<int, std::string>> InstalledLibraries() {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
        std::string all(env);
        size_t b = 0;
        // Splits at colons and skips empty parts. For "/a::/b" the starts are 0, 3 and 4: the part
        // at 3 is empty, the other two are stored, and b = 7 ends the loop.
        while (b <= all.size()) {
            size_t e = all.find(':', b);
            if (e == std::string::npos) e = all.size();
            if (e > b) dirs.push_back(all.substr(b, e - b));
            b = e + 1;
        }
    }
    // The fixed directories come after those of the environment, and the stable sort below keeps
    // that order among files of the same major version.
    for (const char* d : {"/usr/local/lib", "/usr/local/lib64", "/usr/lib/x86_64-linux-gnu",
                          "/lib/x86_64-linux-gnu", "/usr/lib64", "/lib64", "/usr/lib", "/lib"})
        dirs.emplace_back(d);
    static const char kPrefix[] = "libicuuc.so.";
    std::vector<std::pair<int, std::string>> found;
    for (const std::string& dir : dirs) {
        DIR* d = opendir(dir.c_str());
        // A directory that does not exist or cannot be read is passed over.
        if (!d) continue;
        while (const dirent* ent = readdir(d)) {
            const std::string n = ent->d_name;
            if (n.compare(0, sizeof kPrefix - 1, kPrefix) != 0) continue;
            const std::string major =
                MajorOf(n.c_str() + sizeof kPrefix - 1, n.size() - (sizeof kPrefix - 1));
            // The rest of the file name must be digits alone: "libicuuc.so.72" is kept, while
            // "libicuuc.so.72.1" gives major "72", two characters against four, and is skipped.
            // The limit of six digits keeps std::stoi within int.
            if (major.empty() || major.size() != n.size() - (sizeof kPrefix - 1) || major.size() > 6)
                continue;
            found.emplace_back(std::stoi(major), dir + "/" + n);
        }
        closedir(d);
    }
    // Highest major version first, so OpenInstalled settles on the newest library whose entry
    // points resolve.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return found;
}

// The installed library with its entry points under "_<major>" or their plain names; null when
// there is none that works.
CDllLoader* OpenInstalled(CIcuLib* fns) {
    // With a null fns this is true without any lookup, which is how IsLibAvailable asks whether a
    // library opens. A lookup failure is turned into false so that the search can go on.
    auto attempt = [&](CDllLoader* loader, const std::string& major) -> bool {
        try {
            if (fns) Resolve(*loader, *fns, {"_" + major, ""});
            return true;
        } catch (...) {
            return false;
        }
    };
    for (const auto& [major, path] : InstalledLibraries()) {
        CDllLoader* loader = nullptr;
        try {
            loader = new CDllLoader(stringEx(path.c_str()), EmptyString, EmptyString);
        } catch (...) {
            continue;
        }
        if (attempt(loader, std::to_string(major))) return loader;
        // The library opened but lacks the entry points, so it is dropped before the next
        // candidate is tried.
        DeleteLoader(loader);
    }
    CDllLoader* loader = nullptr;
    try {
        // Last resort: the unversioned name, found by the loader's own search. Its version is
        // unknown until it is loaded.
        loader = new CDllLoader(stringEx("libicuuc"), EmptyString, stringEx("so"));
    } catch (...) {
        return nullptr;
    }
    // Kept in a local because tail points into its characters.
    const stringEx path = loader->GetLoadedPath();
    const char* tail = std::strstr(path.CStr(), "libicuuc.so.");
    // 12 is the length of "libicuuc.so.". A loaded path ending in "libicuuc.so.72.1" leaves
    // "72.1", hence major "72" and the suffix "_72".
    const std::string major = tail ? MajorOf(tail + 12, std::strlen(tail + 12)) : std::string();
    if (!major.empty() && attempt(loader, major)) return loader;
    // Without a version in the path, the suffix "_" is tried and then the plain names.
    if (major.empty() && attempt(loader, "")) return loader;
    DeleteLoader(loader);
    return nullptr;
}

} // namespace

// ---- module state ----

stringEx& CTextLibIcu::__GetLibName() {
    static stringEx name;
    return name;
}

stringEx& CTextLibIcu::__GetLibVersion() {
    // The default until SetLibVersion is called. It feeds both the library name in OpenConfigured
    // and the entry point suffixes in __AddRef.
    static stringEx version = stringEx::WrapLiteral("38");
    return version;
}

CIcuLibHandle& CTextLibIcu::__GetLib() {
    // Needs no run-time initializer, so static objects built early can already use it.
    static constinit CIcuLibHandle handle;
    return handle;
}

CIcuLockHandle& CTextLibIcu::__GetLibLock() {
    static constinit CIcuLockHandle handle;
    return detail::textconv::SharedLibLock<CTextLibIcu>(handle);
}

void CTextLibIcu::__AddRef() {
    ThrowOnly<libicuExp, std::bad_alloc>([] {
        CIcuLockHandle& lockHandle = __GetLibLock();
        // Held over the load and the counting, so two first converters cannot both load the
        // library.
        CFastLockGuard guard(*lockHandle.Lock);
        CIcuLibHandle& h = __GetLib();
        CIcuLib* lib = detail::textconv::SharedLibRecord<CTextLibIcu>(h);
        if (!lib->Loader) {
            // The configured naming first; when its library or its entry points are missing, the
            // library installed on the machine. A failure reports the configured attempt.
            CDllLoader* loader = nullptr;
            // The loader stays in a local until its entry points are resolved, so a failure leaves
            // lib->Loader null and a later converter tries again.
            try {
                loader = OpenConfigured();
                const stringEx& version = __GetLibVersion();
                std::vector<std::string> suffixes{VersionSuffix(version)};
                const std::string major = MajorOf(version.CStr(), version.Length());
                // Version "38" gives the suffixes "_3_8", "_38" and the empty one, in that order.
                // Version "4" gives "_4" both ways, and the comparison keeps it from being listed
                // twice.
                if (!major.empty() && "_" + major != suffixes[0]) suffixes.push_back("_" + major);
                // With an empty version the first suffix is already the plain one and is not added
                // again.
                if (!suffixes[0].empty()) suffixes.push_back("");
                Resolve(*loader, *lib, suffixes);
            } catch (...) {
                // Null when OpenConfigured itself failed; otherwise the library that opened but
                // lacked the entry points.
                DeleteLoader(loader);
                loader = OpenInstalled(lib);
                if (!loader) {
                    try {
                        // Still the exception of the configured attempt, because those raised
                        // inside OpenInstalled were handled there. Rethrowing it lets the handlers
                        // below choose the message by type.
                        throw;
                    } catch (const dlllExp& e) {
                        ErrMsg("CTextLibIcu::__AddRef",
                               e.GetCode() == 1 ? "failed load dynamic library" : "failed locate icu api")
                            .Context(e)
                            .Throw<libicuExp>(3);
                    } catch (...) {
                        throw libicuExp(stringEx("CTextLibIcu::__AddRef - unknwon error"), 3);
                    }
                }
            }
            // Set last, once the entry points are in place, because a non-null Loader tells later
            // converters that they can be used.
            lib->Loader = loader;
        }
        // After a failure above this is not reached, so a constructor that fails in __AddRef holds
        // no references.
        detail::textconv::TakeLibRefs(lockHandle, h);
    });
}

void CTextLibIcu::__Release() {
    ThrowOnly<syncExp>([] { detail::textconv::ReleaseLibRefs<CTextLibIcu>(); });
}

bool CTextLibIcu::IsLibAvailable() {
    return ThrowOnly<syncExp>([]() -> bool {
        CFastLockGuard guard(*__GetLibLock().Lock);
        const CIcuLibHandle& h = __GetLib();
        if (h.Lib && h.Lib->Loader) return true;
        try {
            // Opening is the whole test here; the entry points are not looked up and the loader is
            // dropped at once.
            DeleteLoader(OpenConfigured());
            return true;
        } catch (...) {
        }
        try {
            // The null argument skips the lookups. A null result means that nothing could be
            // opened, and DeleteLoader accepts it.
            CDllLoader* installed = OpenInstalled(nullptr);
            DeleteLoader(installed);
            return installed != nullptr;
        } catch (...) {
            return false;
        }
    });
}

void CTextLibIcu::SetLibName(const stringEx& libName) {
    ThrowOnly<syncExp>([&] {
        // __AddRef reads the setting under this lock, and only while no library is loaded, so a
        // change does not affect a library already in use.
        CFastLockGuard guard(*__GetLibLock().Lock);
        __GetLibName() = libName;
    });
}

void CTextLibIcu::SetLibVersion(const stringEx& version) {
    ThrowOnly<syncExp>([&] {
        CFastLockGuard guard(*__GetLibLock().Lock);
        // Affects both the file name and the entry point suffixes of the next load, so the two
        // stay in step.
        __GetLibVersion() = version;
    });
}

// ---- construction ----

void CTextLibIcu::FailOpen(const stringEx& shownName, int32 codePage, bool byCodePage, int32 err) {
    // Reads the shared record, so it must be called while the constructor still holds its
    // references, before the handler releases them.
    const CIcuLib& lib = *__GetLib().Lib;
    const char* desc = lib.ErrorNameFn(err);
    ErrMsg msg("CTextLibIcu::CTextLibIcu - failed init encoding convertion");
    if (byCodePage) msg.Add("code page", UnsignedText(codePage));
    msg.Add("encoding name", shownName);
    msg.Add("error number", err);
    // A missing description is shown as empty text, so a null pointer does not reach the message.
    msg.Add("error desc", desc ? desc : "");
    msg.Throw<libicuExp>(3);
}

CTextLibIcu::CTextLibIcu(const stringEx& encName) {
    ThrowOnly<tconvExp, std::bad_alloc>([&] {
        __AddRef();
        try {
            const CIcuLib& lib = *__GetLib().Lib;
            EncName = encName;
            // ICU functions do nothing when the code passed in already holds a failure, so it must
            // be zero before each call, the retry included.
            int32 err = 0;
            Converter = lib.OpenFn(Terminated(EncName).CStr(), &err);
            // The pointer decides, not the code, because ICU may set a warning on a converter that
            // opened. This return leaves only the lambda.
            if (Converter) return;
            EncName = stringEx("windows-");
            // A name with code page 1252 is retried as "windows-1252". EncToCP may raise its own
            // error here, and the handler below then gives the references back.
            EncName.AppendUInt(static_cast<uint32>(EncToCP(encName)));
            err = 0;
            Converter = lib.OpenFn(Terminated(EncName).CStr(), &err);
            if (Converter) return;
            stringEx shown(encName);
            shown.Append(" (").Append(EncName).Append(")");
            FailOpen(shown, 0, false, err);
        } catch (...) {
            // No destructor follows a failed constructor, so the references from __AddRef are
            // returned here.
            __Release();
            throw;
        }
    });
}

CTextLibIcu::CTextLibIcu(int32 codePage) {
    ThrowOnly<tconvExp, std::bad_alloc>([&] {
        __AddRef();
        try {
            const CIcuLib& lib = *__GetLib().Lib;
            EncName = stringEx("windows-");
            EncName.AppendUInt(static_cast<uint32>(codePage));
            int32 err = 0;
            Converter = lib.OpenFn(Terminated(EncName).CStr(), &err);
            if (Converter) return;
            // The second attempt uses the table's name for the code page. EncName keeps whichever
            // name opened the converter, and Clone reopens under it.
            EncName = detail::textconv::RetryNameOfCodePage(codePage);
            err = 0;
            Converter = lib.OpenFn(Terminated(EncName).CStr(), &err);
            if (Converter) return;
            FailOpen(EncName, codePage, true, err);
        } catch (...) {
            __Release();
            throw;
        }
    });
}

CTextLibIcu::~CTextLibIcu() noexcept(false) {
    // Nothing leaves the destructor: a failed release has nobody to report to.
    try {
        // Closed before the release, since the call goes through the library's entry point.
        // Converter is set here, because a constructor that could not open one has thrown.
        __GetLib().Lib->CloseFn(Converter);
        __Release();
    } catch (...) {
    }
}

TTextConv* CTextLibIcu::NewByCodePage(int32 codePage) {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIcu(codePage); });
}

TTextConv* CTextLibIcu::NewByEncName(const stringEx& encName) {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIcu(encName); });
}

// Opens a converter of its own under the stored name, so the copy has separate state and a
// separate lock. The caller owns it.
TTextConv* CTextLibIcu::Clone() const {
    return ThrowOnly<tconvExp, std::bad_alloc>([&] { return new CTextLibIcu(EncName); });
}

// ---- conversion ----

namespace {

// Callers go straight on after their check, so this must not return. Conversion errors carry code
// 4, opening errors code 3.
[[noreturn]] void ConvFailure(const CIcuLib& lib, const char* where, const char* what, int32 err) {
    const char* desc = lib.ErrorNameFn(err);
    ErrMsg(where, what).Add("error code", err).Add("error desc", desc ? desc : "").Throw<libicuExp>(4);
}

inline bool IsHigh(uint32 u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLow(uint32 u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

wstringEx CTextLibIcu::MBtoWC(const stringEx& in) {
    wstringEx out;
    MBtoWC(out, in);
    return out;
}

void CTextLibIcu::MBtoWC(wstringEx& out, const stringEx& in) {
    ThrowOnly<libicuExp, std::bad_alloc>([&] {
        // The size query and the conversion use the same ICU converter, so the lock spans both
        // calls.
        CFastLockGuard guard(ConvLock);
        if (in.IsEmpty()) {
            out.Clear();
            return;
        }
        const CIcuLib& lib = *__GetLib().Lib;
        // ICU counts in signed 32-bit units; longer text is refused instead of being cut.
        if (in.Length() > static_cast<uint64_t>(INT32_MAX))
            ConvFailure(lib, "CTextLibIcu::MBtoWC", "failed retrive dest size", kIllegalArgument);
        const int32 len = static_cast<int32>(in.Length());
        int32 err = 0;
        // A null buffer of capacity zero makes ICU return the number of UTF-16 units needed.
        const int32 n = lib.ToUCharsFn(Converter, nullptr, 0, in.CStr(), len, &err);
        // INT32_MAX is refused too, because n + 1 is computed below and would overflow.
        if (!Accepted(err, true) || n < 0 || n == INT32_MAX)
            ConvFailure(lib, "CTextLibIcu::MBtoWC", "failed retrive dest size", err);
        // One unit more than the text, as room for the terminator ICU writes.
        std::unique_ptr<char16_t[]> units(new char16_t[static_cast<uint64_t>(n) + 1]);
        err = 0;
        lib.ToUCharsFn(Converter, units.get(), n + 1, in.CStr(), len, &err);
        if (!Accepted(err, false)) ConvFailure(lib, "CTextLibIcu::MBtoWC", "failed converting string", err);
        // A surrogate pair is one character; a lone surrogate unit is kept as it is.
        DirectAppender<wstringEx> app(out, static_cast<uint64_t>(n));
        wchar_t* d = app.Reserve(static_cast<uint64_t>(n));
        uint64_t k = 0;
        for (int32 i = 0; i < n; ++i) {
            const uint32 u = units[i];
            // The bound is tested before the next unit is read, so a high surrogate at the very
            // end counts as a lone one.
            if (IsHigh(u) && i + 1 < n && IsLow(units[i + 1])) {
                // For D83D DE00: 0x3D shifted by 10 is 0xF400, the low half adds 0x200, and with
                // 0x10000 the result is 0x1F600.
                d[k++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
            } else {
                d[k++] = static_cast<wchar_t>(u);
            }
        }
        // k counts the characters written, which is less than n by one for each pair joined.
        app.Advance(k);
        app.Finish();
    });
}

stringEx CTextLibIcu::WCtoMB(const wstringEx& in) {
    stringEx out;
    WCtoMB(out, in);
    return out;
}

void CTextLibIcu::WCtoMB(stringEx& out, const wstringEx& in) {
    ThrowOnly<libicuExp, std::bad_alloc>([&] {
        CFastLockGuard guard(ConvLock);
        if (in.IsEmpty()) {
            out.Clear();
            return;
        }
        const CIcuLib& lib = *__GetLib().Lib;
        // UTF-16 for ICU: characters above U+FFFF as surrogate pairs; a unit that is no Unicode
        // character at all as '?'.
        const wchar_t* s = in.CStr();
        // The first pass only counts, so the buffer can be allocated at its exact size. Its ranges
        // must match those of the second pass, or the writes would not fit the buffer.
        uint64_t count = 0;
        for (uint64_t i = 0; i < in.Length(); ++i) {
            const uint32 c = static_cast<uint32>(s[i]);
            count += (c > 0xFFFF && c <= 0x10FFFF) ? 2 : 1;
        }
        // Tested before the cast to int32. Pairs count double, so text with fewer characters than
        // the limit can still be refused.
        if (count > static_cast<uint64_t>(INT32_MAX))
            ConvFailure(lib, "CTextLibIcu::WCtoMB", "failed retrive dest size", kIllegalArgument);
        // No room for a terminator: the length is passed to ICU explicitly.
        std::unique_ptr<char16_t[]> units(new char16_t[count]);
        uint64_t k = 0;
        for (uint64_t i = 0; i < in.Length(); ++i) {
            const uint32 c = static_cast<uint32>(s[i]);
            if (c <= 0xFFFF) {
                units[k++] = static_cast<char16_t>(c);
            } else if (c <= 0x10FFFF) {
                // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its low ten
                // bits 0x200 give DE00. This is the reverse of the joining in MBtoWC.
                units[k++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                units[k++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                units[k++] = u'?';
            }
        }
        const int32 len = static_cast<int32>(count);
        int32 err = 0;
        // Here the answer is a number of bytes in the target encoding.
        const int32 n = lib.FromUCharsFn(Converter, nullptr, 0, units.get(), len, &err);
        if (!Accepted(err, true) || n < 0 || n == INT32_MAX)
            ConvFailure(lib, "CTextLibIcu::WCtoMB", "failed retrive dest size", err);
        out.AllocExact(static_cast<uint64_t>(n) + 1);
        // The length stays zero until ICU has succeeded, so a failure does not present
        // half-written bytes as text.
        out.SetLengthInPlace(0);
        err = 0;
        // Capacity n + 1 leaves room for the terminator behind the n bytes of text.
        lib.FromUCharsFn(Converter, out.ElementAt(0), n + 1, units.get(), len, &err);
        if (!Accepted(err, false)) ConvFailure(lib, "CTextLibIcu::WCtoMB", "failed converting string", err);
        out.SetLengthInPlace(static_cast<uint64_t>(n));
    });
}

} // namespace Zorv
