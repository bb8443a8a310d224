// The item writer: the bytes of every Put over a data sink and over CByteIO, the budget charged per
// item, what a refused item leaves behind, the pieces a sink receives, overlong runs and the file
// destination.
#include <cmath>
#include <cstring>
#include <limits>

#include "file/seekable.h"
#include "isxf/isxf_writer.h"
#include "isxf_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace IsxfTest;
using ZorvTest::ToBytes;

namespace {

// Each value selects one call in Put, and overloads count separately: pString passes a string
// object, pStringPtr a pointer and a length. A new value needs a case in Put, which has no default
// branch and would otherwise write nothing, and a row in kRows, since the loops below reach only
// what is listed there.
enum PutOp {
    pVoid,
    pInt8,
    pInt16,
    pInt32,
    pInt64,
    pFloat,
    pDouble,
    pLongDouble,
    pBool,
    pString,
    pStringPtr,
    pWString,
    pWStringPtr,
    pBlob,
    pBlobPtr,
    pCtrlCode,
    pSegNumber,
    pEnum,
    pID,
    pSize,
    pBigSize,
    pCommand,
    pBigID,
    pSmallID,
    pTinyID,
    pSmallEnum,
    pSmallVersion,
    pVersion,
    pEofSeg,
    pBigSegNumber,
    pEofBigSeg,
    pCompactCommand,
};

// One call and the item it must produce. Rows are filled by position, so the field order is part
// of every table below. Put reads just the arguments its op needs; the others are given as 0 or
// null.
struct PutRow {
    const char* name;
    PutOp op;
    // Signed, but it carries the unsigned 64-bit arguments too: -1 turns into eight FF bytes once
    // Put casts it to uint64_t.
    int64_t i;         // integer argument
    // Kept in the widest type so that long double rows lose nothing; Put narrows it for float and
    // double.
    long double f;     // floating argument
    const char* text;  // run argument (null: a null pointer)
    uint32_t length;   // its length in bytes or wide units
    // Hex text for Bin. The loops also take the item's size from it; it is left empty where a test
    // looks at the sizes of the writes instead.
    const char* bytes; // expected item
};

// Makes the one call a row describes. It is a template so that the same rows drive a writer over
// any destination, and it catches nothing, so a refusal reaches the test as the writer threw it.
template <class W> void Put(W& w, const PutRow& r) {
    switch (r.op) {
    case pVoid:
        w.PutVoid();
        break;
    case pInt8:
        w.PutInt8(static_cast<int8_t>(r.i));
        break;
    case pInt16:
        w.PutInt16(static_cast<int16_t>(r.i));
        break;
    case pInt32:
        w.PutInt32(static_cast<int32_t>(r.i));
        break;
    case pInt64:
        w.PutInt64(r.i);
        break;
    // Narrowing keeps the sign of zero and NaN stays NaN, so the writer really meets -0.0F and has
    // to turn it into a void item itself.
    case pFloat:
        w.PutFloat(static_cast<float>(r.f));
        break;
    // The braces close the scope of the local: without them the later case labels would jump past
    // its initialisation, which does not compile.
    case pDouble: {
        const double d = static_cast<double>(r.f);
        w.PutDouble(d);
        break;
    }
    case pLongDouble:
        w.PutLongDouble(r.f);
        break;
    case pBool:
        w.PutBool(r.i != 0);
        break;
    case pString:
        w.PutString(stringEx(r.text, r.length));
        break;
    // The pointer goes through untouched, so the null row tests a null pointer with length 0 and
    // not an empty string.
    case pStringPtr:
        w.PutString(r.text, r.length);
        break;
    case pWString: {
        wstringEx ws;
        // Each byte becomes one wide unit. The step through unsigned char keeps a byte above 7F
        // from being sign-extended. With four-byte units, "ab" gives 8 bytes of data, and that 8
        // is the length the item stores.
        for (uint32_t k = 0; k < r.length; ++k)
            ws.PushBack(static_cast<wchar_t>(static_cast<unsigned char>(r.text[k])));
        w.PutWString(ws);
        break;
    }
    case pWStringPtr: {
        std::wstring ws;
        for (uint32_t k = 0; k < r.length; ++k)
            ws += static_cast<wchar_t>(static_cast<unsigned char>(r.text[k]));
        // data() of an empty std::wstring is not null, so the null row has to be passed on
        // explicitly.
        w.PutWString(r.text ? ws.data() : nullptr, r.length);
        break;
    }
    // The length is given because blob bytes are not text and may contain zeros.
    case pBlob:
        w.PutBlob(byteEx(reinterpret_cast<const uint8_t*>(r.text), r.length));
        break;
    case pBlobPtr:
        w.PutBlob(r.text, r.length);
        break;
    case pCtrlCode:
        w.PutCtrlCode(static_cast<uint8_t>(r.i));
        break;
    case pSegNumber:
        w.PutSegNumber(static_cast<uint16_t>(r.i));
        break;
    case pEnum:
        w.PutEnum(static_cast<uint32_t>(r.i));
        break;
    case pID:
        // The row's 0xFFFFFFFF is the positive value 4294967295 in the 64-bit field, and the cast
        // keeps all its bits.
        w.PutID(static_cast<uint32_t>(r.i));
        break;
    case pSize:
        w.PutSize(static_cast<uint32_t>(r.i));
        break;
    case pBigSize: {
        const uint64_t v = static_cast<uint64_t>(r.i);
        w.PutBigSize(v);
        break;
    }
    case pCommand:
        w.PutCommand(static_cast<uint32_t>(r.i));
        break;
    case pBigID: {
        const uint64_t v = static_cast<uint64_t>(r.i);
        w.PutBigID(v);
        break;
    }
    case pSmallID:
        w.PutSmallID(static_cast<uint16_t>(r.i));
        break;
    case pTinyID:
        w.PutTinyID(static_cast<uint8_t>(r.i));
        break;
    case pSmallEnum:
        w.PutSmallEnum(static_cast<uint8_t>(r.i));
        break;
    case pSmallVersion:
        w.PutSmallVersion(static_cast<uint8_t>(r.i));
        break;
    case pVersion:
        w.PutVersion(static_cast<uint16_t>(r.i));
        break;
    // The marks take no argument: the type byte is the whole item, one byte in all.
    case pEofSeg:
        w.PutEofSegNumber();
        break;
    case pBigSegNumber:
        w.PutBigSegNumber(static_cast<uint32_t>(r.i));
        break;
    case pEofBigSeg:
        w.PutEofBigSegNumber();
        break;
    case pCompactCommand:
        w.PutCompactCommand(static_cast<uint16_t>(r.i));
        break;
    }
}

// One NaN serves the float and the double row, and the conversion in Put yields the quiet NaN of
// each width. NaN does not compare equal to zero, so it must come out as a full item and not as
// void.
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// Payloads of the random values are those of Python's struct.pack('<h' / '<i' / '<q' / '<f' / '<d').
const PutRow kRows[] = {
    {"void", pVoid, 0, 0, nullptr, 0, "00"},
    {"int8 0 is void", pInt8, 0, 0, nullptr, 0, "00"},
    {"int8 -1", pInt8, -1, 0, nullptr, 0, "01 FF"},
    {"int16 0x1234", pInt16, 0x1234, 0, nullptr, 0, "02 34 12"},
    {"int16 9677", pInt16, 9677, 0, nullptr, 0, "02 CD 25"},
    {"int16 -23612", pInt16, -23612, 0, nullptr, 0, "02 C4 A3"},
    {"int32 0 is void", pInt32, 0, 0, nullptr, 0, "00"},
    {"int32 1", pInt32, 1, 0, nullptr, 0, "03 01 00 00 00"},
    {"int32 1923567076", pInt32, 1923567076, 0, nullptr, 0, "03 E4 4D A7 72"},
    {"int32 -1113843932", pInt32, -1113843932, 0, nullptr, 0, "03 24 17 9C BD"},
    {"int64 2784249659845191438", pInt64, 2784249659845191438, 0, nullptr, 0, "05 0E 27 13 65 50 A4 A3 26"},
    {"int64 -1392375180351672626", pInt64, -1392375180351672626, 0, nullptr, 0, "05 CE 6E 11 8D 26 4A AD EC"},
    {"int64 0 is void", pInt64, 0, 0, nullptr, 0, "00"},
    {"float -855127.4375", pFloat, 0, -855127.4375L, nullptr, 0, "06 77 C5 50 C9"},
    {"float 653704.25", pFloat, 0, 653704.25L, nullptr, 0, "06 84 98 1F 49"},
    {"float -0.0 is void", pFloat, 0, -0.0L, nullptr, 0, "00"},
    {"float NaN keeps its bits", pFloat, 0, kNaN, nullptr, 0, "06 00 00 C0 7F"},
    {"double 7.17640086133784e+298", pDouble, 0, 7.17640086133784e+298L, nullptr, 0,
     "07 10 EC 70 71 CF 6E FB 7D"},
    {"double -0.0 is void", pDouble, 0, -0.0L, nullptr, 0, "00"},
    {"double NaN keeps its bits", pDouble, 0, kNaN, nullptr, 0, "07 00 00 00 00 00 00 F8 7F"},
    {"long double 1.0: ten value bytes, six zeros", pLongDouble, 0, 1.0L, nullptr, 0,
     "08 00 00 00 00 00 00 00 80 FF 3F 00 00 00 00 00 00"},
    {"long double -2.0", pLongDouble, 0, -2.0L, nullptr, 0,
     "08 00 00 00 00 00 00 00 80 00 C0 00 00 00 00 00 00"},
    {"long double -0.0 is void", pLongDouble, 0, -0.0L, nullptr, 0, "00"},
    {"bool false is void", pBool, 0, 0, nullptr, 0, "00"},
    {"bool true", pBool, 1, 0, nullptr, 0, "09"},
    {"string abc", pString, 0, 0, "abc", 3, "0A 03 00 00 00 61 62 63"},
    {"string empty is void", pString, 0, 0, "", 0, "00"},
    {"string pointer abc", pStringPtr, 0, 0, "abc", 3, "0A 03 00 00 00 61 62 63"},
    {"string null pointer, length 0", pStringPtr, 0, 0, nullptr, 0, "00"},
    {"wide ab", pWString, 0, 0, "ab", 2, "0B 08 00 00 00 61 00 00 00 62 00 00 00"},
    {"wide empty is void", pWString, 0, 0, "", 0, "00"},
    {"wide pointer ab", pWStringPtr, 0, 0, "ab", 2, "0B 08 00 00 00 61 00 00 00 62 00 00 00"},
    {"wide null pointer, no units", pWStringPtr, 0, 0, nullptr, 0, "00"},
    {"blob AA BB", pBlob, 0, 0, "\xAA\xBB", 2, "0C 02 00 00 00 AA BB"},
    {"blob empty is void", pBlob, 0, 0, "", 0, "00"},
    {"blob pointer", pBlobPtr, 0, 0, "\x01", 1, "0C 01 00 00 00 01"},
    {"blob null pointer", pBlobPtr, 0, 0, nullptr, 0, "00"},
    {"control code 7", pCtrlCode, 7, 0, nullptr, 0, "80 07"},
    {"control code 0 is written", pCtrlCode, 0, 0, nullptr, 0, "80 00"},
    {"segment number", pSegNumber, 0x0102, 0, nullptr, 0, "81 02 01"},
    {"enumeration", pEnum, 0x01020304, 0, nullptr, 0, "82 04 03 02 01"},
    {"identification", pID, 0xFFFFFFFF, 0, nullptr, 0, "83 FF FF FF FF"},
    {"size 0 is written", pSize, 0, 0, nullptr, 0, "84 00 00 00 00"},
    {"big size", pBigSize, 0x0102030405060708, 0, nullptr, 0, "85 08 07 06 05 04 03 02 01"},
    {"command", pCommand, 5, 0, nullptr, 0, "86 05 00 00 00"},
    {"big identification", pBigID, -1, 0, nullptr, 0, "87 FF FF FF FF FF FF FF FF"},
    {"small identification", pSmallID, 0xBEEF, 0, nullptr, 0, "88 EF BE"},
    {"tiny identification", pTinyID, 0, 0, nullptr, 0, "89 00"},
    {"small enumeration", pSmallEnum, 7, 0, nullptr, 0, "8A 07"},
    {"small version", pSmallVersion, 2, 0, nullptr, 0, "8B 02"},
    {"version", pVersion, 0x0304, 0, nullptr, 0, "8C 04 03"},
    {"end of segment", pEofSeg, 0, 0, nullptr, 0, "8D"},
    {"big segment number", pBigSegNumber, 9, 0, nullptr, 0, "8E 09 00 00 00"},
    {"end of big segment", pEofBigSeg, 0, 0, nullptr, 0, "8F"},
    {"compact command", pCompactCommand, 0x0A0B, 0, nullptr, 0, "90 0B 0A"},
};

} // namespace

