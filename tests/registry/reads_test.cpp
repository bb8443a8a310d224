// Typed reads: decoding, short and long raw values, type mismatches with their messages, what out
// holds after a failure, defaults, subkey paths and the expansion of expandable strings.
#include <cstdlib>
#include <cstring>

#include "reg_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Checks what typed reads return and what they leave in the output variable when they fail. Sample
// builds the key that the decoding, mismatch and default tests share, with ordinary values next to
// edge cases: bool bytes stored raw, an empty set, and a set holding one empty string. The raw
// width and expansion tests build their own keys, because they need data of unusual length or
// strings marked expandable. Changing a value in Sample therefore affects several tests, including
// the type names expected in the error messages.
CFakeRegistry Sample() {
    CFakeRegistry key;
    key.WriteBoolValue("Flag", true);
    key.WriteRawBytes("two", "\x02", 1, kRegBool);
    // The explicit length stores one zero byte, which is different from a bool with no data at
    // all.
    key.WriteRawBytes("zero", "\x00", 1, kRegBool);
    key.WriteFloat8Value("pi", 3.25);
    key.WriteQwordValue("big", 0x1122334455667788ull);
    key.WriteDwordValue("Port", 8080u);
    key.WriteBlobValue("blob", byteEx(reinterpret_cast<const uint8*>("\x01\x02\x03"), 3));
    key.WriteStringValue("str", "plain", false);
    key.WriteStringSetValue("set", {"x", "", "yz"});
    key.WriteStringSetValue("emptyset", {});
    key.WriteStringSetValue("oneempty", {""});
    return key;
}

TEST(RegReads, Decoding) {
    const CFakeRegistry key = Sample();
    bool flag = false;
    // Written as "Flag" and read as "FLAG": names are matched without regard to case.
    key.ReadValueEx("FLAG", flag);
    EXPECT_TRUE(flag);
    key.ReadValueEx("two", flag);
    // The stored byte is 2, so a bool read takes a nonzero byte as true, not just 1.
    EXPECT_TRUE(flag);
    key.ReadValueEx("zero", flag);
    EXPECT_FALSE(flag);
    double d = 0;
    key.ReadValueEx("pi", d);
    EXPECT_EQ(d, 3.25);
    uint64_t q = 0;
    key.ReadValue("big", q);
    EXPECT_EQ(q, 0x1122334455667788ull);
    uint32 dw = 0;
    key.ReadValue("PORT", dw);
    EXPECT_EQ(dw, 8080u);
    byteEx blob;
    key.ReadValue("blob", blob);
    EXPECT_EQ(Bytes(blob), (std::vector<unsigned>{1, 2, 3}));
    stringEx s;
    key.ReadValue("str", s, true);
    EXPECT_EQ(ToStd(s), "plain");
    EXPECT_EQ(s.CStr()[s.Length()], '\0');
    // The stale member shows that a read replaces the vector's content: three members come back,
    // not four.
    std::vector<stringEx> set = {"stale"};
    key.ReadValue("set", set);
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(ToStd(set[2]), "yz");
    key.ReadValue("emptyset", set);
    EXPECT_TRUE(set.empty());
    key.ReadValue("oneempty", set);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(set[0].IsEmpty());

    // The caller's copies are its own.
    blob.Append(reinterpret_cast<const uint8*>("\x04"), 1);
    byteEx again;
    key.ReadValue("blob", again);
    EXPECT_EQ(again.Length(), 3u);
}

// Data shorter than the type is filled up with zero bytes and longer data is cut, low byte first.
// The six bytes of "d6" read as 0x04030201, with 05 and 06 ignored.
TEST(RegReads, FixedWidthsOfRawValues) {
    CFakeRegistry key;
    key.WriteRawBytes("d1", "\x05", 1, kRegDword);
    key.WriteRawBytes("d6", "\x01\x02\x03\x04\x05\x06", 6, kRegDword);
    key.WriteRawBytes("q0", "", 0, kRegQword);
    key.WriteRawBytes("q3", "\x01\x01\x01", 3, kRegQword);
    key.WriteRawBytes("b0", "", 0, kRegBool);
    key.WriteRawBytes("f2", "\xf0\x3f", 2, kRegFloat8);
    uint32 d = 99;
    key.ReadValue("d1", d);
    EXPECT_EQ(d, 5u);
    key.ReadValue("d6", d);
    EXPECT_EQ(d, 0x04030201u);
    // Starts at 99 to show that a value with no data still writes a zero to the output.
    uint64_t q = 99;
    key.ReadValue("q0", q);
    EXPECT_EQ(q, 0u);
    key.ReadValue("q3", q);
    EXPECT_EQ(q, 0x010101u);
    bool b = true;
    key.ReadValueEx("b0", b);
    EXPECT_FALSE(b);
    // The bits of 1.0 are 0x3ff0000000000000, so any high bytes left over from before the read
    // would show up in the check below.
    double f = 1;
    key.ReadValueEx("f2", f);
    uint64_t bits = 1;
    std::memcpy(&bits, &f, 8);
    EXPECT_EQ(bits, 0x3ff0u); // the two bytes are the low ones; the rest read as zero
}

