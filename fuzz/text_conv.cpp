// The text converters (the locale converter, iconv, ICU and the byte converter) on any bytes and
// any wide units. Oracles:
// - nothing crashes, whatever the input (invalid sequences, surrogates, units beyond U+10FFFF, NUL);
// - valid input converts both ways to itself: UTF-8 without overlong forms, surrogates or units
//   beyond U+10FFFF decodes to the units a decoder written here gives and encodes back to the same
//   bytes; ISO-8859-1 and the defined bytes of CP1252 likewise; valid wide text encodes to UTF-8
//   as the encoder here does and decodes back;
// - in any encoding, text decoded once decodes the same after encoding it again (when the decode
//   needed no replacement character); in the Japanese encodings of the C library and ICU, whose
//   tables decode some bytes one way only, from the second round on;
// - the per-thread UTF-8 functions agree with the converters.
//
// Input: byte 0 the encoding, byte 1 the converter (locale, iconv, ICU, bytes), byte 2 bit 0: the
// rest is wide text (4-byte units) rather than bytes.
#include "TextConv/text_conv.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "TextConv/iconv_conv.h"
#include "TextConv/icu_conv.h"
#include "TextConv/locale_conv.h"
#include "oracle.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("text_conv", what);
}

const char* const kEncodings[] = {"UTF-8",     "ISO-8859-1", "CP1252", "ISO-8859-7",
                                  "SHIFT_JIS", "EUC-JP",     "KOI8-R", "GB18030"};
const char* const kKinds[] = {"locale", "iconv", "ICU", "bytes"};

// One converter per encoding and kind for the whole run (null: it cannot be made here).
TTextConv* Converter(int encoding, int kind) {
    static std::map<std::pair<int, int>, std::unique_ptr<TTextConv>> made;
    const auto key = std::make_pair(encoding, kind);
    auto it = made.find(key);
    if (it != made.end()) return it->second.get();
    std::unique_ptr<TTextConv> c;
    try {
        const stringEx name(kEncodings[encoding]);
        switch (kind) {
        case 0:
            // The C library's converter in a UTF-8 locale serves UTF-8 only.
            if (encoding == 0 && std::setlocale(LC_CTYPE, "C.UTF-8")) c.reset(new CIsoSysDefConv());
            break;
        case 1:
            c.reset(new CTextLibIConv(name));
            break;
        case 2:
            c.reset(new CTextLibIcu(name));
            break;
        default:
            c.reset(new TTextConv());
            break;
        }
    } catch (const zrExp&) {
        c.reset(); // not offered by this machine
    }
    return made.emplace(key, std::move(c)).first->second.get();
}

std::string Str(const stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
std::u32string Units(const wstringEx& w) {
    std::u32string out;
    for (uint64_t i = 0; i < w.Length(); ++i)
        out += char32_t(uint32_t(w.CStr()[i]));
    return out;
}
wstringEx Wide(const std::u32string& u) {
    std::wstring w;
    for (char32_t c : u)
        w += wchar_t(c);
    return wstringEx(w.data(), w.size());
}

// Strict UTF-8: false for any ill-formed sequence.
bool DecodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int n;
        char32_t c, min;
        if (b < 0x80)
            n = 0, c = b, min = 0;
        else if ((b & 0xE0) == 0xC0)
            n = 1, c = b & 0x1F, min = 0x80;
        else if ((b & 0xF0) == 0xE0)
            n = 2, c = b & 0x0F, min = 0x800;
        else if ((b & 0xF8) == 0xF0)
            n = 3, c = b & 0x07, min = 0x10000;
        else
            return false;
        if (i + size_t(n) >= s.size() + (n == 0)) return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out += c;
        i += size_t(n) + 1;
    }
    return true;
}

std::string EncodeUtf8(const std::u32string& u) {
    std::string s;
    for (char32_t c : u) {
        if (c < 0x80)
            s += char(c);
        else if (c < 0x800)
            s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
        else
            s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)),
                s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
    }
    return s;
}

bool ValidScalars(const std::u32string& u) {
    for (char32_t c : u)
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return true;
}

