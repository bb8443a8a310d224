// Conversions of the command's text through the system encoding.
#include "sys_text.h"

#include <cxxabi.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "TextConv/text_conv.h"

namespace vn {
namespace {

bool AllAscii(const Zorv::wstringEx& s) {
    const wchar_t* p = s.CStr();
    uint32_t acc = 0;
    for (uint64_t i = 0, n = s.Length(); i < n; ++i)
        acc |= static_cast<uint32_t>(p[i]);
    return acc < 0x80;
}

// Runs convert; a failure of the converter other than running out of memory gives fallback() instead.
template <class Convert, class Fallback> void ConvertOrFall(Convert convert, Fallback fallback) {
    try {
        convert();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        fallback();
    }
}

} // namespace

bool AllAscii(const char* p, uint64_t n) {
    unsigned char acc = 0;
    for (uint64_t i = 0; i < n; ++i)
        acc |= static_cast<unsigned char>(p[i]);
    return acc < 0x80;
}

bool SysEncodingKeepsAscii() {
    static const bool keeps = [] {
        // All 128 units, and the sequences with which stateful encodings switch character sets
        // (ISO-2022 escapes and shifts, HZ, UTF-7).
        static const char kSwitches[] = "\x1b$B\x1b(B \x1b$)C\x0e!!\x0f ~{!!~} +AGE- a+b~c";
        char bytes[128 + sizeof kSwitches - 1];
        wchar_t units[sizeof bytes];
        for (int i = 0; i < 128; ++i)
            bytes[i] = static_cast<char>(i);
        std::memcpy(bytes + 128, kSwitches, sizeof kSwitches - 1);
        for (uint64_t i = 0; i < sizeof bytes; ++i)
            units[i] = static_cast<unsigned char>(bytes[i]);
        const Zorv::wstringEx w = Zorv::TTextConv::SysToWide(Zorv::stringEx::WrapMemory(bytes, sizeof bytes));
        const Zorv::stringEx b = Zorv::TTextConv::WideToSys(Zorv::wstringEx::WrapMemory(units, sizeof bytes));
        return w.Length() == sizeof bytes && std::wmemcmp(w.CStr(), units, sizeof bytes) == 0 &&
               b.Length() == sizeof bytes && std::memcmp(b.CStr(), bytes, sizeof bytes) == 0;
    }();
    return keeps;
}

void SysToWideChecked(Zorv::wstringEx& out, const Zorv::stringEx& in) {
    if (AllAscii(in.CStr(), in.Length()) && SysEncodingKeepsAscii()) {
        Zorv::TTextConv::WidenBytes(out, in);
        return;
    }
    ConvertOrFall([&] { Zorv::TTextConv::GetThreadSysConv()->MBtoWC(out, in); },
                  [&] { Zorv::TTextConv::WidenBytes(out, in); });
}

void WideToSysChecked(Zorv::stringEx& out, const Zorv::wstringEx& in) {
    if (AllAscii(in) && SysEncodingKeepsAscii()) {
        Zorv::TTextConv::NarrowUnits(out, in);
        return;
    }
    ConvertOrFall([&] { Zorv::TTextConv::GetThreadSysConv()->WCtoMB(out, in); },
                  [&] { Zorv::TTextConv::NarrowUnits(out, in); });
}

} // namespace vn