// After a type mismatch the outputs differ by kind: bool, double and integers keep their old
// value, a blob or set is emptied, and a string receives the raw bytes of the value.
TEST(RegReads, MismatchesAndOutAfterFailure) {
    const CFakeRegistry key = Sample();
    // Messages are compared in full, so the spelling and the column spacing here have to match the
    // library's text exactly.
    const std::string head = "CFakeRegistry::ReadValue - value type missmatch\n  value name   = ";
    const std::string headEx = "CFakeRegistry::ReadValueEx - value type missmatch\n  value name   = ";
    bool flag = true;
    double dbl = 1.5;
    uint64_t q = 7;
    uint32 dw = 7;
    byteEx blob(reinterpret_cast<const uint8*>("keep"), 4);
    stringEx str = ToEx("keep");
    std::vector<stringEx> set = {"keep"};
    // The entries run in order on shared variables, and outAfter looks at them right after its own
    // call. Both dword cases expect 7, so the first must leave dw untouched for the second to
    // hold.
    const struct {
        std::function<void()> call;
        std::string message;
        std::function<bool()> outAfter;
    } cases[] = {
        {[&] { key.ReadValueEx("Port", flag); },
         headEx + "Port\n  expect type  = T_BOOL\n  value's type = 4 (dword)", [&] { return flag; }},
        {[&] { key.ReadValueEx("str", dbl); },
         headEx + "str\n  expect type  = T_FLOAT8\n  value's type = 1 (string)", [&] { return dbl == 1.5; }},
        {[&] { key.ReadValue("Port", q); },
         head + "Port\n  expect type  = T_QWORD\n  value's type = 4 (dword)", [&] { return q == 7; }},
        {[&] { key.ReadValue("blob", dw); },
         head + "blob\n  expect type  = T_DWORD\n  value's type = 3 (blob)", [&] { return dw == 7; }},
        {[&] { key.ReadValue("str", blob); },
         head + "str\n  expect type  = T_BLOB\n  value's type = 1 (string)", [&] { return blob.IsEmpty(); }},
        {[&] { key.ReadValue("blob", str, false); },
         head + "blob\n  expect type  = T_STRING or T_EXP_STR\n  value's type = 3 (blob)",
         [&] { return ToStd(str) == "\x01\x02\x03"; }},
        {[&] { key.ReadValue("Port", set); },
         head + "Port\n  expect type  = T_STRING_SET\n  value's type = 4 (dword)",
         [&] { return set.empty(); }},
        // A read with a default does not fall back for a wrong type.
        {[&] { key.ReadValue("str", dw, 5u); },
         head + "str\n  expect type  = T_DWORD\n  value's type = 1 (string)", [&] { return dw == 7; }},
    };
    for (const auto& c : cases) {
        const Caught f = CatchExp<regExp>(c.call);
        EXPECT_EQ(f.code, 11);
        EXPECT_EQ(f.message, c.message);
        EXPECT_TRUE(c.outAfter()) << c.message;
    }

    CFakeRegistry odd;
    // A negative type number is stored as it is and reported with its sign, under the name
    // "unknown".
    odd.WriteRawBytes("neg", "", 0, -3);
    EXPECT_EQ(CatchExp<regExp>([&] { odd.ReadValue("neg", dw); }).message,
              head + "neg\n  expect type  = T_DWORD\n  value's type = -3 (unknown)");

    // A missing value: the lookup's message, out as described.
    blob = byteEx(reinterpret_cast<const uint8*>("keep"), 4);
    // The table left the string overwritten and the set empty, so they are filled again to show
    // what a missing value does to them.
    str = ToEx("keep");
    set = {"keep"};
    EXPECT_EQ(CatchExp<regExp>([&] { key.ReadValue("gone", blob); }).message,
              "CFakeRegistry::ReadRawValue - failed found specified value\n  value name = gone");
    // A missing value leaves the blob alone, whereas a mismatch empties it. The set is cleared in
    // both cases.
    EXPECT_EQ(blob.Length(), 4u);
    EXPECT_EQ(CatchExp<regExp>([&] { key.ReadValue("gone", str, true); }).message,
              "CFakeRegistry::ReadInternalValue - failed found specified value\n  value name = gone");
    EXPECT_EQ(ToStd(str), "keep");
    EXPECT_EQ(CatchExp<regExp>([&] { key.ReadValue("gone", set); }).code, 11);
    EXPECT_TRUE(set.empty());
}

