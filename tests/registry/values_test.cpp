// Values of one key: name order and folding, paths, byte layouts, the packed string set, removal
// and its marks, lookups with their messages, naming by index, iteration, summary and comparison.
#include <clocale>
#include <cstring>

#include "reg_test_util.h"
#include "registry/reg_names.h"
#include "registry/string_set.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "time/clock.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

TEST(RegNames, TypeNames) {
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "none"},  {1, "string"},  {2, "expandable string"}, {3, "blob"},
                 {4, "dword"}, {5, "qword"},   {6, "string set"},        {7, "float8"},
                 {8, "bool"},  {9, "unknown"}, {-1, "unknown"}};
    // The cast turns -1 into the largest unsigned number, which must give "unknown" like any other
    // number past the list.
    for (const auto& c : cases)
        EXPECT_STREQ(RegValueTypeName(static_cast<unsigned>(c.type)), c.name) << c.type;
}

TEST(RegNames, OrderAndFolding) {
    // Bytes above 0x7F sort as negative numbers: 0xC3 counts as -61 and comes before "A", and 0xC4
    // comes before 0xE4. The result is exactly -1, 0 or 1, not just a sign.
    const struct {
        std::string a, b;
        int order;
    } cases[] = {
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"B", "b", 0},
        {"Path", "PATH", 0},
        {"\xC3", "A", -1},
        {"a", "\x80", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a_", "A[", 1},      // '_' (0x5F) after '['
                              // (0x5B): no folding beyond
                              // the letters
        {"Z", "_", 1},        // 'z' (0x7A) after '_'
        {"\xC4", "\xE4", -1}, // no folding above ASCII, whatever the locale
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegNameCompare(ToEx(c.a), ToEx(c.b)), c.order) << c.a << " vs " << c.b;
        // Equality must agree with a comparison result of 0; otherwise two names could share one
        // entry in sorted order and still count as different.
        EXPECT_EQ(RegNameEquals(ToEx(c.a), ToEx(c.b)), c.order == 0) << c.a << " vs " << c.b;
    }
}

TEST(RegNames, MapOrderIgnoresTheLocale) {
    CFakeRegistry key;
    for (const char* name : {"b", "\xC3x", "A", "ab", "Abc", "_"})
        key.WriteDwordValue(name, 1u);
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string this pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    // Where this locale is missing, the call changes nothing and the checks below still hold.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    key.WriteDwordValue("AB", 2u); // same entry as "ab", whatever the locale says
    // The locale belongs to the whole process, so it is put back before anything else runs.
    std::setlocale(LC_CTYPE, saved.c_str());
    std::vector<std::string> names;
    // Index order is name order. "AB" was written last but adds no seventh name: the entry is
    // still called "ab".
    for (uint32 i = 0; i < key.GetValueCount(); ++i) {
        stringEx n;
        key.stValueName(i, n);
        names.push_back(ToStd(n));
    }
    // Letters fold to lower case, so "_" (0x5F) comes before every letter.
    EXPECT_EQ(names, (std::vector<std::string>{"\xC3x", "_", "A", "ab", "Abc", "b"}));
}

// The split is made in place at the first backslash: path keeps the part before it and rest
// receives the part after it. Only one separator is consumed, so "A\\B" leaves "\B", whose next
// pop gives an empty name.
TEST(RegNames, PopFirstKey) {
    const struct {
        std::string path, first, rest;
    } cases[] = {
        {"A", "A", ""},           {"", "", ""},     {"\\", "", ""},   {"A\\B\\", "A", "B\\"},
        {"A\\B\\C", "A", "B\\C"}, {"A\\", "A", ""}, {"\\A", "", "A"}, {"A\\\\B", "A", "\\B"},
    };
    for (const auto& c : cases) {
        // rest starts with old text, so a call that leaves it alone when there is no separator
        // would be noticed.
        stringEx path = ToEx(c.path), rest = ToEx("stale");
        CFakeRegistry::PopFirstKey(path, rest);
        EXPECT_EQ(ToStd(path), c.first) << c.path;
        EXPECT_EQ(ToStd(rest), c.rest) << c.path;
    }
}