// Every row gets fresh writers and destinations, so bytes left by one row cannot hide an error in
// the next.
TEST(IsxfWriter, EveryPutWritesItsItemOverBothDestinations) {
    for (const PutRow& r : kRows) {
        SCOPED_TRACE(r.name);
        const std::string want = Bin(r.bytes);

        RecordingSink sink;
        CISXFWriter<TDataSink> ws(kIsxfUnbounded, &sink);
        Put(ws, r);
        EXPECT_EQ(Hex(sink.bytes), Hex(want));
        EXPECT_EQ(ws.GetBudget(), kIsxfUnbounded);

        // Appended behind what the buffer holds.
        byteEx buf = ToBytes("\x55");
        // Starts at position 1, behind the 55 already held. The item must leave that byte alone
        // and move the position by its own size: abc takes 8 bytes, so the position ends at 9.
        CByteIO io(&buf, 1);
        CISXFWriter<CByteIO> wb(kIsxfUnbounded, &io);
        Put(wb, r);
        EXPECT_EQ(Hex(buf), Hex("\x55" + want));
        EXPECT_EQ(io.GetPosition(), static_cast<int64_t>(1 + want.size()));
    }
}

TEST(IsxfWriter, BudgetIsChargedPerItemExactly) {
    for (const PutRow& r : kRows) {
        SCOPED_TRACE(r.name);
        // The charge covers the whole item and not just its data: abc costs 1 for the type, 4 for
        // the length and 3 for the text, 8 in all.
        const auto size = static_cast<int64_t>(Bin(r.bytes).size());

        // A budget equal to the item: written, nothing left; the next item of any kind fails.
        RecordingSink exact;
        CISXFWriter<TDataSink> w(size, &exact);
        Put(w, r);
        EXPECT_EQ(w.GetBudget(), 0);
        // Void is the cheapest item at one byte, so if it fails, any other would. The reported
        // remainder is 0 - 1 = -1. The empty string returned by the lambda stands for "nothing
        // thrown" and cannot match the expected message.
        EXPECT_EQ(Outcome([&] {
                      w.PutVoid();
                      return std::string();
                  }),
                  BoundText(1, -1));
        EXPECT_EQ(exact.bytes.size(), static_cast<size_t>(size));

        // One byte less: refused with the item's whole size, nothing reaches the destination, and
        // the budget is 0 afterwards.
        RecordingSink shortSink;
        // The remainder is -1 for every row: abc has 7 - 8, a void item 0 - 1.
        CISXFWriter<TDataSink> ws(size - 1, &shortSink);
        EXPECT_EQ(Outcome([&] {
                      Put(ws, r);
                      return std::string();
                  }),
                  BoundText(size, -1));
        // Looks at the calls and not just the bytes: the charge must come before the type byte
        // goes out, or a refused item would leave a torn start in the stream.
        EXPECT_TRUE(shortSink.calls.empty());
        EXPECT_EQ(ws.GetBudget(), 0);

        // The same refusal over a buffer: neither its length nor the position may move.
        byteEx buf;
        CByteIO io(&buf);
        CISXFWriter<CByteIO> wb(size - 1, &io);
        EXPECT_THROW(Put(wb, r), isxfExp);
        EXPECT_EQ(buf.Length(), 0u);
        EXPECT_EQ(io.GetPosition(), 0);
        EXPECT_EQ(wb.GetBudget(), 0);
    }
}

