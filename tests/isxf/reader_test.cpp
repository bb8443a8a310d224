// The item reader over every source: the results and failures of each read on the byte sequences
// of the format, budgets per fetch, peeks, skipping every type byte, and the caller-buffer reads.
#include <cmath>
#include <cstring>
#include <optional>

#include "isxf_test_util.h"
#include "reader_instances.h"
#include "support/strings.h"

using namespace Zorv;
using namespace IsxfTest;
using ZorvTest::ToStd;

namespace {

// Checks CISXFReader by feeding it literal item bytes and comparing the result or exception text,
// the bytes taken and the budget left. An item is a type byte followed by a fixed payload, by a
// 4-byte little-endian length and that many bytes, or by nothing. ReadOp lets a table row name a
// read as data; Read turns it into the member call, and OnEachReader repeats it over the different
// sources. The later tests use RationedSource alone, whose record of requested sizes shows what
// was fetched and when.
enum ReadOp {
    rBool,
    rInt32,
    rInt64,
    rDouble,
    rSize,
    rSmallEnum,
    rString,
    rStringValue,
    rBlob,
    rBlobValue,
    // only over a general data source
    rInt8,
    rInt16,
    rFloat,
    rLongDouble,
    rWString,
    rWStringValue,
    rIgnore,
    rCtrlCode,
    rSegNumber,
    rEnum,
    rID,
    rBigSize,
    rCommand,
    rBigID,
    rSmallID,
    rTinyID,
    rSmallVersion,
    rVersion,
    rEofSeg,
    rBigSegNumber,
    rEofBigSeg,
    rCompactCommand,
};

// Floating values are compared by their bytes, so NaN payloads and signed zeros count. A long
// double is cut to 10 bytes because the x86 extended format holds its value there; the rest of the
// object is padding with no defined content.
template <class T> std::string Bits(T v) {
    return Hex(&v, std::is_same_v<T, long double> ? 10 : sizeof v);
}

// The outcome of one read, or nothing when the instance lacks the member.
template <class R> std::optional<std::string> Read(R& r, ReadOp op) {
    auto num = [](auto v) { return std::to_string(v); };
    // The cases in this first switch without a requires test are called on every reader type, so a
    // reader that lacks one of those members stops the test from compiling.
    switch (op) {
    case rBool:
        return Outcome([&] { return num(int(r.GetBool())); });
    case rInt32:
        return Outcome([&] { return num(r.GetInt32()); });
    case rInt64:
        return Outcome([&] { return num(r.GetInt64()); });
    case rDouble:
        return Outcome([&] { return Bits(r.GetDouble()); });
    case rSize:
        return Outcome([&] { return num(r.GetSize()); });
    case rSmallEnum:
        return Outcome([&] { return num(int(r.GetSmallEnum())); });
    case rString:
        return Outcome([&] {
            stringEx s;
            r.ReadString(s);
            return ToStd(s);
        });
    case rStringValue:
        // The requires test depends on R, so for a reader without this overload the call is
        // discarded at compile time and the case falls through to nullopt.
        if constexpr (requires { r.ReadString(); }) return Outcome([&] { return ToStd(r.ReadString()); });
        return std::nullopt;
    case rBlob:
        // Only the overload that fills a caller's byteEx is tested for here; the one returning a
        // value is called unconditionally under rBlobValue.
        if constexpr (requires(byteEx& b) { r.ReadBlob(b); })
            return Outcome([&] {
                byteEx b;
                r.ReadBlob(b);
                return Hex(b);
            });
        return std::nullopt;
    case rBlobValue:
        return Outcome([&] { return Hex(r.ReadBlob()); });
    default:
        break;
    }
    // IgnoreNext stands for the whole group of reads below. A reader type that has it must have
    // all of them, and a type without it answers nullopt for these operations.
    if constexpr (requires { r.IgnoreNext(); }) {
        switch (op) {
        case rInt8:
            return Outcome([&] { return num(int(r.GetInt8())); });
        case rInt16:
            return Outcome([&] { return num(r.GetInt16()); });
        case rFloat:
            return Outcome([&] { return Bits(r.GetFloat()); });
        case rLongDouble:
            return Outcome([&] { return Bits(r.GetLongDouble()); });
        case rWString:
            return Outcome([&] {
                wstringEx w;
                r.ReadWString(w);
                // Length counts characters while Hex takes bytes, hence the factor 4 for the size
                // of wchar_t on this platform.
                return Hex(w.CStr(), 4 * w.Length());
            });
        case rWStringValue:
            return Outcome([&] {
                wstringEx w = r.ReadWString();
                return Hex(w.CStr(), 4 * w.Length());
            });
        case rIgnore:
            // IgnoreNext returns nothing, so the empty string makes success read as "ok " with
            // nothing behind it. The end-of-segment reads below do the same.
            return Outcome([&] {
                r.IgnoreNext();
                return std::string();
            });
        case rCtrlCode:
            return Outcome([&] { return num(int(r.GetCtrlCode())); });
        case rSegNumber:
            return Outcome([&] { return num(r.GetSegNumber()); });
        case rEnum:
            return Outcome([&] { return num(r.GetEnum()); });
        case rID:
            return Outcome([&] { return num(r.GetID()); });
        case rBigSize:
            return Outcome([&] { return num(r.GetBigSize()); });
        case rCommand:
            return Outcome([&] { return num(r.GetCommand()); });
        case rBigID:
            return Outcome([&] { return num(r.GetBigID()); });
        case rSmallID:
            return Outcome([&] { return num(r.GetSmallID()); });
        case rTinyID:
            return Outcome([&] { return num(int(r.GetTinyID())); });
        case rSmallVersion:
            return Outcome([&] { return num(int(r.GetSmallVersion())); });
        case rVersion:
            return Outcome([&] { return num(r.GetVersion()); });
        case rEofSeg:
            return Outcome([&] {
                r.GetEofSegNumber();
                return std::string();
            });
        case rBigSegNumber:
            return Outcome([&] { return num(r.GetBigSegNumber()); });
        case rEofBigSeg:
            return Outcome([&] {
                r.GetEofBigSegNumber();
                return std::string();
            });
        case rCompactCommand:
            return Outcome([&] { return num(r.GetCompactCommand()); });
        default:
            break;
        }
    }
    // Reached when the reader type lacks the requested member; the caller takes nullopt as "not
    // applicable", not as a failure.
    return std::nullopt;
}

// Replaced by comparison in the table test, so no row may use this number as a real budget.
constexpr int64_t kSized = -12345; // the budget is the size of the bytes
// A consumed count cannot be negative, so -1 is free to mean that the row does not check it.
constexpr int64_t kAny = -1;       // the consumed count differs between sources

// One read and its expected effects. The consumed and left fields are separate because a failure
// can part them: a 7-byte string item claiming 3 characters with only 2 present takes 5 bytes from
// the source, yet ends with a budget of 0.
struct ReadRow {
    const char* name;
    const char* bytes;
    ReadOp op;
    int64_t budget;
    // The full text that Outcome builds, so a row pins the exception code and the exact message as
    // well as the value.
    std::string outcome;
    int64_t consumed;
    int64_t left; // budget afterwards
};

// A void item where a code is required raises code 1, the same code as a wrong type; only the
// message tells them apart.
std::string VoidText(const char* message) {
    return std::string("exp 1: ") + message;
}

// A budget is charged before each fetch, and the bound message shows the remainder that the charge
// would leave. With budget 4, an int32 pays 1 for its type, leaving 3; the 4-byte payload would
// leave -1, so the message says -1, the payload is not fetched and the budget ends at 0. A wrong
// type costs only its type byte: a size read over a 5-byte int32 item leaves 4. Lengths of wide
// strings are in bytes, so 5 gives one character, but all 5 bytes are consumed.
const std::vector<ReadRow>& Rows() {
    // Built once, on the first call, because the expected texts are put together at run time;
    // callers share the same constant table.
    static const std::vector<ReadRow> rows = {
        // data reads and the void rule
        {"int32 42", "03 2A 00 00 00", rInt32, kSized, "ok 42", 5, 0},
        {"int32 from void", "00", rInt32, kSized, "ok 0", 1, 0},
        {"int32 over type 5", "05", rInt32, kSized, WrongText(3, 5), 1, 0},
        {"int32 over type 255", "FF", rInt32, kSized, WrongText(3, 255), 1, 0},
        {"bool true", "09", rBool, kSized, "ok 1", 1, 0},
        {"bool from void", "00", rBool, kSized, "ok 0", 1, 0},
        {"bool over a string", "0A", rBool, kSized, WrongText(9, 10), 1, 0},
        {"int64", "05 CE 6E 11 8D 26 4A AD EC", rInt64, kSized, "ok -1392375180351672626", 9, 0},
        {"double", "07 10 EC 70 71 CF 6E FB 7D", rDouble, kSized, "ok 10 EC 70 71 CF 6E FB 7D", 9, 0},
        {"double from void", "00", rDouble, 3, "ok 00 00 00 00 00 00 00 00", 1, 2},
        {"int8", "01 FF", rInt8, kSized, "ok -1", 2, 0},
        {"int16 0x1234", "02 34 12", rInt16, kSized, "ok 4660", 3, 0},
        {"float NaN keeps its bits", "06 01 00 C0 7F", rFloat, kSized, "ok 01 00 C0 7F", 5, 0},
        {"long double ignores the last six bytes", "08 00 00 00 00 00 00 00 80 FF 3F AA BB CC DD EE FF",
         rLongDouble, kSized, "ok 00 00 00 00 00 00 00 80 FF 3F", 17, 0},
        {"long double from void", "00", rLongDouble, kSized, "ok 00 00 00 00 00 00 00 00 00 00", 1, 0},
        // code reads
        {"size 0", "84 00 00 00 00", rSize, kSized, "ok 0", 5, 0},
        {"size from void", "00", rSize, kSized, VoidText("CISXFReader::GetSize - size can't be void"), 1, 0},
        {"size over an int32", "03 01 00 00 00", rSize, kSized, WrongText(132, 3), 1, 4},
        {"small enumeration 7", "8A 07", rSmallEnum, kSized, "ok 7", 2, 0},
        {"small enumeration from void", "00", rSmallEnum, kSized,
         VoidText("CISXFReader::GetSmallEnum - small enumeration can't be void"), 1, 0},
        {"control code", "80 07", rCtrlCode, kSized, "ok 7", 2, 0},
        {"segment number", "81 02 01", rSegNumber, kSized, "ok 258", 3, 0},
        {"enumeration", "82 04 03 02 01", rEnum, kSized, "ok 16909060", 5, 0},
        {"identification", "83 FF FF FF FF", rID, kSized, "ok 4294967295", 5, 0},
        {"big size", "85 08 07 06 05 04 03 02 01", rBigSize, kSized, "ok 72623859790382856", 9, 0},
        {"command", "86 05 00 00 00", rCommand, kSized, "ok 5", 5, 0},
        {"big identification", "87 FF FF FF FF FF FF FF FF", rBigID, kSized, "ok 18446744073709551615", 9, 0},
        {"small identification", "88 EF BE", rSmallID, kSized, "ok 48879", 3, 0},
        {"tiny identification", "89 00", rTinyID, kSized, "ok 0", 2, 0},
        {"small version", "8B 02", rSmallVersion, kSized, "ok 2", 2, 0},
        {"version", "8C 04 03", rVersion, kSized, "ok 772", 3, 0},
        {"end of segment", "8D", rEofSeg, kSized, "ok ", 1, 0},
        {"big segment number", "8E 09 00 00 00", rBigSegNumber, kSized, "ok 9", 5, 0},
        {"end of big segment", "8F", rEofBigSeg, kSized, "ok ", 1, 0},
        {"compact command", "90 0B 0A", rCompactCommand, kSized, "ok 2571", 3, 0},
        {"end of segment over the big mark", "8F", rEofSeg, kSized, WrongText(141, 143), 1, 0},
        // string objects
        {"string abc", "0A 03 00 00 00 61 62 63", rString, kSized, "ok abc", 8, 0},
        {"string abc by value", "0A 03 00 00 00 61 62 63", rStringValue, kSized, "ok abc", 8, 0},
        {"string from void", "00", rString, kSized, "ok ", 1, 0},
        {"string of length 0", "0A 00 00 00 00", rString, kSized, "ok ", 5, 0},
        {"string longer than the budget", "0A 03 00 00 00 61 62", rString, kSized, BoundText(3, -1), 5, 0},
        {"string longer than the data", "0A 03 00 00 00 61 62", rString, kIsxfUnbounded, ShortText(3, 2),
         kAny, kIsxfUnbounded},
        {"string over a blob", "0C 01 00 00 00 61", rString, kSized, WrongText(10, 12), 1, 5},
        {"blob", "0C 02 00 00 00 AA BB", rBlobValue, kSized, "ok AA BB", 7, 0},
        {"blob by reference", "0C 02 00 00 00 AA BB", rBlob, kSized, "ok AA BB", 7, 0},
        {"blob from void", "00", rBlobValue, kSized, "ok ", 1, 0},
        {"wide ab", "0B 08 00 00 00 61 00 00 00 62 00 00 00", rWString, kSized, "ok 61 00 00 00 62 00 00 00",
         13, 0},
        {"wide length 5 keeps one unit", "0B 05 00 00 00 61 00 00 00 62", rWStringValue, kSized,
         "ok 61 00 00 00", 10, 0},
        {"wide from void", "00", rWStringValue, kSized, "ok ", 1, 0},
        // budgets: charged per fetch, before it
        {"budget 0 fails before any fetch", "03 2A 00 00 00", rInt32, 0, BoundText(1, -1), 0, 0},
        {"budget ends inside the payload", "03 2A 00 00 00", rInt32, 4, BoundText(4, -1), 1, 0},
        {"budget ends inside the length", "0A 03 00 00 00 61 62 63", rString, 3, BoundText(4, -2), 1, 0},
        {"unbounded budget is never charged", "03 2A 00 00 00", rInt32, kIsxfUnbounded, "ok 42", 5,
         kIsxfUnbounded},
        // sources that end inside a field
        {"no type byte", "", rInt32, kIsxfUnbounded, ShortText(1, 0), 0, kIsxfUnbounded},
        {"payload cut short", "03 2A 00", rInt32, kIsxfUnbounded, ShortText(4, 2), kAny, kIsxfUnbounded},
        {"length cut short", "0C 03 00", rBlobValue, kIsxfUnbounded, ShortText(4, 2), kAny, kIsxfUnbounded},
        {"huge length in a short stream", "0A FF FF FF FF 61 62 63 64 65", rString, kIsxfUnbounded,
         ShortText(4294967295u, 5), kAny, kIsxfUnbounded},
        {"skip cut short", "0A 05 00 00 00 61", rIgnore, kIsxfUnbounded, ShortText(5, 1), kAny,
         kIsxfUnbounded},
        // skipping
        {"skip a string", "0A 03 00 00 00 61 62 63", rIgnore, kSized, "ok ", 8, 0},
        {"skip type 4", "04", rIgnore, kSized,
         "exp 3: CISXFReader::IgnoreNext - unknown data type\n  type = 4", 1, 0},
        {"skip type 13", "0D", rIgnore, kSized,
         "exp 3: CISXFReader::IgnoreNext - unknown data type\n  type = 13", 1, 0},
        {"skip type 200", "C8", rIgnore, kSized,
         "exp 3: CISXFReader::IgnoreNext - unknown data type\n  type = 200", 1, 0},
    };
    return rows;
}

} // namespace