// Numbers are stored least significant byte first, booleans as one byte, and strings without a
// terminator. Both string types have the same bytes and differ only in the type number.
TEST(RegValues, ByteLayouts) {
    CFakeRegistry key;
    key.WriteDwordValue("d", 1u);
    key.WriteQwordValue("q", 0x0102030405060708ull);
    key.WriteFloat8Value("f", 1.0);
    key.WriteBoolValue("t", true);
    key.WriteBoolValue("n", false);
    key.WriteStringValue("s", "abc", false);
    key.WriteStringValue("e", "abc", true);
    key.WriteBlobValue("b", byteEx(reinterpret_cast<const uint8*>("\x00\xff"), 2));
    // Packed as a 4-byte count, then a 4-byte length and the bytes of each member; an empty member
    // is four zero bytes. A set without members is stored as no bytes at all, not as a count of
    // zero.
    key.WriteStringSetValue("set", {"a", "", "bc"});
    key.WriteStringSetValue("none", {});
    // 77 is none of the named types; a raw write keeps the number as given.
    key.WriteRawValue("raw", byteEx(reinterpret_cast<const uint8*>("xyz"), 3), 77);
    const struct {
        const char* name;
        int type;
        std::vector<unsigned> bytes;
    } cases[] = {
        {"d", 4, {1, 0, 0, 0}},
        {"q", 5, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"f", 7, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"t", 8, {1}},
        {"n", 8, {0}},
        {"s", 1, {0x61, 0x62, 0x63}},
        {"e", 2, {0x61, 0x62, 0x63}},
        {"b", 3, {0, 0xff}},
        {"set", 6, {3, 0, 0, 0, 1, 0, 0, 0, 0x61, 0, 0, 0, 0, 2, 0, 0, 0, 0x62, 0x63}},
        {"none", 6, {}},
        {"raw", 77, {'x', 'y', 'z'}},
    };
    for (const auto& c : cases) {
        byteEx data;
        // -5 is not expected by any row, so the read must set the type itself.
        int32 type = -5;
        key.ReadRawValue(c.name, data, type);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(Bytes(data), c.bytes) << c.name;
        EXPECT_EQ(key.GetValueType(c.name), c.type) << c.name;
    }
}

// Names that differ in case share one entry: the second write replaces the data, but the spelling
// of the first stays.
TEST(RegValues, WriteKeepsTheFirstStoredNameAndSharesOrCopiesBuffers) {
    CFakeRegistry key;
    key.WriteStringValue("PATH", "one", false);
    key.WriteStringValue("Path", "two", false);
    ASSERT_EQ(key.GetValueCount(), 1u);
    stringEx name;
    key.stValueName(0, name);
    EXPECT_EQ(ToStd(name), "PATH");
    RegValueType type = 0;
    EXPECT_EQ(Bytes(key.ReadInternalValue("path", type)), Bytes(ToEx("two").AsByteEx()));

    // A raw write of bytes taken from the stored value itself.
    key.WriteRawBytes("v", "hello", 5, kRegBlob);
    byteEx held = key.ReadInternalValue("v", type);
    // The source lies inside the bytes held from the very value being replaced. Bytes 1 to 3 of
    // "hello" must arrive as "ell", and held must still show the old text afterwards.
    key.WriteRawBytes("v", held.Data() + 1, 3, kRegBlob);
    EXPECT_EQ(Bytes(key.ReadInternalValue("v", type)), Bytes(ToEx("ell").AsByteEx()));
    EXPECT_EQ(Bytes(held), Bytes(ToEx("hello").AsByteEx())); // a read copy never changes

    // A borrowed name and borrowed text are stored as copies of their own.
    {
        char scratch[8];
        std::strcpy(scratch, "tmp");
        key.WriteStringValue(stringEx::WrapMemory(scratch, 3), stringEx::WrapMemory(scratch, 3), false);
        // The buffer is changed after the write: a stored view of it would now read "XXX" as name
        // and as value.
        std::strcpy(scratch, "XXX");
    }
    // In name order the entries are PATH, tmp and v, so tmp has index 1.
    key.stValueName(1, name);
    EXPECT_EQ(ToStd(name), "tmp");
    EXPECT_EQ(Bytes(key.ReadInternalValue("tmp", type)), Bytes(ToEx("tmp").AsByteEx()));
}