void CheckBytes(TTextConv& conv, int encoding, int kind, const std::string& bytes) {
    const std::string where = std::string(kKinds[kind]) + " " + kEncodings[encoding] + ": ";
    const stringEx in(bytes.data(), bytes.size());
    const wstringEx wide = conv.MBtoWC(in);
    wstringEx into(L"old");
    conv.MBtoWC(into, in);
    if (Units(into) != Units(wide)) Fail(where + "the two MBtoWC forms differ");
    const stringEx back = conv.WCtoMB(wide);
    const std::u32string units = Units(wide);

    std::u32string want;
    bool valid = false;
    if (kind == 3 || encoding == 1) {
        // One unit per byte.
        valid = true;
        for (unsigned char c : bytes)
            want += char32_t(c);
    } else if (encoding == 0) {
        valid = DecodeUtf8(bytes, want);
    }
    if (valid) {
        if (units != want) Fail(where + "valid input decodes to other units");
        if (Str(back) != bytes) Fail(where + "valid input does not encode back to itself");
    } else if (encoding == 2 && kind != 3) {
        // CP1252: every byte but five is defined, and then the text goes both ways.
        bool defined = true;
        for (unsigned char c : bytes)
            defined = defined && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
        if (defined && Str(back) != bytes) Fail(where + "defined bytes do not encode back to themselves");
    }
    // Decoded text is a fixed point of encoding and decoding. The Japanese tables of the C library
    // and ICU also decode some byte pairs one way only (0x8E 0xE2 in EUC-JP reads as U+00AC, which
    // encodes to other bytes), so there the text is a fixed point from the second round on.
    const auto unreplaced = [](const std::u32string& u) {
        return u.find(char32_t(0xFFFD)) == std::u32string::npos;
    };
    if (unreplaced(units)) {
        const bool oneWay = (kind == 1 || kind == 2) && (encoding == 4 || encoding == 5);
        const std::u32string once = Units(conv.MBtoWC(back));
        if (!oneWay && once != units)
            Fail(where + "decoded text changed on its way through encoding and decoding");
        if (oneWay && unreplaced(once) && Units(conv.MBtoWC(conv.WCtoMB(Wide(once)))) != once)
            Fail(where + "decoded text changed on its second way through encoding and decoding");
    }

    std::u32string decoded;
    if (encoding == 0 && DecodeUtf8(bytes, decoded)) {
        if (Units(TTextConv::Utf8ToWide(in)) != decoded) Fail("Utf8ToWide differs from the decoder");
        if (Str(TTextConv::WideToUtf8(Wide(decoded))) != bytes)
            Fail("WideToUtf8 does not give the bytes back");
    }
}

void CheckUnits(TTextConv& conv, int encoding, int kind, const std::u32string& units) {
    const std::string where = std::string(kKinds[kind]) + " " + kEncodings[encoding] + ": ";
    const wstringEx in = Wide(units);
    const stringEx bytes = conv.WCtoMB(in);
    stringEx into("old");
    conv.WCtoMB(into, in);
    if (Str(into) != Str(bytes)) Fail(where + "the two WCtoMB forms differ");
    const wstringEx back = conv.MBtoWC(bytes);
    if (kind == 3) {
        std::string want;
        for (char32_t c : units)
            want += c <= 0xFF ? char(c) : '?';
        if (Str(bytes) != want) Fail(where + "the byte converter narrowed differently");
        return;
    }
    if (encoding == 0 && ValidScalars(units)) {
        if (Str(bytes) != EncodeUtf8(units)) Fail(where + "valid wide text encodes to other bytes");
        if (Units(back) != units) Fail(where + "valid wide text does not decode back to itself");
        if (Str(TTextConv::WideToUtf8(in)) != EncodeUtf8(units)) Fail("WideToUtf8 differs from the encoder");
    }
    if (encoding == 1 && ValidScalars(units)) {
        bool latin = true;
        for (char32_t c : units)
            latin = latin && c <= 0xFF;
        if (latin && Units(back) != units) Fail(where + "Latin-1 wide text does not decode back to itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const int encoding = data[0] % int(sizeof kEncodings / sizeof *kEncodings);
    const int kind = data[1] % 4;
    TTextConv* conv = Converter(encoding, kind);
    if (!conv) return 0;
    if (data[2] & 1) {
        std::u32string units((size - 3) / 4, 0);
        std::memcpy(units.data(), data + 3, units.size() * 4);
        // Mostly plausible units: the top byte of each is kept only now and then.
        if (!(data[2] & 2))
            for (char32_t& c : units)
                c &= 0x1FFFFF;
        CheckUnits(*conv, encoding, kind, units);
    } else {
        CheckBytes(*conv, encoding, kind, std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    }
    return 0;
}