TEST(IsxfReader, ByteSequencesReadTheSameOverEverySource) {
    for (const ReadRow& row : Rows()) {
        const std::string bytes = Bin(row.bytes);
        // Most rows want a budget that exactly covers their bytes. For example, the five bytes of
        // "03 2A 00 00 00" give 5, which a complete read brings down to 0.
        const int64_t budget = row.budget == kSized ? static_cast<int64_t>(bytes.size()) : row.budget;
        int ran = 0;
        // The lambda is generic because each instance is a different reader type, and consumed is
        // a callable so that the position can be asked after the read.
        OnEachReader(bytes, budget, [&](const char* name, auto& r, auto consumed) {
            SCOPED_TRACE(std::string(row.name) + " over " + name);
            const std::optional<std::string> got = Read(r, row.op);
            // This leaves only the lambda; OnEachReader goes on with its next instance.
            if (!got) return;
            ++ran;
            EXPECT_EQ(*got, row.outcome);
            if (row.consumed != kAny) {
                EXPECT_EQ(consumed(), row.consumed);
            }
            // The budget must agree over every source, even where the consumed count is not
            // compared.
            EXPECT_EQ(r.GetBudget(), row.left);
        });
        // The two readers over TDataSource support all the operations, so fewer than two runs
        // means that a row was skipped where it should have been checked. Without this a row
        // nobody ran would pass.
        EXPECT_GE(ran, 2) << row.name;
    }
}

