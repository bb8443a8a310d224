// The compiled form byte for byte: the images of small keys, the void rules, string sets, both budget
// failures, the tag and type errors, nested failures, the nesting limit and the compile's side effects.
#include <cmath>
#include <cstring>
#include <limits>

#include "isxf/isxf_basic.h"
#include "isxf/isxf_test_util.h"
#include "reg_test_util.h"
#include "registry/reg_compiled.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace regtest;
using IsxfTest::Bin;
using IsxfTest::Hex;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {

const char* const kEmptyImage = "46 52 84 00 00 00 00 00 84 00 00 00 00";

// Compiles maps with time 0 into memory, as a key without a last-change time would be.
std::string CompileMaps(const RegValueMap& values, const RegSubkeyMap& subkeys, int64_t budget = 1 << 30) {
    byteEx out;
    CByteIO io(&out);
    RegCompile(io, values, subkeys, CTime(0), budget);
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Length());
}

RegValueMap OneValue(const char* name, RegValueType type, const std::string& bytes) {
    RegValueMap values;
    values.emplace(stringEx(name), RegValue{type, ToBytes(bytes)});
    return values;
}

// Parses an image held in memory into a fresh key.
CFakeRegistry Parse(const std::string& image) {
    CFakeRegistry key(nullptr);
    key.Open(ToBytes(image));
    return key;
}