TEST(RegStringSet, PackUnpackAndStoredForm) {
    const std::vector<stringEx> members = {"a", "", "bc"};
    const byteEx packed = PackStringSet(members);
    // 4 for the count, 4 + 1 for "a", 4 for the empty member and 4 + 2 for "bc".
    EXPECT_EQ(packed.Length(), 19u);
    // Starts with an old member, so unpacking must replace the contents and not append to them.
    std::vector<stringEx> back = {"stale"};
    UnpackStringSet(packed, back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(ToStd(back[0]), "a");
    EXPECT_EQ(ToStd(back[1]), "");
    EXPECT_EQ(ToStd(back[2]), "bc");
    EXPECT_EQ(PackStringSet({}).Length(), 0u);
    UnpackStringSet(byteEx(), back);
    EXPECT_TRUE(back.empty());

    const byteEx stored = StringSetToStored(packed);
    // The stored form has no count or lengths; each member is followed by a zero byte, and an
    // empty member is that byte alone.
    EXPECT_EQ(Bytes(stored), (std::vector<unsigned>{'a', 0, 0, 'b', 'c', 0}));
    EXPECT_EQ(Bytes(StoredToStringSet(stored)), Bytes(packed));
    EXPECT_EQ(StringSetToStored(byteEx()).Length(), 0u);
    EXPECT_EQ(StoredToStringSet(byteEx()).Length(), 0u);

    // The last terminator may be missing: "a", zero, "b" still gives two members. A single zero is
    // one empty member, not an empty set. The lengths are passed because the literals hold zeros.
    const struct {
        std::string stored;
        std::vector<std::string> members;
    } storedCases[] = {
        {std::string("a\0b", 3), {"a", "b"}},
        {std::string("\0", 1), {""}},
        {std::string("\0\0", 2), {"", ""}},
    };
    for (const auto& c : storedCases) {
        std::vector<stringEx> got;
        UnpackStringSet(
            StoredToStringSet(byteEx(reinterpret_cast<const uint8*>(c.stored.data()), c.stored.size())), got);
        std::vector<std::string> text;
        for (const auto& m : got)
            text.push_back(ToStd(m));
        EXPECT_EQ(text, c.members);
    }
}

// The count is only an upper limit: unpacking ends quietly where the data ends, keeps the members
// read so far, and drops one whose length or bytes are cut short.
TEST(RegStringSet, UnpackNeverReadsPastTheData) {
    const struct {
        std::vector<uint8> bytes;
        std::vector<std::string> members;
    } cases[] = {
        {{1, 0}, {}},                                 // count cut short
        {{0xff, 0xff, 0xff, 0xff}, {}},               // huge count, no members
        {{2, 0, 0, 0, 3, 0, 0, 0, 'a'}, {"a"}},       // member cut short, then the end
        {{2, 0, 0, 0, 1, 0, 0, 0, 'a', 9, 0}, {"a"}}, // length field cut short
        {{1, 0, 0, 0, 1, 0, 0, 0, 'a', 'z'}, {"a"}},  // extra bytes ignored
        {{0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}, {""}}, // one empty member, then the end
    };
    for (const auto& c : cases) {
        // An exact-size heap copy, so that a read past the end is caught by the sanitizer.
        byteEx data(c.bytes.data(), c.bytes.size());
        data.ShrinkToFit();
        std::vector<stringEx> got;
        UnpackStringSet(data, got);
        std::vector<std::string> text;
        for (const auto& m : got)
            text.push_back(ToStd(m));
        EXPECT_EQ(text, c.members);
        // Each member needs at least 4 bytes for its length, so the data bounds the memory and not
        // the count. Four bytes claiming 4294967295 members may reserve room for 2 at most.
        EXPECT_LE(got.capacity(), c.bytes.size() / 4 + 1);
    }
}

// Waits until the clock has moved past t, so that a new stamp is told apart from t.
void PassTime(CTime t) {
    // The wait is bounded, so a clock that stands still cannot hang the test.
    for (int i = 0; i < 1000000 && GetSysTime() <= t; ++i) {
    }
}

CTime LastChange(const CFakeRegistry& key) {
    RegSubkeyInfo info;
    key.GetSubkeyInfo(info);
    return info.lastChange;
}

// Runs each removal on an empty and on a filled key. Removing nothing must leave the change stamp
// alone, and removing something must move it.
TEST(RegValues, RemovalMarksAndStamps) {
    const struct {
        const char* what;
        std::function<void(CFakeRegistry&)> op;
        bool removesFromFilled;
    } cases[] = {
        {"RemoveValue existing", [](CFakeRegistry& k) { k.RemoveValue("A"); }, true},
        {"RemoveValue missing", [](CFakeRegistry& k) { k.RemoveValue("zz"); }, false},
        {"RemoveAllValues", [](CFakeRegistry& k) { k.RemoveAllValues(); }, true},
        {"RemoveAllSubkeys", [](CFakeRegistry& k) { k.RemoveAllSubkeys(); }, true},
        {"RemoveAll", [](CFakeRegistry& k) { k.RemoveAll(); }, true},
    };
    for (const auto& c : cases) {
        // An empty key: nothing removed, nothing marked or stamped.
        CFakeRegistry empty;
        const CTime before = LastChange(empty);
        // Without the wait, a stamp set by the removal could equal the old one and pass unnoticed.
        PassTime(before);
        c.op(empty);
        EXPECT_FALSE(empty.IsModified()) << c.what;
        EXPECT_EQ(LastChange(empty), before) << c.what;

        // A filled key: the stamp moves exactly when something went.
        CFakeRegistry filled;
        filled.WriteDwordValue("a", 1u);
        filled.AddSubkey("s");
        const CTime written = LastChange(filled);
        PassTime(written);
        c.op(filled);
        // The writes above have already marked the key, so this holds for the missing value too;
        // only the stamp tells whether something was removed.
        EXPECT_TRUE(filled.IsModified()) << c.what;
        EXPECT_EQ(LastChange(filled) > written, c.removesFromFilled) << c.what;
    }
}

TEST(RegValues, ModifiedShowsAboveAndRemovalOfSubkeysEmptiesThem) {
    CFakeRegistry key;
    // The doubled backslash makes a level with an empty name between a and b.
    CFakeRegistry deep = key.CreateSubkey("a\\\\b\\c");
    CFakeRegistry b = key.ObtainSubkey("a\\\\b");
    // A newly created key is not marked itself; the mark goes to the parent that gained it.
    EXPECT_FALSE(deep.IsModified());
    EXPECT_TRUE(b.IsModified()); // b got its subkey c
    deep.WriteBoolValue("x", true);
    EXPECT_TRUE(key.IsModified());
    key.RemoveAll();
    EXPECT_EQ(key.GetSubkeyCount(), 0u);
    EXPECT_EQ(key.GetValueCount(), 0u);
    // A handle on a removed key still reaches it.
    EXPECT_TRUE(deep.HasValue("x"));
}

TEST(RegValues, LookupFailuresAndMessages) {
    CFakeRegistry key;
    RegValueType type = 0;
    byteEx data;
    int32 t = 0;
    stringEx name;
    // The rows share one key and run in order. The last one writes a value, so the rows that
    // expect an empty key must come before it.
    const struct {
        std::function<void()> call;
        int code;
        std::string message;
    } cases[] = {
        {[&] { key.ReadInternalValue("Gone", type); }, 11,
         "CFakeRegistry::ReadInternalValue - failed found specified value\n  value name = Gone"},
        {[&] { key.ReadRawValue("Gone", data, t); }, 11,
         "CFakeRegistry::ReadRawValue - failed found specified value\n  value name = Gone"},
        {[&] { key.GetValueType("Gone"); }, 19,
         "CFakeRegistry::GetValueType - failed found specified value\n  value name = Gone"},
        {[&] { key.EnumSubkey(0, name); }, 2,
         "CFakeRegistry::EnumSubkey - out of index\n  max index       = 4294967295\n  specified index = 0"},
        {[&] { key.stValueName(0, name); }, 2,
         "CFakeRegistry::stValueName - out of index\n  max index       = 4294967295\n  specified index = 0"},
        {[&] {
             key.WriteDwordValue("v", 1u);
             key.stValueName(4294967295u, name);
         },
         2,
         "CFakeRegistry::stValueName - out of index\n  max index       = 0\n  specified index = 4294967295"},
    };
    for (const auto& c : cases) {
        const Caught f = CatchExp<regExp>(c.call);
        EXPECT_EQ(f.code, c.code) << c.message;
        EXPECT_EQ(f.message, c.message);
    }
}

TEST(RegValues, IterationAndIndex) {
    CFakeRegistry key;
    RegIterator it;
    stringEx name = ToEx("stale");
    // Reaching the end clears the name, so the old text must be gone even though nothing was
    // found.
    EXPECT_FALSE(key.NextValue(it, name));
    EXPECT_FALSE(it.IsStarted());
    EXPECT_TRUE(name.IsEmpty());

    key.WriteDwordValue("b", 1u);
    key.WriteDwordValue("A", 1u);
    key.AddSubkey("k");
    std::vector<std::string> seen;
    // The call that finds no more values returns false and also resets the iterator, so the next
    // call begins with the first name again.
    while (key.NextValue(it, name))
        seen.push_back(ToStd(name));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "b"}));
    EXPECT_FALSE(it.IsStarted());
    ASSERT_TRUE(key.NextValue(it, name)); // starts again
    EXPECT_EQ(ToStd(name), "A");

    // Copies share the position.
    RegIterator copy(it);
    ASSERT_TRUE(key.NextValue(copy, name));
    EXPECT_EQ(ToStd(name), "b");
    // Moving the copy to "b" moved this iterator as well, so it is now at the end.
    EXPECT_FALSE(key.NextValue(it, name));

    // An iterator started on the values is refused on the subkeys.
    RegIterator values;
    ASSERT_TRUE(key.NextValue(values, name));
    EXPECT_EQ(CatchExp<regExp>([&] { key.NextSubkey(values, name); }).code, 20);

    RegIterator subs;
    ASSERT_TRUE(key.NextSubkey(subs, name));
    EXPECT_EQ(ToStd(name), "k");
    EXPECT_FALSE(key.NextSubkey(subs, name));
    key.EnumSubkey(0, name);
    EXPECT_EQ(ToStd(name), "k");
    // Index 1 is the second name in sorted order, the same order the iteration gave.
    key.stValueName(1, name);
    EXPECT_EQ(ToStd(name), "b");
}

