/*
 * Checks the ini and csv text forms of a CFakeRegistry key: the exact text written, how lines and
 * rows are read back, how failures are reported, and what survives a trip through text. The
 * helpers Ini and Csv collect an export in a string through a TextSink, while FromIni and FromCsv
 * feed a string to an import through a TextSource. Imports add to the key they are given, so a
 * case that must not see earlier values starts with a fresh key. The round trips compare a second
 * import with the first, because the text form may reshape the key on the first pass.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/reg_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "zorv.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Appends each write to m_text and reports it as complete, so an export never meets a short write
// here.
class TextSink : public TDataSink {
public:
    bool IsOpen() override { return true; }
    uint64_t Write(const void* data, uint64_t size) override {
        m_text.append(static_cast<const char*>(data), size);
        return size;
    }
    void Flush() override {}
    std::string m_text;
};

// Serves its own copy of the text from a moving position. m_pos stays at or below the text size,
// which keeps the subtraction in Read from wrapping.
class TextSource : public TDataSource {
public:
    explicit TextSource(std::string text) : m_text(std::move(text)) {}
    bool IsOpen() override { return true; }
    bool IsEof() override { return m_pos >= m_text.size(); }
    uint64_t Read(void* buffer, uint64_t size) override {
        // Clamped to what is left: with 5 bytes of text and m_pos at 3, a request for 8 copies 2,
        // and the next read returns 0.
        const uint64_t n = std::min<uint64_t>(size, m_text.size() - m_pos);
        std::memcpy(buffer, m_text.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::string m_text;
    uint64_t m_pos = 0;
};

std::string Ini(CFakeRegistry& key, bool recursive = true, const char* lineEnd = "\n") {
    TextSink sink;
    key.ExportIni(sink, recursive, stringEx(lineEnd));
    return sink.m_text;
}

void FromIni(CFakeRegistry& key, const std::string& text, bool withSubkeys = true, bool overwrite = true,
             const char* lineEnd = "\n") {
    TextSource source(text);
    key.ImportIni(source, withSubkeys, overwrite, stringEx(lineEnd));
}

std::string Csv(CFakeRegistry& key, int mode, bool recursive = true) {
    // Nothing here deletes the sink; the handle takes it over. The raw pointer is kept only to
    // read the text while the handle is still in scope.
    auto* sink = new TextSink;
    DataSinkHandle handle(sink);
    CCsvWriter writer(mode);
    writer.Open(handle, ',', '"', stringEx("\n"));
    key.ExportCsv(writer, recursive);
    // Closed before the text is read, so the result does not depend on whether the writer holds
    // rows back.
    writer.Close();
    return sink->m_text;
}

void FromCsv(CFakeRegistry& key, const std::string& text, bool withSubkeys = true, bool overwrite = true) {
    CCsvParser parser;
    // The temporary handle ends with this statement but the rows are read by the next one, so this
    // relies on the parser keeping the source alive.
    parser.Open(DataSourceHandle(new TextSource(text)), ',', '"', stringEx("\n"));
    key.ImportCsv(parser, withSubkeys, overwrite);
}

// A key holding every type, awkward names and a subkey tree.
CFakeRegistry Sample() {
    CFakeRegistry key;
    key.WriteStringValue(ToEx("plain"), ToEx("text"), false);
    // The name holds characters that have a meaning in an ini line, and the value holds line
    // breaks, the escape character "~", and the quote and comma that matter to csv.
    key.WriteStringValue(ToEx("a=b;c[x]:#~"), ToEx("line\nfeed\r~ \"q\",z"), false);
    key.WriteStringValue(ToEx("exp"), ToEx("%HOME%/x"), true);
    key.WriteStringValue(ToEx("empty"), ToEx(""), false);
    // The length is passed because the first byte is zero, which would end a C string at once.
    key.WriteBlobValue(ToEx("blob"), byteEx(reinterpret_cast<const uint8*>("\x00\x0a\xff"), 3));
    key.WriteBlobValue(ToEx("noblob"), byteEx());
    key.WriteDwordValue(ToEx("dw"), 0xFFFFFFFFu);
    key.WriteQwordValue(ToEx("qw"), ~uint64_t(0));
    // One above the largest signed 64-bit value, so reading it back through a signed type would
    // not give the same number.
    key.WriteQwordValue(ToEx("qw63"), uint64_t(1) << 63);
    key.WriteFloat8Value(ToEx("pi"), 3.14159265358979);
    // The smallest positive double; a form with too few digits, or one that rounds to zero, would
    // lose it.
    key.WriteFloat8Value(ToEx("tiny"), 5e-324);
    key.WriteFloat8Value(ToEx("inf"), -std::numeric_limits<double>::infinity());
    key.WriteBoolValue(ToEx("yes"), true);
    key.WriteBoolValue(ToEx("no"), false);
    key.WriteStringSetValue(ToEx("set"), {ToEx("ab"), ToEx(""), ToEx("c\"d\ne")});
    key.WriteStringSetValue(ToEx("noset"), {});
    CFakeRegistry sub = key.CreateSubkey(ToEx("S\\T=[1]"));
    sub.WriteDwordValue(ToEx("v"), 7);
    key.CreateSubkey(ToEx("Empty"));
    return key;
}

TEST(RegistryTextForms, IniExportText) {
    CFakeRegistry key;
    EXPECT_EQ(Ini(key), "");
    CFakeRegistry sub = key.CreateSubkey(ToEx("S"));
    sub.WriteDwordValue(ToEx("v"), 7);
    // A subkey is written as an empty line, its path in brackets, then name:TYPE=value. The top
    // key has no values, so nothing precedes the empty line.
    EXPECT_EQ(Ini(key), "\n[S]\nv:DWORD=7\n");
    EXPECT_EQ(Ini(key, false), "");
    // An empty line end makes the export write nothing, although the key has content.
    EXPECT_EQ(Ini(key, true, ""), "");

    CFakeRegistry values;
    values.WriteStringValue(ToEx("a=b;c"), ToEx("x\ny~"), false);
    values.WriteFloat8Value(ToEx("f"), 3.14159265);
    values.WriteFloat8Value(ToEx("n"), std::nan(""));
    values.WriteQwordValue(ToEx("q"), ~uint64_t(0));
    values.WriteStringSetValue(ToEx("s"), {ToEx("ab")});
    values.WriteStringSetValue(ToEx("e"), {});
    values.WriteBlobValue(ToEx("b"), byteEx(reinterpret_cast<const uint8*>("\x0a\xff\x10"), 3));
    values.WriteBoolValue(ToEx("t"), true);
    const std::string text = Ini(values, true, "\r\n");
    // Each line is looked for on its own, so the order of the values plays no part. In names and
    // texts "=" is written as ~+, ";" as ~<, a line feed as ~n and "~" as ~~, so the text "x",
    // line feed, "y~" becomes x~ny~~.
    for (const char* line : {"a~+b~<c:STRING=x~ny~~\r\n", "f:FLOAT=3.14159265\r\n", "n:FLOAT=nan\r\n",
                             "q:QWORD=18446744073709551615\r\n", "s:STRING_SET=03010000000A020000006162\r\n",
                             "e:STRING_SET=00\r\n", "b:BLOB=0A FF 10\r\n", "t:BOOL=yes\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

// Reads the value name of key after importing one ini line.
struct IniImportCase {
    std::string line;
    const char* name;
    RegValueType type;
    std::vector<unsigned> bytes; // the stored bytes
};

TEST(RegistryTextForms, IniImportLines) {
    // Gives the low n bytes of v, least significant first: le(16, 4) is 16, 0, 0, 0.
    auto le = [](uint64_t v, int n) {
        std::vector<unsigned> b;
        for (int i = 0; i < n; ++i)
            b.push_back((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto text = [](const std::string& s) { return std::vector<unsigned>(s.begin(), s.end()); };
    double third = 1.0 / 3;
    uint64_t thirdBits;
    // The expected value is the bit pattern of 1.0 / 3, so the 16 digits in the table must read
    // back to exactly that double.
    std::memcpy(&thirdBits, &third, 8);
    // Integers accept 0x for hex and a leading 0 for octal, and a DWORD keeps the low 32 bits, so
    // 4294967296 gives 0. Without a type the value is a string, and a name with two colons is
    // taken whole as a string's name. Blanks around name, type and value are dropped, and a ";"
    // inside a value does not start a comment.
    const std::vector<IniImportCase> cases = {
        {"flag:BOOL=1", "flag", kRegBool, {0}},
        {"flag:BOOL=True", "flag", kRegBool, {1}},
        {"flag:bool= y", "flag", kRegBool, {1}},
        {"n:DWORD=0x10", "n", kRegDword, le(16, 4)},
        {"n:DWORD=010", "n", kRegDword, le(8, 4)},
        {"n:DWORD=4294967296", "n", kRegDword, le(0, 4)},
        {"q:QWORD=18446744073709551615", "q", kRegQword, le(~uint64_t(0), 8)},
        {"q:QWORD=9223372036854775808", "q", kRegQword, le(uint64_t(1) << 63, 8)},
        {"q:QWORD=0xFFFFFFFFFFFFFFFF", "q", kRegQword, le(~uint64_t(0), 8)},
        {"q:QWORD=-1", "q", kRegQword, le(~uint64_t(0), 8)},
        {"f:FLOAT=0.3333333333333333", "f", kRegFloat8, le(thirdBits, 8)},
        {"f:FLOAT=-inf", "f", kRegFloat8, le(0xFFF0000000000000ull, 8)},
        {"f:FLOAT=inf", "f", kRegFloat8, le(0x7FF0000000000000ull, 8)},
        {"f:FLOAT=+2.5", "f", kRegFloat8, le(0x4004000000000000ull, 8)},
        {"b:BLOB=0A1B", "b", kRegBlob, {0x0A, 0x0B}},
        {"b:BLOB=0A 1B", "b", kRegBlob, {0x0A, 0x1B}},
        {"b:BLOB=", "b", kRegBlob, {}},
        {"x=5", "x", kRegString, text("5")},
        {"x:string=5", "x", kRegString, text("5")},
        {"a:b:DWORD=5", "a:b:DWORD", kRegString, text("5")},
        {"x:STRING=a ; b", "x", kRegString, text("a ; b")},
        {"  a~+b~<c : STRING =  x~ny~~ ", "a=b;c", kRegString, text("x\ny~")},
        {"e:STRING_EXP=%A%", "e", kRegExpString, text("%A%")},
        {"s:STRING_SET=00", "s", kRegStringSet, {}},
    };
    for (const auto& c : cases) {
        CFakeRegistry key;
        FromIni(key, c.line);
        // Reset for each line, so a type left by the line before cannot satisfy the check.
        RegValueType type = kRegNone;
        const byteEx data = key.ReadInternalValue(ToEx(c.name), type);
        EXPECT_EQ(type, c.type) << c.line;
        // For a string set only the type is compared; the empty byte list in its row is not used.
        if (c.type != kRegStringSet) {
            EXPECT_EQ(Bytes(data), c.bytes) << c.line;
        }
    }
    CFakeRegistry key;
    // The two comment lines, the line without "=" and the unknown type WORD are skipped without a
    // failure, which leaves f as the one value. NaN has many bit patterns, so it is tested with
    // isnan and not in the table above.
    FromIni(key, "f:FLOAT=nan\n; x=1\n# y=2\nnoequals\nk:WORD=1\n");
    double f = 0;
    key.ReadValueEx(ToEx("f"), f);
    EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(key.GetValueCount(), 1u);
}

TEST(RegistryTextForms, IniImportStructure) {
    CFakeRegistry key;
    // With overwrite off the first a stays. The header [] adds a subkey with an empty name, yet b,
    // which follows it, lands in the key itself.
    FromIni(key, "a=1\na=2\n\n[S\\T]\nv:DWORD=7\n[]\nb=3", true, false);
    stringEx s;
    key.ReadValue(ToEx("a"), s, false);
    EXPECT_EQ(ToStd(s), "1");
    EXPECT_TRUE(key.HasValueIn(ToEx("S\\T"), ToEx("v")));
    EXPECT_TRUE(key.HasValue(ToEx("b")));
    EXPECT_TRUE(key.HasSubkey(ToEx("")));

    CFakeRegistry over;
    FromIni(over, "a=1\na=2\n", true, true);
    over.ReadValue(ToEx("a"), s, false);
    EXPECT_EQ(ToStd(s), "2");

    CFakeRegistry stop;
    // With subkeys off the import ends at the first header: c is not read even though a value
    // after [] would belong to the key itself.
    FromIni(stop, "a=1\n[S]\nb=2\n[]\nc=3\n", false, true);
    EXPECT_TRUE(stop.HasValue(ToEx("a")));
    EXPECT_EQ(stop.GetValueCount(), 1u);
    EXPECT_EQ(stop.GetSubkeyCount(), 0u);

    CFakeRegistry none;
    FromIni(none, "a=1\n", true, true, "");
    EXPECT_EQ(none.GetValueCount(), 0u);
}

// A key with an empty name has its parent's path in both text forms, so its values would come back
// into the parent: the exports refuse it instead, at any depth.
TEST(RegistryTextForms, ExportsRefuseAKeyWithAnEmptyName) {
    // The empty name stands alone, above x, and between S and T.
    for (const char* header : {"[]", "[\\x]", "[S\\\\T]"}) {
        CFakeRegistry key;
        FromIni(key, std::string("a=1\n") + header + "\nb=2\n");
        const Caught ini = CatchExp<regExp>([&] { Ini(key); });
        EXPECT_EQ(ini.code, 17) << header;
        // A search from position 0 can match only at the start, so this tests a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(ini.message.rfind(
                      "CFakeRegistry::ExportIni - failed export to ini\n@ a key with an empty name", 0),
                  0u)
            << header << ": " << ini.message;
        const Caught csv = CatchExp<regExp>([&] { Csv(key, 0); });
        EXPECT_EQ(csv.code, 17) << header;
        EXPECT_EQ(csv.message.rfind(
                      "CFakeRegistry::ExportCsv - failed export to csv\n@ a key with an empty name", 0),
                  0u)
            << header << ": " << csv.message;
        // Without the keys below, the key's own values are written.
        EXPECT_EQ(Ini(key, false).rfind("a:STRING=1\n", 0), 0u) << header;
    }
}

TEST(RegistryTextForms, ImportFailures) {
    struct FailCase {
        std::string text;
        std::string first;
    };
    // The image is hex text with its count least significant byte first. 0302000000 announces two
    // members and holds none; FFFFFF7F is the largest signed 32-bit count and FFFFFFFF is -1,
    // which is refused with a message of its own.
    const std::vector<FailCase> cases = {
        {"s:STRING_SET=", "CFakeRegistry::ImportIni - failed import from ini\n@ CISXFBasic::_CheckBound"},
        {"s:STRING_SET=0302000000",
         "CFakeRegistry::ImportIni - failed import from ini\n@ CISXFBasic::_CheckBound"},
        {"s:STRING_SET=03FFFFFF7F",
         "CFakeRegistry::ImportIni - failed import from ini\n@ CISXFBasic::_CheckBound"},
        {"s:STRING_SET=03FFFFFFFF", "CFakeRegistry::ImportIni - failed import from ini\n@ string set image"},
        {"s:STRING_SET=030100000003",
         "CFakeRegistry::ImportIni - failed import from ini\n@ CISXFReader::_GetAndVerifyType"},
    };
    for (const auto& c : cases) {
        CFakeRegistry key;
        key.WriteDwordValue(ToEx("kept"), 1);
        // The line a=1 comes before the bad one, so it is already stored when the import fails.
        const Caught f = CatchExp<regExp>([&] { FromIni(key, "a=1\n" + c.text); });
        EXPECT_EQ(f.code, 18) << c.text;
        EXPECT_EQ(f.message.substr(0, c.first.size()), c.first) << c.text;
        // What was stored before the failure stays.
        EXPECT_TRUE(key.HasValue(ToEx("a"))) << c.text;
    }
    CFakeRegistry key;
    const Caught f = CatchExp<regExp>([&] { FromCsv(key, ",s,STRING_SET,\n\"x\"y\n"); });
    EXPECT_EQ(f.code, 18);
    // 50 is the length of the first message line with its line break; the cause below it is not
    // compared.
    EXPECT_EQ(f.message.substr(0, 50), "CFakeRegistry::ImportCsv - failed import from csv\n");
}

TEST(RegistryTextForms, CsvRows) {
    CFakeRegistry key;
    key.WriteStringValue(ToEx("n"), ToEx("a\"b\nc,d"), false);
    EXPECT_EQ(Csv(key, 0, false), ",n,STRING,\"a~`b~nc,d\"\n");
    CFakeRegistry sub = key.CreateSubkey(ToEx("S"));
    sub.WriteDwordValue(ToEx("v"), 7);
    // A row is path, name, type and value. A subkey first gets a KEY row with an empty name, then
    // the rows of its values.
    EXPECT_EQ(Csv(key, 0), ",n,STRING,\"a~`b~nc,d\"\nS,,KEY,\nS,v,DWORD,7\n");

    CFakeRegistry in;
    // With subkeys off the rows of S and T are passed over, as are the rows that do not have four
    // fields. The type may have blanks around it and any case, while a string keeps the blanks of
    // its name and value. That leaves a, b, c, " sp " and bl.
    FromCsv(in,
            "S,v,DWORD,7\n,a, string ,x\n,b,BOOL, Yes\n,c,BOOL,1\nT,,KEY,\n,,KEY,\n"
            "x,y,z\n1,2,3,4,5\n, sp ,STRING, v \n\n,bl,BLOB, 0A FF \n",
            false, true);
    EXPECT_FALSE(in.HasSubkey(ToEx("S")));
    EXPECT_FALSE(in.HasSubkey(ToEx("T")));
    stringEx s;
    in.ReadValue(ToEx("a"), s, false);
    EXPECT_EQ(ToStd(s), "x");
    in.ReadValue(ToEx(" sp "), s, false);
    EXPECT_EQ(ToStd(s), " v ");
    bool b = false;
    in.ReadValueEx(ToEx("b"), b);
    EXPECT_TRUE(b);
    // b is still true from the read before, so false can only come from the row of c.
    in.ReadValueEx(ToEx("c"), b);
    EXPECT_FALSE(b);
    byteEx blob;
    in.ReadValue(ToEx("bl"), blob);
    EXPECT_EQ(Bytes(blob), std::vector<unsigned>({0x0A, 0xFF}));
    EXPECT_EQ(in.GetValueCount(), 5u);

    CFakeRegistry withKeys;
    // A value row creates the path it names, a KEY row creates a key without values, and with
    // overwrite off the first a stays.
    FromCsv(withKeys, "S\\U,v,DWORD,7\nT,,KEY,\n,,KEY,\n,a,STRING,1\n,a,STRING,2\n", true, false);
    EXPECT_TRUE(withKeys.HasValueIn(ToEx("S\\U"), ToEx("v")));
    EXPECT_TRUE(withKeys.HasSubkey(ToEx("T")));
    EXPECT_TRUE(withKeys.HasSubkey(ToEx("")));
    withKeys.ReadValue(ToEx("a"), s, false);
    EXPECT_EQ(ToStd(s), "1");
}

// Import, export and import again gives an equal key, in the ini form and in the csv form of every
// quote mode; numbers come back to the bit.
TEST(RegistryTextForms, RoundTrips) {
    CFakeRegistry sample = Sample();
    {
        CFakeRegistry back;
        FromIni(back, Ini(sample));
        // The ini form splits a subkey name holding "\" into two levels, as it always has.
        EXPECT_TRUE(back.HasValueIn(ToEx("S\\T=[1]"), ToEx("v")));
        double pi = 0, tiny = 0;
        back.ReadValueEx(ToEx("pi"), pi);
        back.ReadValueEx(ToEx("tiny"), tiny);
        EXPECT_EQ(pi, 3.14159265358979);
        EXPECT_EQ(tiny, 5e-324);
        CFakeRegistry again;
        FromIni(again, Ini(back));
        // Compared with back and not with the sample, whose subkey name may be split by the first
        // import.
        EXPECT_TRUE(again.Equals(back, true));
        EXPECT_EQ(Ini(again), Ini(back));
    }
    for (int mode = 0; mode < 3; ++mode) {
        CFakeRegistry back;
        FromCsv(back, Csv(sample, mode));
        CFakeRegistry again;
        FromCsv(again, Csv(back, mode));
        EXPECT_TRUE(again.Equals(back, true)) << mode;
        uint64_t q = 0;
        back.ReadValue(ToEx("qw"), q);
        // This number has no exact double, so a trip through floating point would show here.
        EXPECT_EQ(q, ~uint64_t(0));
        std::vector<stringEx> set;
        back.ReadValue(ToEx("set"), set);
        // An assert, because the next line reads set[2].
        ASSERT_EQ(set.size(), 3u);
        EXPECT_EQ(ToStd(set[2]), "c\"d\ne");
    }
}

} // namespace
