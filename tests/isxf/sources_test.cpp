// What the reader instances do with their sources and with the caller's string objects: lent views
// into a CByteIO buffer, the targets of the copying reads (private, shared, borrowed, empty), what a
// failed read leaves, runs collected from a stream as the bytes come, and raw memory bounds.
#include <cstring>

#include "isxf_test_util.h"
#include "reader_instances.h"
#include "support/strings.h"

using namespace Zorv;
using namespace IsxfTest;
using ZorvTest::ToBytes;
using ZorvTest::ToStd;

namespace {

bool InBuffer(const void* p, const byteEx& buf) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= buf.Data() && b <= buf.Data() + buf.Length();
}

} // namespace

TEST(IsxfLending, ABlobViewPointsIntoTheSourceBuffer) {
    byteEx buf = ToBytes(Bin("0C 02 00 00 00 AA BB"));
    const uint8_t* block = buf.Data();
    CByteIO io(&buf);
    CISXFReader<CByteIO> r(7, &io);
    byteEx blob = ToBytes("held");
    r.ReadBlobRef(blob);
    EXPECT_EQ(blob.Length(), 2u);
    EXPECT_EQ(blob.Data(), block + 5);
    EXPECT_TRUE(blob.IsBorrowed());
    EXPECT_EQ(blob.UseCount(), 0);
    EXPECT_EQ(io.GetPosition(), 7);
    EXPECT_EQ(r.GetBudget(), 0);
    // The source is neither copied nor changed.
    EXPECT_EQ(buf.Data(), block);
    EXPECT_EQ(buf.UseCount(), 1);
    EXPECT_EQ(Hex(buf), "0C 02 00 00 00 AA BB");
}

TEST(IsxfLending, AStringViewHasNoTerminatorAndTheByValueFormsLendToo) {
    byteEx buf = ToBytes(Bin("0A 03 00 00 00 61 62 63 0A 02 00 00 00 78 79 0C 01 00 00 00 5A"));
    CByteIO io(&buf);
    CISXFReader<CByteIO> r(kIsxfUnbounded, &io);
    stringEx view;
    r.ReadStringRef(view);
    EXPECT_EQ(ToStd(view), "abc");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.Data()), buf.Data() + 5);
    EXPECT_FALSE(view.IsTerminated());
    EXPECT_EQ(view.Data()[3], '\x0A'); // the next item's type byte follows the text directly
    const stringEx byValue = r.ReadStringRef();
    EXPECT_EQ(ToStd(byValue), "xy");
    EXPECT_TRUE(byValue.IsBorrowed());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(byValue.Data()), buf.Data() + 13);
    const byteEx blob = r.ReadBlobRef();
    EXPECT_EQ(Hex(blob), "5A");
    EXPECT_EQ(blob.Data(), buf.Data() + 20);
    EXPECT_EQ(io.GetPosition(), 21);
}

TEST(IsxfLending, ACopyingReadIntoAViewGivesItABufferOfItsOwn) {
    const std::string stream = Bin("0A 03 00 00 00 61 62 63 0A 02 00 00 00 78 79 0A 01 00 00 00 71 00");
    byteEx buf = ToBytes(stream);
    const uint8_t* block = buf.Data();
    CByteIO io(&buf);
    CISXFReader<CByteIO> r(kIsxfUnbounded, &io);
    stringEx s;
    r.ReadStringRef(s);
    ASSERT_TRUE(s.IsBorrowed());
    r.ReadString(s);
    EXPECT_EQ(ToStd(s), "xy");
    EXPECT_FALSE(s.IsBorrowed());
    EXPECT_EQ(s.UseCount(), 1);
    EXPECT_FALSE(InBuffer(s.Data(), buf));
    EXPECT_TRUE(s.IsTerminated());
    // The void rule writes a terminator: never into the source through a view.
    r.ReadStringRef(s);
    ASSERT_TRUE(s.IsBorrowed());
    r.ReadString(s);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_FALSE(InBuffer(s.Data(), buf));
    EXPECT_EQ(s.Capacity(), 1u);
    EXPECT_EQ(buf.Data(), block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Data()), buf.Length()), stream);
}