TEST(IsxfReader, VoidCodeItemsRaiseTheirOwnMessage) {
    // One entry for each of the code types 128 to 144. Void stands in for a default value in data
    // reads, but a code read must refuse it.
    const std::pair<ReadOp, const char*> cases[] = {
        {rCtrlCode, "CISXFReader::GetCtrlCode - control code can't be void"},
        {rSegNumber, "CISXFReader::GetSegNumber - segment number can't be void"},
        {rEnum, "CISXFReader::GetEnum - enumeration can't be void"},
        {rID, "CISXFReader::GetID - identification can't be void"},
        {rSize, "CISXFReader::GetSize - size can't be void"},
        {rBigSize, "CISXFReader::GetBigSize - big size can't be void"},
        {rCommand, "CISXFReader::GetCommand - command code can't be void"},
        {rBigID, "CISXFReader::GetBigID - identification can't be void"},
        {rSmallID, "CISXFReader::GetSmallID - small identification can't be void"},
        {rTinyID, "CISXFReader::GetTinyID - tiny identification can't be void"},
        {rSmallEnum, "CISXFReader::GetSmallEnum - small enumeration can't be void"},
        {rSmallVersion, "CISXFReader::GetSmallVersion - small version can't be void"},
        {rVersion, "CISXFReader::GetVersion - version can't be void"},
        {rEofSeg, "CISXFReader::GetEofSegNumber - segment ending number can't be void"},
        {rBigSegNumber, "CISXFReader::GetBigSegNumber - big segment number can't be void"},
        {rEofBigSeg, "CISXFReader::GetEofBigSegNumber - big segment ending number can't be void"},
        {rCompactCommand, "CISXFReader::GetCompactCommand - compact command code can't be void"},
    };
    for (const auto& [op, message] : cases) {
        SCOPED_TRACE(message);
        // The void item is consumed; the item behind it is next.
        RationedSource src(Bin("00 09"));
        // The budget of 2 covers the void byte and the bool behind it. The refused read pays 1,
        // which leaves exactly enough for GetBool.
        CISXFReader<TDataSource> r(2, &src);
        EXPECT_EQ(*Read(r, op), std::string("exp 1: ") + message);
        EXPECT_EQ(r.GetBudget(), 1);
        EXPECT_TRUE(r.GetBool());
    }
}

