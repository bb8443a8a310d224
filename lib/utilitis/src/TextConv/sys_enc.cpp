// The system encoding (the codeset of the environment's locale) and the choice of converter class:
// iconv when it can be made, else ICU, else a converter that needs no external library. The
// process-wide prototypes are built once under GlobalLock and only cloned afterwards.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>

#include "TextConv/built_once.h"
#include "TextConv/conv_select.h"
#include "TextConv/locale_conv.h"
#include "TextConv/text_conv.h"
#include "TextConv/text_names.h"
#include "error/throw_spec.h"
#include "sync/fast_lock.h"

namespace Zorv {

namespace {

std::atomic<stringEx*> g_sysEncName{nullptr};
std::atomic<int32> g_utf8State{0}; // 0 not known, 1 UTF-8, 2 not
std::atomic<int32> g_sysCodePage{0};
std::atomic<TTextConv*> g_sysProto{nullptr};
std::atomic<TTextConv*> g_utf8Proto{nullptr};

} // namespace

stringEx TTextConv::QuerySysEncName() noexcept {
    return ThrowOnly<>([]() -> stringEx {
        try {
            // The codeset of the locale the environment names, read without making that locale
            // current; when the environment names no valid locale, the current one's.
            stringEx text;
            if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
                try {
                    text = stringEx(nl_langinfo_l(CODESET, loc));
                } catch (...) {
                    freelocale(loc);
                    throw;
                }
                freelocale(loc);
            } else {
                text = stringEx(nl_langinfo(CODESET));
            }
            // The C library's text may carry blanks (NUL, TAB, LF, VT, CR, space) at either end.
            text.TrimRightInPlace().TrimLeftInPlace();
            return text;
        } catch (...) {
            return stringEx("ASCII");
        }
    });
}

stringEx TTextConv::GetSysEncName() noexcept {
    return ThrowOnly<>([]() -> stringEx {
        return detail::textconv::BuiltOnce<stringEx, g_sysEncName>(
            [] { return new stringEx(QuerySysEncName()); });
    });
}

bool TTextConv::IsSysEncUtf8() noexcept {
    return ThrowOnly<>([]() -> bool {
        int32 state = g_utf8State.load(std::memory_order_acquire);
        if (state) return state == 1;
        CFastLockGuard guard(GetSingletonLock());
        state = g_utf8State.load(std::memory_order_relaxed);
        if (!state) {
            try {
                state = GetSysEncName().EqualsNoCase(stringEx::WrapLiteral("UTF-8")) ? 1 : 2;
            } catch (...) {
                state = 2;
            }
            g_utf8State.store(state, std::memory_order_release);
        }
        return state == 1;
    });
}

int32 TTextConv::GetSysCodePage() noexcept {
    return ThrowOnly<>([]() -> int32 {
        int32 cp = g_sysCodePage.load(std::memory_order_acquire);
        if (cp) return cp;
        CFastLockGuard guard(GetSingletonLock());
        cp = g_sysCodePage.load(std::memory_order_relaxed);
        if (cp) return cp;
        try {
            cp = EncToCP(GetSysEncName());
        } catch (...) {
            cp = 20127; // the code page of "ANSI_x3.4-1968", "C" and "ISO-646"
        }
        // A computed 0 is not remembered: the next call computes again.
        if (cp) g_sysCodePage.store(cp, std::memory_order_release);
        return cp;
    });
}

CTextConvHandle TTextConv::NewSysDefConv() noexcept {
    return ThrowOnly<>([]() -> CTextConvHandle {
        TTextConv& proto = detail::textconv::BuiltOnce<TTextConv, g_sysProto>([] {
            const stringEx name = GetSysEncName();
            if (TTextConv* c = detail::textconv::TryNewLibConv(name, 0)) return c;
            return static_cast<TTextConv*>(new CIsoSysDefConv);
        });
        try {
            return CTextConvHandle(proto.Clone());
        } catch (...) {
            return CTextConvHandle(new CIsoSysDefConv);
        }
    });
}

CTextConvHandle TTextConv::NewUtf8Conv() noexcept {
    return ThrowOnly<>([]() -> CTextConvHandle {
        TTextConv& proto = detail::textconv::BuiltOnce<TTextConv, g_utf8Proto>([] {
            if (TTextConv* c = detail::textconv::TryNewLibConv(stringEx::WrapLiteral("UTF-8"), 0)) return c;
            // The locale's own conversion is UTF-8 only when the system encoding is.
            return IsSysEncUtf8() ? static_cast<TTextConv*>(new CIsoSysDefConv) : new TTextConv;
        });
        try {
            return CTextConvHandle(proto.Clone());
        } catch (...) {
            return CTextConvHandle(new TTextConv);
        }
    });
}

CTextConvHandle TTextConv::NewConvByCodePage(int32 codePage, const stringEx& encName) noexcept {
    return ThrowOnly<>([&]() -> CTextConvHandle {
        if (codePage == GetSysCodePage()) return NewSysDefConv();
        if (encName.EqualsNoCase(GetSysEncName())) return NewSysDefConv();
        if (codePage == 65001) return NewUtf8Conv();
        if (encName.EqualsNoCase(stringEx::WrapLiteral("UTF-8"))) return NewUtf8Conv();
        try {
            if (TTextConv* c = detail::textconv::TryNewLibConv(encName, codePage)) return CTextConvHandle(c);
        } catch (...) {
        }
        return CTextConvHandle(new TTextConv);
    });
}

} // namespace Zorv