TEST(IsxfLending, VoidEmptiesTheTargetAndByValueGivesAnEmptyObject) {
    byteEx buf = ToBytes(Bin("00 00 00 00"));
    CByteIO io(&buf);
    CISXFReader<CByteIO> r(4, &io);
    byteEx own = ToBytes("own bytes");
    const uint8_t* ownBlock = own.Data();
    r.ReadBlobRef(own);
    EXPECT_EQ(own.Length(), 0u);
    EXPECT_EQ(own.Data(), ownBlock); // emptied, not freed
    EXPECT_EQ(r.ReadBlobRef().Data(), nullptr);
    EXPECT_EQ(r.ReadBlob().Data(), nullptr);
    stringEx text("text", 4);
    r.ReadStringRef(text);
    EXPECT_EQ(ToStd(text), "");
    EXPECT_EQ(r.GetBudget(), 0);
}

TEST(IsxfLending, AViewPastTheDataIsRefused) {
    // Unbounded, so only the bytes present stop it: nothing is lent, the target is unchanged.
    byteEx buf = ToBytes(Bin("0C 05 00 00 00 61 62"));
    CByteIO io(&buf);
    CISXFReader<CByteIO> r(kIsxfUnbounded, &io);
    byteEx target = ToBytes("before");
    EXPECT_EQ(Outcome([&] {
                  r.ReadBlobRef(target);
                  return std::string();
              }),
              ShortText(5, 2));
    EXPECT_EQ(Hex(target), Hex(std::string("before")));
    EXPECT_EQ(io.GetPosition(), 5);
}

TEST(IsxfTargets, CopyingReadsFillPrivateSharedBorrowedAndEmptyTargets) {
    const std::string item = Bin("0A 03 00 00 00 61 62 63");
    OnEachReader(item + item + item + item, kIsxfUnbounded, [&](const char* name, auto& r, auto) {
        SCOPED_TRACE(name);
        // A private target with room keeps its block.
        stringEx roomy("old", 3);
        roomy.ReserveExact(64);
        const char* block = roomy.Data();
        r.ReadString(roomy);
        EXPECT_EQ(ToStd(roomy), "abc");
        EXPECT_EQ(roomy.Data(), block);
        EXPECT_EQ(roomy.Capacity(), 64u);
        EXPECT_TRUE(roomy.IsTerminated());
        // A shared target gets a block of its own; the other holder keeps its text.
        const stringEx other("shared", 6);
        stringEx shared = other;
        r.ReadString(shared);
        EXPECT_EQ(ToStd(shared), "abc");
        EXPECT_EQ(ToStd(other), "shared");
        EXPECT_EQ(other.UseCount(), 1);
        EXPECT_EQ(shared.UseCount(), 1);
        // A borrowed target never writes where it points.
        static const char literal[] = "lit";
        stringEx borrowed = stringEx::WrapLiteral(literal);
        r.ReadString(borrowed);
        EXPECT_EQ(ToStd(borrowed), "abc");
        EXPECT_FALSE(borrowed.IsBorrowed());
        EXPECT_STREQ(literal, "lit");
        // An empty target gets exactly the room of the run, its terminator and one more.
        stringEx empty;
        r.ReadString(empty);
        EXPECT_EQ(ToStd(empty), "abc");
        EXPECT_EQ(empty.Capacity(), 5u);
    });
}

TEST(IsxfTargets, VoidEmptiesStringAndBlobTargetsByTheirRules) {
    OnEachReader(Bin("00 00 00 00 00 00 00 00"), 8, [&](const char* name, auto& r, auto) {
        SCOPED_TRACE(name);
        stringEx priv("private", 7);
        const char* block = priv.Data();
        r.ReadString(priv);
        EXPECT_EQ(priv.Length(), 0u);
        EXPECT_EQ(priv.Data(), block);
        EXPECT_EQ(priv.Data()[0], '\0');

        const stringEx other("shared", 6);
        stringEx shared = other;
        r.ReadString(shared);
        EXPECT_EQ(shared.Length(), 0u);
        EXPECT_EQ(shared.Capacity(), 1u);
        EXPECT_EQ(shared.UseCount(), 1);
        EXPECT_EQ(ToStd(other), "shared");

        stringEx none;
        r.ReadString(none);
        EXPECT_EQ(none.Data(), nullptr);

        if constexpr (requires(byteEx& b) { r.ReadBlob(b); }) {
            byteEx own = ToBytes("own");
            const uint8_t* ownBlock = own.Data();
            r.ReadBlob(own);
            EXPECT_EQ(own.Length(), 0u);
            EXPECT_EQ(own.Data(), ownBlock);
            const byteEx holder = ToBytes("held");
            byteEx sharing = holder;
            r.ReadBlob(sharing);
            EXPECT_EQ(sharing.Data(), nullptr);
            EXPECT_EQ(holder.UseCount(), 1);
        }
    });
}