TEST(IsxfWriter, BudgetRunsDownAcrossItems) {
    RecordingSink sink;
    CISXFWriter<TDataSink> w(5, &sink);
    // Uses up the budget exactly: one type byte and four value bytes.
    w.PutInt32(1);
    EXPECT_EQ(w.GetBudget(), 0);
    EXPECT_EQ(Outcome([&] {
                  w.PutVoid();
                  return std::string();
              }),
              BoundText(1, -1));
    EXPECT_EQ(Hex(sink.bytes), "03 01 00 00 00");
    // A refusal leaves 0, not the negative remainder named in the message, so further items stay
    // refused until the owner sets a new budget.
    EXPECT_EQ(w.GetBudget(), 0);
    // A new budget from the owner lets writing go on.
    w.SetBudget(1);
    w.PutVoid();
    EXPECT_EQ(Hex(sink.bytes), "03 01 00 00 00 00");

    // The string abc needs 8: 7 is refused with the whole charge.
    RecordingSink s2;
    CISXFWriter<TDataSink> w2(7, &s2);
    EXPECT_EQ(Outcome([&] {
                  w2.PutString(stringEx("abc"));
                  return std::string();
              }),
              BoundText(8, -1));
    EXPECT_TRUE(s2.bytes.empty());
}

// Pins how an item is cut into writes, which a comparison of the joined bytes cannot show. A
// change that merges or splits pieces fails here even if the stream stays the same.
TEST(IsxfWriter, DataSinkReceivesOneWritePerPiece) {
    struct Case {
        const char* name;
        PutRow row;
        std::vector<uint64_t> calls;
    };
    // The calls are byte counts in order. "hello" gives 1 + 4 + 5; "hi" has two wide units of four
    // bytes, hence 8; the long double goes out as one 16-byte slot, padding included.
    const Case cases[] = {
        {"run: type, length, data", {"", pString, 0, 0, "hello", 5, ""}, {1, 4, 5}},
        {"wide run", {"", pWString, 0, 0, "hi", 2, ""}, {1, 4, 8}},
        {"valued item: type, field", {"", pInt64, 5, 0, nullptr, 0, ""}, {1, 8}},
        {"long double slot", {"", pLongDouble, 0, 3.0L, nullptr, 0, ""}, {1, 16}},
        {"void", {"", pInt32, 0, 0, nullptr, 0, ""}, {1}},
        {"true", {"", pBool, 1, 0, nullptr, 0, ""}, {1}},
        {"mark", {"", pEofSeg, 0, 0, nullptr, 0, ""}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        CISXFWriter<TDataSink> w(kIsxfUnbounded, &sink);
        Put(w, c.row);
        EXPECT_EQ(sink.calls, c.calls);
    }
}

TEST(IsxfWriter, RunsLongerThanTheFormatHoldsAreRefusedBeforeAnyByte) {
    const char dummy = 'x'; // never read: the length is refused first
    struct Case {
        const char* name;
        // Takes the concrete writer type, so the generic lambdas below can be stored in one table.
        std::function<void(CISXFWriter<TDataSink>&)> put;
        const char* message;
    };
    // The limit is 4294967290 bytes: with the 5 bytes of type and length the item then reaches
    // 4294967295, the largest uint32_t. Wide runs are measured in bytes: (2^30 - 1) units make
    // 4294967292, too long, while one unit fewer makes 4294967288 and fits. The last case needs
    // 17179869180 bytes, so the product has to be formed in 64 bits.
    const Case cases[] = {
        {"string", [&](auto& w) { w.PutString(&dummy, 0xFFFFFFFFu); },
         "CISXFWriter::PutString - overflow: run too long\n  requested size = 4294967295"},
        {"string one past the limit", [&](auto& w) { w.PutString(&dummy, 0xFFFFFFFBu); },
         "CISXFWriter::PutString - overflow: run too long\n  requested size = 4294967291"},
        {"blob", [&](auto& w) { w.PutBlob(&dummy, 0xFFFFFFFCu); },
         "CISXFWriter::PutBlob - overflow: run too long\n  requested size = 4294967292"},
        {"wide, one unit past the limit",
         [&](auto& w) { w.PutWString(reinterpret_cast<const wchar_t*>(&dummy), (1u << 30) - 1); },
         "CISXFWriter::PutWString - overflow: run too long\n  requested size = 4294967292"},
        {"wide, far past",
         [&](auto& w) { w.PutWString(reinterpret_cast<const wchar_t*>(&dummy), 0xFFFFFFFFu); },
         "CISXFWriter::PutWString - overflow: run too long\n  requested size = 17179869180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither budget could refuse these runs by itself, so the error must come from the length
        // check, ahead of any charge.
        for (int64_t budget : {kIsxfUnbounded, INT64_MAX}) {
            RecordingSink sink;
            CISXFWriter<TDataSink> w(budget, &sink);
            EXPECT_EQ(Outcome([&] {
                          c.put(w);
                          return std::string();
                      }),
                      std::string("exp 2: ") + c.message);
            EXPECT_TRUE(sink.calls.empty());
            EXPECT_EQ(w.GetBudget(), budget); // nothing was charged
        }
    }
}

// One writer takes all the rows in turn, so a charge wrongly taken from the unbounded mark would
// show in the budget at the end.
TEST(IsxfWriter, UnboundedBudgetNeverChangesAndLargeBudgetsDoNotWrap) {
    RecordingSink sink;
    CISXFWriter<TDataSink> w(kIsxfUnbounded, &sink);
    for (const PutRow& r : kRows)
        Put(w, r);
    EXPECT_EQ(w.GetBudget(), kIsxfUnbounded);

    // A negative budget other than the unbounded mark is simply exhausted.
    CISXFWriter<TDataSink> neg(-3, &sink);
    // The message shows -3 - 1 = -4: the charge is counted from the negative budget, not from 0.
    EXPECT_EQ(Outcome([&] {
                  neg.PutVoid();
                  return std::string();
              }),
              BoundText(1, -4));
    // The lowest budget that is not the mark: the remainder is below INT64_MIN and still shown exactly.
    CISXFWriter<TDataSink> low(INT64_MIN + 1, &sink);
    // The item costs 9, and -9223372036854775807 - 9 = -9223372036854775816 does not fit in
    // int64_t. A plain subtraction would overflow, which is undefined for signed integers.
    EXPECT_EQ(Outcome([&] {
                  low.PutInt64(7);
                  return std::string();
              }),
              "exp 2: CISXFBasic::_CheckBound - buffer overflow\n  expected size = 9\n"
              "  check bound   = -9223372036854775816");
    EXPECT_EQ(low.GetBudget(), 0);
}

TEST(IsxfWriter, FileDestinationWritesThroughTheBufferedSink) {
    ZorvTest::ScopedTempDir dir("isxf_writer");
    const std::string path = dir.Path() + "/items.bin";
    {
        CSysFile file;
        file.Open(stringEx(path.c_str()), FILE_WRITE, FILE_CREATE_TRUNCATE, FILE_SHARE_EXCLUSIVE, 0600, 0);
        CBufferedSeekableSink<CSysFile> sink(file, 4);
        // 27 leaves 7 after the five items below, which is too little for the last string.
        CISXFWriter<CBufferedSeekableSink<CSysFile>> w(27, &sink);
        w.PutVoid();
        w.PutString(stringEx("abc"));
        w.PutBlob(byteEx());
        const int64_t v = -2;
        w.PutInt64(v);
        w.PutString(stringEx());
        EXPECT_EQ(w.GetBudget(), 27 - 1 - 8 - 1 - 9 - 1);
        // Needs 1 + 4 + 8 = 13 with 7 left. The bytes read back end with the void item before it,
        // so the refused string must leave no trace in the sink's buffer either.
        EXPECT_THROW(w.PutString(stringEx("12345678")), isxfExp);
        // Flushed while the sink and the file are still open. The block then ends their lifetime
        // before the path is opened again, which matters because the file was opened for exclusive
        // use.
        sink.Flush();
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 20 bytes expected, so surplus bytes in the file would be read and fail the
    // comparison.
    char got[64];
    const size_t n = std::fread(got, 1, sizeof got, f);
    std::fclose(f);
    EXPECT_EQ(Hex(got, n), "00 0A 03 00 00 00 61 62 63 00 05 FE FF FF FF FF FF FF FF 00");
}
