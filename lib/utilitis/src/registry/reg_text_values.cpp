// Values as the text of the ini and csv forms, and back.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "error/global_lock.h"
// clang-format on

#include "registry/reg_text_values.h"

#include <charconv>
#include <cmath>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "file/byteio.h"
#include "isxf/isxf_reader.h"
#include "isxf/isxf_writer.h"
#include "registry/reg_text_forms.h"
#include "registry/registry_impl.h"
#include "string/escape.h"
#include "string/int_parse.h"

namespace Zorv {

namespace {
// Usable in constant expressions, so the tables below are ready before any start-up code runs that
// might export or import.
constexpr stringEx L(const char* s) {
    return stringEx::WrapLiteral(s);
}
constexpr EscapePair P(const char* replacement, const char* key) {
    return {L(replacement), L(key)};
}
} // namespace

// Each pair is the character and the letter that stands for it after the escape character: a=b is
// written a~+b. The functions get only a pointer, so the empty pair must stay last. A character
// that becomes structure in ImportIniLine needs a pair here, and changing a pair changes how
// existing texts read.
constinit const EscapePair IniNameEscapeTable[9] = {
    P("=", "+"), P("[", "{"),  P("]", "}"),  P(":", ">"), P(";", "<"),
    P("#", "!"), P("\r", "r"), P("\n", "n"), {},
};
// Equals signs, colons and brackets need no escape in a value, because the import takes everything
// behind the first equals sign as it is.
constinit const EscapePair IniValueEscapeTable[3] = {P("\r", "r"), P("\n", "n"), {}};
constinit const EscapePair CsvCellEscapeTable[4] = {P("\"", "`"), P("\r", "r"), P("\n", "n"), {}};

namespace detail::registry {

namespace {

struct Keyword {
    const char* text;
    RegValueType type;
};
// In the order the imports compare them.
constexpr Keyword kKeywords[] = {
    {"STRING", kRegString}, {"STRING_EXP", kRegExpString}, {"BLOB", kRegBlob}, {"DWORD", kRegDword},
    {"QWORD", kRegQword},   {"FLOAT", kRegFloat8},         {"BOOL", kRegBool}, {"STRING_SET", kRegStringSet},
};

template <class T> void StoreFixed(CFakeRegistry& key, const stringEx& name, T value, RegValueType type) {
    // Stores the bytes as they lie in memory, so the type of the argument fixes the stored size: 4
    // for a dword, 8 for a qword or float8, 1 for a bool. Callers cast to the exact type for this
    // reason.
    key.WriteRawBytes(name, &value, sizeof value, type);
}

} // namespace

RegValueType TypeOfKeyword(const stringEx& keyword) noexcept {
    for (const auto& k : kKeywords)
        if (keyword == k.text) return k.type;
    // The imports upper-case the keyword before they ask, since the table holds capitals only.
    return kRegNone;
}

const char* KeywordOfType(RegValueType type) noexcept {
    for (const auto& k : kKeywords)
        if (k.type == type) return k.text;
    return nullptr;
}

byteEx StringSetImage(const std::vector<stringEx>& members) {
    byteEx image;
    CByteIO io(&image);
    // A count of 0 and empty members go out as void items.
    CISXFWriter<CByteIO> writer(kIsxfUnbounded, &io);
    writer.PutInt32(static_cast<int32_t>(members.size()));
    for (const auto& m : members)
        writer.PutString(TTextConv::SysToUtf8(m));
    return image;
}

void ReadStringSetImage(const byteEx& image, std::vector<stringEx>& members, const char* failure) {
    // Members are added as they are read, so after an exception the vector holds those that came
    // before the damage.
    members.clear();
    byteEx bytes(image);
    CByteIO io(&bytes);
    // The budget is the image itself: a count that claims more members than it holds runs out.
    CISXFReader<CByteIO> reader(static_cast<int64_t>(bytes.Length()), &io);
    const int32_t count = reader.GetInt32();
    // Left to the loop, a negative count would pass as an empty set.
    if (count < 0) {
        ErrMsg msg(failure);
        msg.Context(regExp(ErrMsg("string set image - negative count").Add("count", count).Str(), 18));
        msg.Throw<regExp>(18);
    }
    // Nothing is reserved: the count is only a claim until the members are there.
    for (int32_t i = 0; i < count; ++i)
        members.push_back(TTextConv::Utf8ToSys(reader.ReadString()));
}

stringEx DoubleText(double value) {
    // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308.
    // No terminating zero is written, so the length comes from the end pointer.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return stringEx(buffer, static_cast<uint64_t>(result.ptr - buffer));
}

double TextDouble(const stringEx& text) {
    const char* p = text.CStr();
    const char* end = p + text.Length();
    // std::from_chars takes neither leading blanks nor a plus sign, so both are stepped over by
    // hand. The minus is taken here as well and applied at the end.
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    const char* digits = p;
    bool negative = false;
    if (digits < end && (*digits == '+' || *digits == '-')) {
        negative = *digits == '-';
        ++digits;
    }
    double value = 0;
    const auto result = std::from_chars(digits, end, value);
    // Texts the exact reading does not take (hexadecimal, out of range) read as they always did.
    if (result.ec != std::errc() || (digits < end && *digits == '-')) return text.ToDouble();
    return negative ? -value : value;
}

// StoreValueText is the inverse; the separators, the table and the order of steps must stay the
// same in both.
stringEx ValueText(const CFakeRegistry& key, const stringEx& name, RegValueType type,
                   const EscapePair* table) {
    stringEx text;
    switch (type) {
    case kRegString:
    case kRegExpString: {
        stringEx s;
        key.ReadValue(name, s, false);
        s.Escape(kRegTextEscape, table, true);
        return TTextConv::SysToUtf8(s);
    }
    case kRegBlob: {
        byteEx b;
        key.ReadValue(name, b);
        return b.ToHex(stringEx(" "), true);
    }
    case kRegDword: {
        uint32 v = 0;
        key.ReadValue(name, v);
        // Written unsigned, so a dword with all bits set reads 4294967295 and not -1.
        return text.AppendUInt(v);
    }
    case kRegQword: {
        uint64_t v = 0;
        key.ReadValue(name, v);
        return text.AppendUInt(v);
    }
    case kRegFloat8: {
        double v = 0;
        key.ReadValueEx(name, v);
        return DoubleText(v);
    }
    case kRegBool: {
        bool v = false;
        key.ReadValueEx(name, v);
        return stringEx(v ? "yes" : "no");
    }
    case kRegStringSet: {
        std::vector<stringEx> set;
        key.ReadValue(name, set);
        // Hex without separators, unlike a blob, and read back the same way.
        return StringSetImage(set).ToHex(stringEx(), true);
    }
    default:
        return text;
    }
}

void StoreValueText(CFakeRegistry& key, const stringEx& name, RegValueType type, const stringEx& text,
                    const EscapePair* table, const char* failure) {
    switch (type) {
    case kRegString:
    case kRegExpString: {
        stringEx s = TTextConv::Utf8ToSys(text);
        s.Unescape(kRegTextEscape, table, false, false);
        key.WriteStringValue(name, s, type == kRegExpString);
        break;
    }
    case kRegBlob: {
        byteEx b;
        b.FromHex(text, stringEx(" "));
        key.WriteRawValue(name, b, kRegBlob);
        break;
    }
    case kRegDword:
        // Cut to 32 bits, so -1 is stored as 4294967295.
        StoreFixed(key, name, static_cast<uint32>(text.ToInteger(0, npos, -1)), kRegDword);
        break;
    case kRegQword: {
        uint64_t value = 0;
        // A signed number can not hold the upper half of the qword range, so texts without a minus
        // are parsed unsigned. With one, the bits of the signed number are kept: -1 becomes
        // 18446744073709551615.
        if (text.FindChar('-') != npos) {
            int64_t signedValue = 0;
            ParseNumber(signedValue, text, -1);
            value = static_cast<uint64_t>(signedValue);
        } else {
            ParseNumber(value, text, -1);
        }
        StoreFixed(key, name, value, kRegQword);
        break;
    }
    case kRegFloat8:
        StoreFixed(key, name, TextDouble(text), kRegFloat8);
        break;
    case kRegBool: {
        // Setting bit 0x20 folds a capital to its small letter: Y is 0x59 and becomes 0x79. Yes
        // and True thus give 1, while an empty text or another first letter gives 0.
        const char first = text.IsEmpty() ? '\0' : static_cast<char>(text[0] | 0x20);
        StoreFixed(key, name, static_cast<uint8>(first == 'y' || first == 't'), kRegBool);
        break;
    }
    case kRegStringSet: {
        byteEx image;
        image.FromHex(text, stringEx());
        std::vector<stringEx> members;
        // The image is decoded and stored as members, not as raw bytes, so a damaged one raises
        // before the value in the key is touched.
        ReadStringSetImage(image, members, failure);
        key.WriteStringSetValue(name, members);
        break;
    }
    default:
        break;
    }
}

} // namespace detail::registry
} // namespace Zorv