TEST(RegReads, DefaultsAndPaths) {
    CFakeRegistry key = Sample();
    CFakeRegistry sub = key.CreateSubkey("a\\b");
    sub.WriteDwordValue("n", 3u);
    uint32 dw = 0;
    key.ReadValue("missing", dw, 17u);
    EXPECT_EQ(dw, 17u);
    key.ReadValue("Port", dw, 17u);
    EXPECT_EQ(dw, 8080u);
    // Path parts ignore case just as value names do, so this finds "n" under "a\b".
    key.ReadValue("A\\B", "N", dw, 1u);
    EXPECT_EQ(dw, 3u);
    key.ReadValue("a\\missing", "n", dw, 1u);
    EXPECT_EQ(dw, 1u);
    // An empty path means the key itself.
    key.ReadValue("", "Port", dw, 1u);
    EXPECT_EQ(dw, 8080u);
    EXPECT_FALSE(key.HasSubkey("a\\missing")); // nothing created
    std::vector<stringEx> set;
    // Neither level of the path exists, and the read still gives the two default members instead
    // of raising.
    key.ReadValue("x\\y", "set", set, {"d1", "d2"});
    EXPECT_EQ(set.size(), 2u);
    byteEx blob;
    key.ReadValue("", "blob", blob, byteEx());
    EXPECT_EQ(blob.Length(), 3u);
    bool flag = false;
    key.ReadValueEx("a", "Flag", flag, true);
    EXPECT_TRUE(flag);
    double d = 0;
    key.ReadValueEx("a\\b", "missing", d, 2.0);
    EXPECT_EQ(d, 2.0);
    // The default covers absence only: "n" is there as a dword, so reading it as a double raises
    // code 11 and d keeps its 2.0.
    EXPECT_EQ(CatchExp<regExp>([&] { key.ReadValueEx("a\\b", "n", d, 2.0); }).code, 11);
    EXPECT_EQ(d, 2.0);
}

// Expansion needs two things: a text marked expandable and a call that asks for it. A stored
// string carries the mark from when it was written; for a default, the flag before the last one
// gives it and the last asks for expansion. So "$REG_READS_VAR" as a default becomes "value" only
// with true, true.
TEST(RegReads, Expansion) {
    ASSERT_EQ(setenv("REG_READS_VAR", "value", 1), 0);
    CFakeRegistry key;
    key.WriteStringValue("exp", "[$REG_READS_VAR]", true);
    key.WriteStringValue("plain", "[$REG_READS_VAR]", false);
    key.CreateSubkey("s").WriteStringValue("exp", "${REG_READS_VAR}!", true);
    const struct {
        std::function<void(stringEx&)> read;
        std::string expect;
    } cases[] = {
        {[&](stringEx& o) { key.ReadValue("exp", o, false); }, "[$REG_READS_VAR]"},
        {[&](stringEx& o) { key.ReadValue("exp", o, true); }, "[value]"},
        {[&](stringEx& o) { key.ReadValue("plain", o, true); }, "[$REG_READS_VAR]"},
        {[&](stringEx& o) { key.ReadValue("missing", o, "$REG_READS_VAR", true, false); }, "$REG_READS_VAR"},
        {[&](stringEx& o) { key.ReadValue("missing", o, "$REG_READS_VAR", true, true); }, "value"},
        {[&](stringEx& o) { key.ReadValue("missing", o, "$REG_READS_VAR", false, true); }, "$REG_READS_VAR"},
        {[&](stringEx& o) { key.ReadValue("exp", o, "default", false, true); }, "[value]"},
        {[&](stringEx& o) { key.ReadValue("s", "exp", o, "d", false, true); }, "value!"},
        {[&](stringEx& o) { key.ReadValue("none", "exp", o, "${REG_READS_VAR}", true, true); }, "value"},
        {[&](stringEx& o) { key.ReadValue("", "plain", o, "d", false, true); }, "[$REG_READS_VAR]"},
    };
    for (const auto& c : cases) {
        stringEx out;
        c.read(out);
        EXPECT_EQ(ToStd(out), c.expect);
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("REG_READS_VAR");
}

} // namespace