TEST(IsxfReader, PeeksChargeTheTypeByteOnce) {
    RationedSource src(Bin("01 7F 00 84 00 00 00 00"));
    CISXFReader<TDataSource> r(8, &src);
    // The first peek fetches the type byte and holds it; later peeks and tests look at the held
    // type without touching the source.
    EXPECT_EQ(r.PeekType(), 1);
    EXPECT_EQ(r.PeekType(), 1);
    EXPECT_TRUE(r.IsNextInt8());
    EXPECT_TRUE(r.IsNextType(1));
    EXPECT_FALSE(r.IsNextVoid());
    EXPECT_FALSE(r.IsNextInt16());
    // Six peeks and tests have cost one byte: 8 - 1 = 7.
    EXPECT_EQ(r.GetBudget(), 7);
    EXPECT_EQ(r.GetInt8(), 127);
    EXPECT_EQ(r.GetBudget(), 6); // 2 bytes in all for the item
    // -1 means that no type is held. GetInt8 used up the held type together with its payload, so
    // the next test must fetch again.
    EXPECT_EQ(r.GetPeekedType(), -1);

    // Void passes every data test and IsNextType, even of a code type, but no code test.
    EXPECT_TRUE(r.IsNextVoid());
    EXPECT_TRUE(r.IsNextInt32());
    EXPECT_TRUE(r.IsNextString());
    EXPECT_TRUE(r.IsNextType(132));
    EXPECT_FALSE(r.IsNextSize());
    EXPECT_FALSE(r.IsNextCtrlCode());
    // Even a refused read uses up the held void, which is why the next test sees type 132 and not
    // the void again.
    EXPECT_EQ(Read(r, rSize), "exp 1: CISXFReader::GetSize - size can't be void");
    // A code item passes its own test and IsNextType, not a data test.
    EXPECT_TRUE(r.IsNextSize());
    EXPECT_TRUE(r.IsNextType(132));
    EXPECT_FALSE(r.IsNextInt32());
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_EQ(r.GetBudget(), 0);
    // In order: type 1, its one-byte payload, the void, type 132 and its four-byte value. The many
    // tests in between add no request.
    EXPECT_EQ(src.asked, (std::vector<uint64_t>{1, 1, 1, 1, 4}));
}