// Covers the summary numbers, equality between keys, the compiled size limit, and the file name a
// key may carry.
TEST(RegValues, SummaryComparisonAndState) {
    CFakeRegistry key;
    key.WriteStringValue("name", "0123456789", false);
    key.WriteDwordValue("longer_name", 1u);
    key.AddSubkey("sub");
    key.AddSubkey("sub\\deeper_sub");
    RegSubkeyInfo info;
    // Set beforehand, so the summary has to overwrite the field and not only raise it.
    info.maxSubkeyNameLen = 99;
    key.GetSubkeyInfo(info);
    EXPECT_EQ(info.subkeyCount, 1u);
    // Only direct subkeys count: "sub" has 3 characters, and the longer name below it is left out.
    EXPECT_EQ(info.maxSubkeyNameLen, 3u);
    EXPECT_EQ(info.valueCount, 2u);
    EXPECT_EQ(info.maxValueNameLen, 11u);
    // The text has 10 bytes against 4 for the dword.
    EXPECT_EQ(info.maxValueDataLen, 10u);
    EXPECT_TRUE(info.lastChange.IsValid());

    CFakeRegistry other;
    other.WriteStringValue("NAME", "0123456789", false);
    other.WriteDwordValue("LONGER_name", 1u);
    EXPECT_TRUE(key.Equals(other, false)); // names differ in case only; subkeys play no part
    EXPECT_FALSE(key.Equals(other, true));
    // One call creates both levels of the path, and subkey names are compared without case as
    // well.
    other.AddSubkey("SUB\\Deeper_Sub");
    EXPECT_TRUE(key.Equals(other, true));
    other.ObtainSubkey("sub\\deeper_sub").WriteBoolValue("x", true);
    EXPECT_FALSE(key.Equals(other, true));
    other.WriteDwordValue("longer_name", 2u);
    EXPECT_FALSE(key.Equals(other, false));
    EXPECT_TRUE(key.Equals(key, true));
    // This object holds no key. It equals another one without a key, but not a real key, whichever
    // side it is on.
    CFakeRegistry none(nullptr);
    EXPECT_FALSE(key.Equals(none, false));
    EXPECT_TRUE(none.Equals(CFakeRegistry(nullptr), true));
    EXPECT_FALSE(none.Equals(key, true));

    // Same type and length, different bytes; and a different type with the same bytes.
    CFakeRegistry a, b;
    a.WriteRawBytes("v", "ab", 2, 3);
    b.WriteRawBytes("v", "ac", 2, 3);
    EXPECT_FALSE(a.Equals(b, false));
    // Writing over a value replaces its type as well as its bytes, so b differs from a in type
    // alone here.
    b.WriteRawBytes("v", "ab", 2, 1);
    EXPECT_FALSE(a.Equals(b, false));
    b.WriteRawBytes("v", "ab", 2, 3);
    EXPECT_TRUE(a.Equals(b, false));

    EXPECT_EQ(key.GetCompiledSizeLimit(), int64_t(1) << 30);
    // A negative limit is ignored and the old one stays, while 0 is accepted as a limit.
    key.SetCompiledSizeLimit(-1);
    EXPECT_EQ(key.GetCompiledSizeLimit(), int64_t(1) << 30);
    key.SetCompiledSizeLimit(0);
    EXPECT_EQ(key.GetCompiledSizeLimit(), 0);

    EXPECT_FALSE(key.HasFileName());
    // An empty name leaves the key without a file name.
    key.SetFileName("");
    EXPECT_FALSE(key.HasFileName());
    key.SetFileName("rel_name.reg");
    ASSERT_TRUE(key.HasFileName());
    const std::string full = ToStd(key.GetFileName());
    EXPECT_EQ(full.front(), '/');
    // The name was made absolute; 13 is the length of "/rel_name.reg" with its slash.
    EXPECT_EQ(full.substr(full.size() - 13), "/rel_name.reg");
    // A named, modified key cannot be saved in this build: letting it go without flush.
    key.Close(false);
    EXPECT_FALSE(key.HoldsKey());
}

TEST(RegValues, HasValueAndHasSubkey) {
    CFakeRegistry key;
    key.WriteDwordValue("Port", 1u);
    key.AddSubkey("A\\b");
    // This subkey lets the path of a single backslash be found: its first name is empty and
    // nothing follows.
    key.AddSubkey("");
    EXPECT_TRUE(key.HasValue("PORT"));
    EXPECT_FALSE(key.HasValue("Por"));
    // A trailing backslash asks for nothing further, so "a\" finds A. "A\\B" fails because A has
    // no subkey with an empty name, and "b" fails because it exists only below A.
    const struct {
        const char* path;
        bool has;
    } cases[] = {{"A\\B", true}, {"a\\", true}, {"A", true},      {"", true},       {"A\\c", false},
                 {"b", false},   {"\\", true},  {"A\\B\\", true}, {"A\\\\B", false}};
    for (const auto& c : cases)
        EXPECT_EQ(key.HasSubkey(c.path), c.has) << c.path;
    // Without a key the two questions answer false and do not throw.
    CFakeRegistry none(nullptr);
    EXPECT_FALSE(none.HasValue("Port"));
    EXPECT_FALSE(none.HasSubkey("A"));
}

} // namespace
