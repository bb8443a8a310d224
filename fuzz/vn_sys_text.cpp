// vn's conversion of a pattern and of a -unicode standard input that keeps the bytes the system
// encoding (UTF-8 here) cannot convert as the characters of their values. Oracles:
// - the result is what a UTF-8 decoder written here gives: every shortest form of a character up to
//   U+10FFFF other than a surrogate decodes, every other byte stands for the character of its value;
// - text cut after an ASCII byte that is no digit converts as its two pieces one after the other
//   (standard input is converted in such pieces as it arrives).
//
// Input: byte 0 where to cut (a share of the length), then the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "oracle.h"
#include "string/stringEx.h"
#include "sys_text.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("vn_sys_text", what);
}

// The units of a strict UTF-8 decode, a byte that begins no character standing for itself.
std::u32string Decode(const std::string& s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned b = p[i];
        size_t len = 0;
        uint32_t c = 0, min = 0;
        if (b < 0x80) {
            len = 1, c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) len = 1, c = b;
        out.push_back(c);
        i += len;
    }
    return out;
}

std::u32string Convert(const std::string& s) {
    Zorv::wstringEx w;
    vn::SysToWideKeepingBytes(w, Zorv::stringEx::WrapMemory(s.data(), s.size()));
    std::u32string out;
    for (uint64_t i = 0; i < w.Length(); ++i)
        out.push_back(static_cast<char32_t>(w.CStr()[i]));
    return out;
}

std::string Show(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s)
        out += std::to_string(static_cast<uint32_t>(c)) + " ";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The system encoding is the environment's, read once.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u32string whole = Convert(text);
    const std::u32string want = Decode(text);
    if (whole != want) Fail("decoded " + Show(whole) + "instead of " + Show(want));
    size_t cut = text.size() * data[0] / 255;
    while (cut > 0) {
        const auto b = static_cast<unsigned char>(text[cut - 1]);
        if (b < 0x80 && (b < '0' || b > '9')) break;
        --cut;
    }
    if (Convert(text.substr(0, cut)) + Convert(text.substr(cut)) != whole) Fail("pieces differ");
    return 0;
}