TEST(IsxfReader, PerTypeIsNextOperations) {
    using IsNext = bool (CISXFReader<TDataSource>::*)();
    // The pairs give the type byte and the test that should accept it. Type 4 has no entry because
    // it is not an assigned type.
    const std::pair<int, IsNext> data[] = {
        {1, &CISXFReader<TDataSource>::IsNextInt8},       {2, &CISXFReader<TDataSource>::IsNextInt16},
        {3, &CISXFReader<TDataSource>::IsNextInt32},      {5, &CISXFReader<TDataSource>::IsNextInt64},
        {6, &CISXFReader<TDataSource>::IsNextFloat},      {7, &CISXFReader<TDataSource>::IsNextDouble},
        {8, &CISXFReader<TDataSource>::IsNextLongDouble}, {9, &CISXFReader<TDataSource>::IsNextBool},
        {10, &CISXFReader<TDataSource>::IsNextString},    {11, &CISXFReader<TDataSource>::IsNextWString},
        {12, &CISXFReader<TDataSource>::IsNextBlob},
    };
    const std::pair<int, IsNext> codes[] = {
        {128, &CISXFReader<TDataSource>::IsNextCtrlCode},
        {129, &CISXFReader<TDataSource>::IsNextSegNumber},
        {130, &CISXFReader<TDataSource>::IsNextEnum},
        {131, &CISXFReader<TDataSource>::IsNextID},
        {132, &CISXFReader<TDataSource>::IsNextSize},
        {133, &CISXFReader<TDataSource>::IsNextBigSize},
        {134, &CISXFReader<TDataSource>::IsNextCommand},
        {135, &CISXFReader<TDataSource>::IsNextBigID},
        {136, &CISXFReader<TDataSource>::IsNextSmallID},
        {137, &CISXFReader<TDataSource>::IsNextTinyID},
        {138, &CISXFReader<TDataSource>::IsNextSmallEnum},
        {139, &CISXFReader<TDataSource>::IsNextSmallVersion},
        {140, &CISXFReader<TDataSource>::IsNextVersion},
        {141, &CISXFReader<TDataSource>::IsNextEofSegNumber},
        {142, &CISXFReader<TDataSource>::IsNextBigSegNumber},
        {143, &CISXFReader<TDataSource>::IsNextEofBigSegNumber},
        {144, &CISXFReader<TDataSource>::IsNextCompactCommand},
    };
    // Each question gets a new reader over a single byte, since a reader keeps its peeked type and
    // would give the next test a stale answer.
    auto answer = [](IsNext test, int type) {
        RationedSource src(std::string(1, static_cast<char>(type)));
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        return (r.*test)();
    };
    for (const auto& [code, test] : data) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(answer(test, code));
        EXPECT_TRUE(answer(test, 0));
        // The wrong type tried is 3, except for the int32 test itself, which is tried with 5. Both
        // are assigned data types, so the refusal is about the kind.
        EXPECT_FALSE(answer(test, code == 3 ? 5 : 3));
    }
    for (const auto& [code, test] : codes) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(answer(test, code));
        // This is the difference from the data tests above: void is not accepted as a code.
        EXPECT_FALSE(answer(test, 0));
        // Each test is tried with the next code up; 144 wraps round to 128 so that the wrong type
        // is still an assigned code.
        EXPECT_FALSE(answer(test, code == 144 ? 128 : code + 1));
    }
}

