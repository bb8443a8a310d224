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
    static const bool keeps = Zorv::SysConvKeepsAscii();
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