TEST(IsxfTargets, AFailedReadLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        const char* bytes;
        int64_t budget;
    };
    const Case cases[] = {
        {"wrong type", "0C 03 00 00 00 61 62 63", kIsxfUnbounded},
        {"budget ends in the run", "0A 03 00 00 00 61 62 63", 7},
        {"stream ends in the run", "0A 09 00 00 00 61 62 63", kIsxfUnbounded},
        {"huge length, short stream", "0A FF FF FF FF 61 62 63 64 65", kIsxfUnbounded},
    };
    for (const Case& c : cases) {
        OnEachReader(Bin(c.bytes), c.budget, [&](const char* name, auto& r, auto) {
            SCOPED_TRACE(std::string(c.name) + " over " + name);
            stringEx roomy("before", 6);
            roomy.ReserveExact(64);
            const char* block = roomy.Data();
            EXPECT_THROW(r.ReadString(roomy), isxfExp);
            EXPECT_EQ(ToStd(roomy), "before");
            EXPECT_EQ(roomy.Data(), block);
            EXPECT_TRUE(roomy.IsTerminated());
        });
    }
}

TEST(IsxfTargets, RunsFromAStreamGrowAsTheBytesCome) {
    // Longer than the room reserved ahead of the bytes, delivered in small pieces: the results are
    // whole and end with the exact room of each kind.
    const uint32_t n = 200003;
    std::string payload(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    std::string stream;
    for (char type : {'\x0A', '\x0B', '\x0C'}) {
        stream += type;
        stream.append(reinterpret_cast<const char*>(&n), 4);
        stream += payload;
    }
    RationedSource src(stream, 4093);
    CISXFReader<TDataSource> r(static_cast<int64_t>(stream.size()), &src);
    const stringEx s = r.ReadString();
    EXPECT_EQ(ToStd(s), payload);
    EXPECT_EQ(s.Capacity(), n + 2u);
    const wstringEx w = r.ReadWString();
    ASSERT_EQ(w.Length(), n / 4u); // the 3 odd bytes are dropped
    EXPECT_EQ(std::memcmp(w.Data(), payload.data(), 4 * w.Length()), 0);
    EXPECT_EQ(w.Data()[w.Length()], L'\0');
    EXPECT_EQ(w.Capacity(), n / 4u + 3);
    const byteEx b = r.ReadBlob();
    EXPECT_EQ(std::memcmp(b.Data(), payload.data(), n), 0);
    EXPECT_EQ(b.Capacity(), n);
    EXPECT_EQ(r.GetBudget(), 0);
}

TEST(IsxfRawMemory, FetchesStayInsideTheBlock) {
    const std::string bytes = Bin("03 2A 00 00 00 03 01");
    // Exactly sized, so that any read past it is a sanitizer finding.
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    CRawMemIO mem(block.data(), static_cast<int64_t>(block.size()));
    CISXFReader<CRawMemIO> r(kIsxfUnbounded, &mem);
    EXPECT_EQ(r.GetInt32(), 42);
    EXPECT_EQ(mem.GetPosition(), 5);
    EXPECT_EQ(Outcome([&] { return std::to_string(r.GetInt32()); }), ShortText(4, 1));
    EXPECT_EQ(mem.GetPosition(), 6);

    // A position outside the block and a negative size deliver nothing.
    mem.SetPosition(-3);
    EXPECT_EQ(Outcome([&] { return std::to_string(r.GetInt32()); }), ShortText(1, 0));
    mem.SetPosition(100);
    EXPECT_EQ(Outcome([&] { return std::to_string(r.GetInt32()); }), ShortText(1, 0));
    CRawMemIO negative(block.data(), -5);
    EXPECT_EQ(negative.GetSize(), 0);
    CISXFReader<CRawMemIO> rn(kIsxfUnbounded, &negative);
    EXPECT_EQ(Outcome([&] { return std::to_string(rn.GetBool()); }), ShortText(1, 0));
}

TEST(IsxfByteIO, APositionPastTheEndDeliversNothing) {
    byteEx buf = ToBytes(Bin("09"));
    CByteIO io(&buf, 5);
    CISXFReader<CByteIO> r(kIsxfUnbounded, &io);
    EXPECT_EQ(Outcome([&] { return std::to_string(r.GetBool()); }), ShortText(1, 0));
    EXPECT_EQ(io.GetPosition(), 5);
}