TEST(IsxfReader, IgnoreNextOnEveryTypeByte) {
    for (int type = 0; type < 256; ++type) {
        SCOPED_TRACE(type);
        // The width table decides both the bytes built for the item and the expected outcome, so
        // this test checks that IgnoreNext agrees with the table, not that the table is right.
        const int width = IsxfPayloadWidth(type);
        std::string item(1, static_cast<char>(type));
        // The run marker must be tested before the plain widths, because a run needs a length
        // field in front of its bytes: here 3, then "xyz".
        if (width == kIsxfRun)
            item += Bin("03 00 00 00 78 79 7A");
        else if (width > 0)
            item += std::string(static_cast<size_t>(width), '\x11');
        // A true item behind it shows where the reader stands.
        RationedSource src(item + "\x09");
        // One byte more than the item, to pay for the bool that follows it.
        const auto budget = static_cast<int64_t>(item.size() + 1);
        CISXFReader<TDataSource> r(budget, &src);
        if (width == kIsxfUnassigned) {
            const std::string text =
                "exp 3: CISXFReader::IgnoreNext - unknown data type\n  type = " + std::to_string(type);
            EXPECT_EQ(*Read(r, rIgnore), text);
            // An unknown type has no known length, so the reader cannot step over it. It stays
            // held, charged once.
            EXPECT_EQ(r.GetPeekedType(), type);
            EXPECT_EQ(r.GetBudget(), budget - 1);
            // Again: the held type raises the same, nothing fetched or charged.
            EXPECT_EQ(*Read(r, rIgnore), text);
            EXPECT_EQ(src.asked.size(), 1u);
            EXPECT_EQ(r.GetBudget(), budget - 1);
            // A read takes the held type and refuses it.
            EXPECT_EQ(*Read(r, rInt8), WrongText(1, type));
            // Unlike IgnoreNext, a typed read uses up the held type even when it refuses it.
            EXPECT_EQ(r.GetPeekedType(), -1);
        } else {
            EXPECT_EQ(*Read(r, rIgnore), "ok ");
            // The source must stand exactly behind the item; a skip that is one byte off would
            // also make the bool read below fail.
            EXPECT_EQ(src.Position(), item.size());
            EXPECT_EQ(r.GetBudget(), 1);
            EXPECT_TRUE(r.GetBool());
            EXPECT_EQ(r.GetBudget(), 0);
        }
    }
}