// The image of a key with no values and one subkey (named empty) whose image is `inner`.
std::string Wrap(const std::string& inner) {
    std::string out = Bin("46 52 84 00 00 00 00 00 84 01 00 00 00 00 0C");
    const uint32_t n = static_cast<uint32_t>(inner.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    return out + inner;
}

TEST(RegCompiled, SmallImagesByteForByte) {
    EXPECT_EQ(Hex(CompileMaps({}, {})), kEmptyImage);
    // The tag is not charged: an empty key costs 11 bytes of its budget.
    {
        byteEx out;
        CByteIO io(&out);
        const int64_t left = RegCompileValues(io, RegValueMap{}, CTime(0), 100);
        EXPECT_EQ(RegCompileSubkeys(io, RegSubkeyMap{}, left), 89);
    }
    EXPECT_EQ(Hex(CompileMaps(OneValue("n", kRegDword, Bin("01 00 00 00")), {})),
              "46 52 84 01 00 00 00 00 0A 01 00 00 00 6E 8A 04 03 01 00 00 00 84 00 00 00 00");
    // A time stamp is an int64 item.
    byteEx out;
    CByteIO io(&out);
    RegCompile(io, RegValueMap{}, RegSubkeyMap{}, CTime(0x0102), 100);
    EXPECT_EQ(Hex(out), "46 52 84 00 00 00 00 05 02 01 00 00 00 00 00 00 84 00 00 00 00");
    // Read back, the image gives the same key and compiles to the same bytes.
    const std::string dword = CompileMaps(OneValue("n", kRegDword, Bin("01 00 00 00")), {});
    CFakeRegistry key = Parse(dword);
    uint32 d = 0;
    key.ReadValue("n", d);
    EXPECT_EQ(d, 1u);
    byteEx again;
    key.Compile(again);
    EXPECT_EQ(Hex(again), Hex(dword));
}

TEST(RegCompiled, EveryVoidRuleAndItsReadBack) {
    const double negZero = -0.0;
    const struct {
        RegValueType type;
        std::string bytes;    // stored
        std::string data;     // data item after the type item
        std::string readBack; // stored bytes after parsing
    } cases[] = {
        {kRegNone, "", "", ""},
        {kRegString, "", "00", ""},
        {kRegExpString, "", "00", ""},
        {kRegBlob, "", "00", ""},
        {kRegDword, Bin("00 00 00 00"), "00", Bin("00 00 00 00")},
        {kRegQword, std::string(8, '\0'), "00", std::string(8, '\0')},
        {kRegStringSet, "", "00", ""},
        {kRegFloat8, std::string(8, '\0'), "00", std::string(8, '\0')},
        {kRegFloat8, std::string(reinterpret_cast<const char*>(&negZero), 8), "00", std::string(8, '\0')},
        {kRegBool, Bin("00"), "00", Bin("00")},
        // Non-zero values for comparison.
        {kRegString, "ab", "0A 02 00 00 00 61 62", "ab"},
        {kRegBlob, Bin("00 FF"), "0C 02 00 00 00 00 FF", Bin("00 FF")},
        {kRegQword, Bin("01 02 03 04 05 06 07 08"), "05 01 02 03 04 05 06 07 08",
         Bin("01 02 03 04 05 06 07 08")},
        {kRegBool, Bin("01"), "09", Bin("01")},
        // Raw values shorter than their width: the missing bytes are zero.
        {kRegDword, Bin("05"), "03 05 00 00 00", Bin("05 00 00 00")},
        {kRegQword, Bin("01 02"), "05 01 02 00 00 00 00 00 00", Bin("01 02 00 00 00 00 00 00")},
        {kRegFloat8, "", "00", std::string(8, '\0')},
        {kRegBool, "", "00", Bin("00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " bytes " + IsxfTest::Hex(c.bytes));
        const std::string image = CompileMaps(OneValue("v", c.type, c.bytes), {});
        std::string expected = Bin("46 52 84 01 00 00 00 00 0A 01 00 00 00 76 8A") + char(c.type) +
                               Bin(c.data.c_str()) + Bin("84 00 00 00 00");
        EXPECT_EQ(Hex(image), Hex(expected));
        RegValueType type = -1;
        const byteEx stored = Parse(image).ReadInternalValue("v", type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Hex(stored), Hex(c.readBack));
    }
    // A NaN keeps its bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string image =
        CompileMaps(OneValue("v", kRegFloat8, std::string(reinterpret_cast<const char*>(&nan), 8)), {});
    double back = 0;
    Parse(image).ReadValueEx("v", back);
    EXPECT_TRUE(std::isnan(back));
}

TEST(RegCompiled, StringSets) {
    CFakeRegistry key;
    key.WriteStringSetValue("s", {stringEx("a"), stringEx(), stringEx("b")});
    byteEx image;
    key.Compile(image);
    EXPECT_NE(Hex(image).find("0C 05 00 00 00 61 00 00 62 00"), std::string::npos) << Hex(image);
    std::vector<stringEx> members;
    Parse(std::string(reinterpret_cast<const char*>(image.Data()), image.Length())).ReadValue("s", members);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(ToStd(members[0]), "a");
    EXPECT_EQ(ToStd(members[1]), "");
    EXPECT_EQ(ToStd(members[2]), "b");
    // A blob without a final NUL keeps its last part.
    const std::string noFinal =
        Bin("46 52 84 01 00 00 00 00 0A 01 00 00 00 73 8A 06 0C 03 00 00 00 61 00 62 84 00 00 00 00");
    Parse(noFinal).ReadValue("s", members);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(ToStd(members[0]), "a");
    EXPECT_EQ(ToStd(members[1]), "b");
}

TEST(RegCompiled, BudgetFailuresWithTheirMessages) {
    // Writing: a limit of 10 fails at the subkey count; the destination keeps the first 8 bytes.
    byteEx out;
    CByteIO io(&out);
    Caught f = CatchExp<regExp>([&] { RegCompile(io, RegValueMap{}, RegSubkeyMap{}, CTime(0), 10); });
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(f.message,
              "RegCompile - io failed when trying compile fake registry@ "
              "CISXFBasic::_CheckBound - buffer overflow\n  expected size = 5\n  check bound   = -1");
    EXPECT_EQ(Hex(out), "46 52 84 00 00 00 00 00");
    // The same through a key's own limit, and the key stays as it was.
    CFakeRegistry key;
    key.SetCompiledSizeLimit(10);
    key.SetFileName("/tmp/kept-name.reg");
    key.WriteDwordValue("v", 1u);
    byteEx image;
    EXPECT_EQ(CatchExp<regExp>([&] { key.Compile(image); }).code, 5);
    EXPECT_TRUE(key.IsModified());
    EXPECT_TRUE(key.HasFileName());
    key.Close(false);

    // Reading: a budget of 12 for the 13-byte empty image fails at the subkey count.
    const std::string empty = Bin(kEmptyImage);
    CRawMemIO raw(empty.data(), 12);
    RegValueMap values;
    RegSubkeyMap subkeys;
    CTime time;
    f = CatchExp<regExp>([&] { RegParse(raw, 12, values, subkeys, time); });
    EXPECT_EQ(f.code, 4);
    EXPECT_EQ(f.message,
              "RegParse - io failed when trying parsing fake registry\n@ "
              "CISXFBasic::_CheckBound - buffer overflow\n  expected size = 4\n  check bound   = -1");
    // The unbounded budget reads a whole image from a data source.
    IsxfTest::RationedSource source(empty + "trailing", 1);
    EXPECT_EQ(
        CatchExp<regExp>([&] { RegParse<TDataSource>(source, kIsxfUnbounded, values, subkeys, time); }).code,
        -1);
    EXPECT_EQ(source.Position(), 13u); // nothing behind the image is read
}

TEST(RegCompiled, ParseFailures) {
    const struct {
        const char* what;
        std::string image;
        int code;
        std::string message; // prefix
    } cases[] = {
        {"budget 1", Bin("46"), 3, "RegParse - invalid tag"},
        {"swapped tag", Bin("52 46 84 00 00 00 00 00 84 00 00 00 00"), 3, "RegParse - invalid tag"},
        {"void value count", Bin("46 52 00 00 84 00 00 00 00"), 4,
         "RegParse - io failed when trying parsing fake registry\n@ CISXFReader::GetSize - size can't be "
         "void"},
        {"type 9", Bin("46 52 84 01 00 00 00 00 00 8A 09 84 00 00 00 00"), 3,
         "RegParseValues - invalid type : 9"},
        {"type 255", Bin("46 52 84 01 00 00 00 00 00 8A FF"), 3, "RegParseValues - invalid type : 255"},
        {"wrong item", Bin("46 52 84 01 00 00 00 00 00 8A 04 0A 00 00 00 00"), 4,
         "RegParse - io failed when trying parsing fake registry\n@ CISXFReader::_GetAndVerifyType - wrong "
         "data type"},
        // A nested failure reaches the caller as the innermost parse raised it.
        {"one-byte subkey image", Bin("46 52 84 00 00 00 00 00 84 01 00 00 00 00 0C 01 00 00 00 46"), 3,
         "RegParse - invalid tag"},
        {"nested type", Wrap(Wrap(Bin("46 52 84 01 00 00 00 00 00 8A 0C 84 00 00 00 00"))), 3,
         "RegParseValues - invalid type : 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Caught f = CatchExp<regExp>([&] { Parse(c.image); });
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << f.message;
        if (c.code == 3) {
            EXPECT_EQ(f.message, c.message); // never wrapped
        }
    }
}

TEST(RegCompiled, WhatTheReaderAcceptsBeyondTheWriter) {
    // Repeated names: one value under the first spelling with the second's type and bytes.
    const std::string twice = Bin("46 52 84 02 00 00 00 00 0A 01 00 00 00 41 8A 04 03 01 00 00 00"
                                  "0A 01 00 00 00 61 8A 01 0A 01 00 00 00 7A 84 00 00 00 00");
    CFakeRegistry key = Parse(twice);
    EXPECT_EQ(key.GetValueCount(), 1u);
    stringEx name;
    key.stValueName(0, name);
    EXPECT_EQ(ToStd(name), "A");
    stringEx text;
    key.ReadValue("a", text, false);
    EXPECT_EQ(ToStd(text), "z");
    // A void subkey image is an empty subkey; bytes after the subkey block are ignored; an empty
    // string item is an empty name.
    const std::string voidSub = Bin("46 52 84 00 00 00 00 00 84 01 00 00 00 0A 01 00 00 00 73 00 FF FF");
    key = Parse(voidSub);
    EXPECT_TRUE(key.HasSubkey("s"));
    EXPECT_EQ(key.ObtainSubkey("s").GetValueCount(), 0u);
    key = Parse(Bin("46 52 84 01 00 00 00 00 0A 00 00 00 00 8A 00 84 00 00 00 00"));
    EXPECT_TRUE(key.HasValue(stringEx()));
    EXPECT_FALSE(key.IsModified()); // parsing marks nothing
}

TEST(RegCompiled, CompileClearsSubkeysAndLimitsAreNotStored) {
    CFakeRegistry key;
    key.SetCompiledSizeLimit(100);
    CFakeRegistry sub = key.CreateSubkey("a\\b");
    sub.SetFileName("/tmp/sub-name.reg");
    sub.WriteDwordValue("v", 1u);
    byteEx image;
    key.Compile(image);
    EXPECT_FALSE(key.IsModified());
    EXPECT_FALSE(sub.IsModified());
    EXPECT_FALSE(sub.HasFileName());
    CFakeRegistry back(nullptr);
    back.Open(image);
    EXPECT_EQ(back.GetCompiledSizeLimit(), RegistryNode::kDefaultCompiledSizeLimit);
    EXPECT_TRUE(back.Equals(key, true));
    uint32 d = 0;
    back.ReadValue("a\\b", "v", d, 0u);
    EXPECT_EQ(d, 1u);
    // Invalid type on writing: name and type items are out, then code 3.
    RegValueMap bad = OneValue("x", 9, "");
    byteEx out;
    CByteIO io(&out);
    const Caught f = CatchExp<regExp>([&] { RegCompile(io, bad, RegSubkeyMap{}, CTime(0), 100); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.message, "RegCompileValues - invalid type : 9");
    EXPECT_EQ(Hex(out), "46 52 84 01 00 00 00 00 0A 01 00 00 00 78 8A 09");
    bad = OneValue("x", -2, "");
    EXPECT_EQ(CatchExp<regExp>([&] { RegCompile(io, bad, RegSubkeyMap{}, CTime(0), 100); }).message,
              "RegCompileValues - invalid type : -2");
}

TEST(RegCompiled, NestingLimit) {
    // A chain exactly as deep as the limit compiles and reads back.
    CFakeRegistry top;
    {
        CFakeRegistry cur = top;
        for (uint32 i = 0; i < kRegMaxPathDepth; ++i)
            cur = cur.CreateSubkey("k");
        cur.WriteDwordValue("leaf", 1u);
        byteEx image;
        top.Compile(image);
        CFakeRegistry back(nullptr);
        back.Open(image);
        EXPECT_EQ(RegTreeDepth(back, 10000), kRegMaxPathDepth);
        // One level more is refused before a byte is written, and the key stays modified.
        cur.CreateSubkey("deeper");
        byteEx none;
        const Caught f = CatchExp<regExp>([&] { top.Compile(none); });
        EXPECT_EQ(f.code, 3);
        EXPECT_EQ(f.message, "RegCompile - nesting too deep");
        EXPECT_EQ(none.Length(), 0u);
        EXPECT_TRUE(top.IsModified());
    }
    // A hostile image nested past the limit is refused on reading.
    std::string image = Bin(kEmptyImage);
    for (uint32 i = 0; i < kRegMaxPathDepth; ++i)
        image = Wrap(image);
    EXPECT_EQ(CatchExp<regExp>([&] { Parse(image); }).code, -1);
    const Caught f = CatchExp<regExp>([&] { Parse(Wrap(image)); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.message, "RegParse - nesting too deep");
}

TEST(RegCompiled, HugeAnnouncedBlobAllocatesNothingLarge) {
    // 20 bytes announcing a 1 GiB blob: the parse fails at the end of the data.
    const std::string image = Bin("46 52 84 01 00 00 00 00 00 8A 03 0C 00 00 00 40 61 62 63 64");
    IsxfTest::RationedSource source(image);
    CFakeRegistry key(nullptr);
    const Caught f = CatchExp<regExp>([&] { key.Open(source, kIsxfUnbounded); });
    EXPECT_EQ(f.code, 4);
    EXPECT_NE(f.message.find("unexpected end of data"), std::string::npos) << f.message;
}

} // namespace