TEST(IsxfReader, IgnoreNextAfterAPeekChargesTheTypeOnce) {
    RationedSource src(Bin("0A 03 00 00 00 61 62 63"));
    CISXFReader<TDataSource> r(8, &src);
    EXPECT_TRUE(r.IsNextString());
    r.IgnoreNext();
    // The peek pays 1 for the type, and the skip pays 4 for the length and 3 for the text: 8 in
    // all. Charging the type again would exceed the budget.
    EXPECT_EQ(r.GetBudget(), 0);
    EXPECT_EQ(src.Position(), 8u);
}

TEST(IsxfReader, CallerBufferReadsCheckTheCapacity) {
    const std::string item = Bin("0A 03 00 00 00 61 62 63");
    auto fresh = [&](const std::string& bytes) { return RationedSource(bytes); };
    char buf[8];

    { // L + 1 fits: the text and its NUL.
        RationedSource src = fresh(item);
        CISXFReader<TDataSource> r(8, &src);
        std::memset(buf, 'Z', sizeof buf);
        // Capacity 4 is the smallest that works for "abc", while the returned length 3 leaves out
        // the terminator.
        EXPECT_EQ(r.GetString(buf, 4), 3u);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(r.GetBudget(), 0);
    }
    { // L does not: requested and supplied are both L; nothing is written; L is not charged.
        RationedSource src = fresh(item);
        CISXFReader<TDataSource> r(8, &src);
        std::memset(buf, 'Z', sizeof buf);
        // The text alone would fit in 3 bytes, but its terminator would not, so the message shows
        // two equal numbers.
        EXPECT_EQ(Outcome([&] { return std::to_string(r.GetString(buf, 3)); }),
                  "exp 2: CISXFReader::GetString - overflow: buffer too small\n  requested size = 3\n"
                  "  user supplied  = 3");
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(8, 'Z'));
        // Only the type and the length were paid, 8 - 1 - 4 = 3, and the three text bytes are
        // still in the source. The capacity is therefore checked before the run is charged or
        // fetched.
        EXPECT_EQ(r.GetBudget(), 3);
        EXPECT_EQ(src.Position(), 5u);
    }
    const std::string blob = Bin("0C 02 00 00 00 AA BB");
    {
        RationedSource src = fresh(blob);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        uint8_t out[2];
        // A blob gets no terminator, so a capacity equal to its length is enough.
        EXPECT_EQ(r.GetBlob(out, 2), 2u);
        EXPECT_EQ(Hex(out, 2), "AA BB");
    }
    {
        RationedSource src = fresh(blob);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        uint8_t out[2];
        EXPECT_EQ(Outcome([&] { return std::to_string(r.GetBlob(out, 1)); }),
                  "exp 2: CISXFReader::GetBlob - overflow: buffer too small\n  requested size = 2\n"
                  "  user supplied  = 1");
    }
    const std::string wide = Bin("0B 08 00 00 00 61 00 00 00 62 00 00 00");
    { // k characters need k + 1; the message counts the capacity in bytes.
        RationedSource src = fresh(wide);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        wchar_t out[3];
        // The capacity of 2 characters is reported as 2 * 4 = 8 bytes, the same as the run's
        // length; the missing room is for the terminator.
        EXPECT_EQ(Outcome([&] { return std::to_string(r.GetWString(out, 2)); }),
                  "exp 2: CISXFReader::GetWString - overflow: buffer too small\n  requested size = 8\n"
                  "  user supplied  = 8");
    }
    {
        RationedSource src = fresh(wide);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        wchar_t out[3] = {L'Z', L'Z', L'Z'};
        // The result counts characters, 8 / 4 = 2, not the bytes of the run.
        EXPECT_EQ(r.GetWString(out, 3), 2u);
        EXPECT_EQ(std::wstring(out), L"ab");
    }
    { // A length of 5 holds one character and needs a capacity of 2.
        const std::string odd = Bin("0B 05 00 00 00 61 00 00 00 62");
        RationedSource src = fresh(odd);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        wchar_t out[2] = {L'Z', L'Z'};
        // One character would fill the whole capacity and leave no room for its terminator.
        EXPECT_THROW(r.GetWString(out, 1), isxfExp);
    }
    {
        const std::string odd = Bin("0B 05 00 00 00 61 00 00 00 62");
        RationedSource src = fresh(odd);
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        wchar_t out[2] = {L'Z', L'Z'};
        // 5 / 4 gives one whole character; the odd byte 62 must not show up in the result.
        EXPECT_EQ(r.GetWString(out, 2), 1u);
        EXPECT_EQ(std::wstring(out), L"a");
    }
    { // Void: a terminator only where there is room; the blob writes nothing.
        // Four void items, one for each of the four reads below, as each read uses up its own.
        RationedSource src = fresh(Bin("00 00 00 00"));
        CISXFReader<TDataSource> r(kIsxfUnbounded, &src);
        std::memset(buf, 'Z', sizeof buf);
        // Capacity 0 is accepted for a void string, and the buffer must stay untouched because
        // there is no room even for a terminator.
        EXPECT_EQ(r.GetString(buf, 0), 0u);
        EXPECT_EQ(buf[0], 'Z');
        EXPECT_EQ(r.GetString(buf, 1), 0u);
        EXPECT_EQ(buf[0], '\0');
        wchar_t w[1] = {L'Z'};
        EXPECT_EQ(r.GetWString(w, 1), 0u);
        EXPECT_EQ(w[0], L'\0');
        uint8_t b[1] = {0x55};
        EXPECT_EQ(r.GetBlob(b, 1), 0u);
        EXPECT_EQ(b[0], 0x55);
    }
}

TEST(IsxfReader, NullBufferSkipsTheRunInChunks) {
    struct Case {
        uint32_t length;
        std::vector<uint64_t> chunks;
    };
    // Runs are skipped in requests of at most 384 bytes, and the cases lie on and around that
    // limit: 1000 becomes 384 + 384 + 232, and an empty run makes no request.
    const Case cases[] = {{0, {}}, {384, {384}}, {385, {384, 1}}, {768, {384, 384}}, {1000, {384, 384, 232}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        for (int kind = 0; kind < 3; ++kind) {
            // Types 10, 11 and 12 are string, wide string and blob, so the same run is skipped
            // through each of the three reads.
            std::string item(1, static_cast<char>(10 + kind));
            // The length is copied as it lies in memory, which matches the format's little-endian
            // field only on a little-endian machine.
            item.append(reinterpret_cast<const char*>(&c.length), 4);
            item += std::string(c.length, 'q');
            RationedSource src(item + "\x09");
            CISXFReader<TDataSource> r(static_cast<int64_t>(item.size()) + 1, &src);
            // With a null buffer the capacity of 0 is not an overflow; the run is passed over
            // instead.
            const uint32_t n = kind == 0   ? r.GetString(nullptr, 0)
                               : kind == 1 ? r.GetWString(nullptr, 0)
                                           : r.GetBlob(nullptr, 0);
            // Nothing was delivered, so the result is 0 and not the length of the skipped run.
            EXPECT_EQ(n, 0u);
            // The first two requests are the type byte and the 4-byte length; what is left is the
            // skipping of the run.
            std::vector<uint64_t> fetched(src.asked.begin() + 2, src.asked.end());
            EXPECT_EQ(fetched, c.chunks);
            // Skipped bytes are charged like read ones, so only the byte for the bool remains.
            EXPECT_EQ(r.GetBudget(), 1);
            EXPECT_TRUE(r.GetBool());
        }
    }
}

TEST(IsxfReader, ShortReadsAreRepeatedUntilEachFieldIsWhole) {
    // A stream of every data and code kind, read from a source that hands out one byte at a time
    // and from one that hands out three.
    const std::string stream = Bin("01 FE 02 34 12 03 2A 00 00 00 05 01 00 00 00 00 00 00 80 "
                                   "0A 05 00 00 00 68 65 6C 6C 6F 0B 04 00 00 00 7A 00 00 00 "
                                   "0C 03 00 00 00 01 02 03 84 07 00 00 00 8D 00");
    // With 3 bytes per read a 4-byte field arrives as 3 + 1 and an 8-byte one as 3 + 3 + 2, so the
    // reader must place each part behind the last.
    for (uint64_t chunk : {1u, 3u}) {
        SCOPED_TRACE(chunk);
        RationedSource src(stream, chunk);
        // The budget is exactly the stream's size, so charging a field again for each repeated
        // read would run out before the end.
        CISXFReader<TDataSource> r(static_cast<int64_t>(stream.size()), &src);
        EXPECT_EQ(r.GetInt8(), -2);
        EXPECT_EQ(r.GetInt16(), 0x1234);
        EXPECT_EQ(r.GetInt32(), 42);
        EXPECT_EQ(r.GetInt64(), INT64_MIN + 1);
        EXPECT_EQ(ToStd(r.ReadString()), "hello");
        // The wide length is 4 bytes, which makes one character.
        EXPECT_EQ(r.ReadWString().Length(), 1u);
        EXPECT_EQ(Hex(r.ReadBlob()), "01 02 03");
        EXPECT_EQ(r.GetSize(), 7u);
        r.GetEofSegNumber();
        // The last byte is a void item, which a bool read turns into false.
        EXPECT_FALSE(r.GetBool());
        EXPECT_EQ(r.GetBudget(), 0);
    }
}
