// The data-object interfaces, the memory object CByteIO and the memory flavour of the sources
// and sinks.
#include <cstring>
#include <memory>

#include "file/seekable.h"
#include "file_test_util.h"
#include "support/catch_exp.h"

using namespace Zorv;
using ZorvTest::CatchExp;
using ZorvTest::Raises;
using ZorvTest::ToStd;

namespace {

// Tests the data-object interfaces and their in-memory form, where CByteIO reads and writes a
// byteEx through a pointer. Generic sources and sinks are wrapped around CByteIO just as around a
// file, and CMemSource is built directly from a buffer. Because CByteIO works on the caller's
// byteEx, a write through a sink is visible in that object at once, and the object has to outlive
// its users. The tests cover positions beyond the end, filling of gaps, refused seeks and writes
// on storage that belongs to someone else.
std::string Bytes(const byteEx& b) {
    return std::string(reinterpret_cast<const char*>(b.CStr()), b.Length());
}
// Goes through pointer and size, so text with embedded zero bytes is taken whole.
byteEx B(const std::string& s) {
    return byteEx(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

} // namespace

TEST(DataObject, TypeNamesAndOpenState) {
    byteEx buf;
    CGenericSeekableSource<CByteIO> src{CByteIO(&buf)};
    CGenericSeekableSink<CByteIO> sink{CByteIO(&buf)};
    CMemSource mem(buf);
    // Default-constructed and not opened, so the file-backed rows below expect IsOpen to be false,
    // while the rows over memory count as open.
    CSysFile closed;
    CGenericSeekableSource<CSysFile> fileSrc(closed);
    CBufferedSeekableSource<CSysFile> bufSrc(closed, 8);
    CGenericSeekableSink<CSysFile> fileSink(closed);
    CBufferedSeekableSink<CSysFile> bufSink(closed, 8);
    CBufferedSeekableSink<CPeriodFile> periodSink(CPeriodFile(), 8);
    struct Row {
        IDataObject* obj;
        const char* name;
        bool open;
    };
    const Row rows[] = {
        {&src, "Generic Seekable Data Source", true},
        {&sink, "Generic Seekable Data Sink", true},
        {&mem, "Generic Seekable Data Source", true},
        {&fileSrc, "Generic Seekable Data Source", false},
        {&bufSrc, "Buffered Seekable Data Source", false},
        {&fileSink, "Generic Seekable Data Sink", false},
        {&bufSink, "Buffered Seekable Data Sink", false},
        {&periodSink, "Buffered Seekable Data Sink", false},
    };
    // Calls go through the IDataObject pointer, so the name and state come from virtual dispatch,
    // and IsClosed must be the exact opposite of IsOpen.
    for (const Row& r : rows) {
        EXPECT_STREQ(r.obj->GetTypeName(), r.name);
        EXPECT_EQ(r.obj->IsOpen(), r.open) << r.name;
        EXPECT_EQ(r.obj->IsClosed(), !r.open) << r.name;
    }
    // A data-source pointer can be asked whether it is seekable.
    TDataSource* asSource = &mem;
    EXPECT_NE(dynamic_cast<TSeekableSource*>(asSource), nullptr);
}

TEST(DataObject, MemorySourceReadsSeeksAndPeeks) {
    byteEx buf = B("0123456789");
    CGenericSeekableSource<CByteIO> src{CByteIO(&buf)};
    char out[16] = {};
    EXPECT_FALSE(src.IsEof());
    EXPECT_EQ(src.GetSize(), 10);
    src.SeekEnd(-2);
    EXPECT_EQ(src.Tell(), 8);
    // From offset 8 of 10 just two of the five bytes requested are there; the short count is the
    // normal result at the end.
    EXPECT_EQ(src.Read(out, 5), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_TRUE(src.IsEof());
    EXPECT_EQ(src.Read(out, 5), 0u);
    src.SeekSet(20); // beyond the end: kept, reads nothing
    EXPECT_EQ(src.Tell(), 20);
    EXPECT_EQ(src.Read(out, 5), 0u);
    src.SeekSet(3);
    char peeked[4], read[4];
    // Peek copies the bytes without moving the position, so the Read that follows delivers the
    // same four.
    EXPECT_EQ(src.Peek(peeked, 4), 4u);
    EXPECT_EQ(src.Tell(), 3);
    EXPECT_EQ(src.Read(read, 4), 4u);
    EXPECT_EQ(std::memcmp(peeked, read, 4), 0);
    EXPECT_EQ(std::string(read, 4), "3456");
    ISeekableObj* seekable = &src;
    // The read ended at 7, so one step back through the interface leaves the source itself at 6.
    seekable->SeekCur(-1);
    EXPECT_EQ(src.Tell(), 6);
}

TEST(DataObject, EmptyMemorySource) {
    byteEx empty;
    CMemSource src(empty);
    char c;
    EXPECT_TRUE(src.IsEof());
    EXPECT_EQ(src.Read(&c, 1), 0u);
    EXPECT_EQ(src.Tell(), 0);
    EXPECT_EQ(src.GetSize(), 0);
}

TEST(DataObject, MemorySinkGrowsExactlyAndZeroFillsGaps) {
    byteEx buf;
    CGenericSeekableSink<CByteIO> sink{CByteIO(&buf)};
    EXPECT_EQ(sink.Write("abc", 3), 3u);
    EXPECT_EQ(buf.Length(), 3u);
    // The first write allocates exactly three bytes, with no reserve for later growth.
    EXPECT_EQ(buf.Capacity(), 3u);
    EXPECT_EQ(sink.Tell(), 3);
    // Seeking past the end does not lengthen the buffer. The write at 10 does: offsets 3 to 9
    // become seven zero bytes and the length becomes 11.
    sink.SeekSet(10);
    sink.GetHeld().PutByte(0x1FF); // the low byte only
    EXPECT_EQ(Bytes(buf), std::string("abc") + std::string(7, '\0') + "\xFF");
    // Overwriting in the middle replaces offsets 2 to 4 and leaves the length at 11.
    sink.SeekSet(2);
    EXPECT_EQ(sink.Write("XYZ", 3), 3u);
    EXPECT_EQ(Bytes(buf), std::string("abXYZ") + std::string(5, '\0') + "\xFF");
    sink.SeekSet(40);
    EXPECT_EQ(sink.Write("", 0), 0u); // nothing changes
    EXPECT_EQ(buf.Length(), 11u);
    EXPECT_EQ(sink.Tell(), 40);
    sink.Flush();
}

TEST(DataObject, GapsInsideTheCapacityAreZeroFilledToo) {
    // Writing past the length but within spare capacity must not expose stale bytes.
    byteEx buf = B("abcdefgh");
    buf.SetLength(2);
    CByteIO io(&buf);
    io.SetPosition(6);
    io.PutByte('Z');
    EXPECT_EQ(Bytes(buf), std::string("ab") + std::string(4, '\0') + "Z");
    // After Z at offset 6 the length is 7, so writing at 9 leaves a gap of two, offsets 7 and 8.
    io.SetPosition(9);
    EXPECT_EQ(io.Write("!", 1), 1u);
    EXPECT_EQ(Bytes(buf), std::string("ab") + std::string(4, '\0') + "Z" + std::string(2, '\0') + "!");
}

TEST(DataObject, NegativePositionsAreRefused) {
    byteEx buf = B("abc");
    CByteIO io(&buf);
    EXPECT_THROW(io.SetPosition(-1), sysfileExp);
    EXPECT_THROW(io.SeekCur(-4), sysfileExp);
    EXPECT_THROW(io.SeekEnd(-4), sysfileExp);
    // The refused seeks left the position where it was.
    EXPECT_EQ(io.GetPosition(), 0);
    // Three back from the end of three bytes is exactly 0, the lowest position accepted.
    io.SeekEnd(-3);
    EXPECT_EQ(io.GetPosition(), 0);
    EXPECT_THROW(io.SeekCur(INT64_MIN), sysfileExp);
    // The seek goes through the sink, but the message names CByteIO, since the check is made there
    // and its exception passes through unchanged.
    EXPECT_EQ(CatchExp<sysfileExp>([&] {
                  CGenericSeekableSink<CByteIO> sink{CByteIO(&buf)};
                  sink.SeekSet(-2);
              }),
              Raises(13, "CByteIO::SetPosition - the position would be negative\n  position = -2"));
    EXPECT_EQ(Bytes(buf), "abc");
}

TEST(DataObject, WritesNeverReachSharedOrBorrowedStorage) {
    byteEx original = B("shared");
    byteEx copy = original; // shares the block
    CByteIO io(&copy);
    // The write must first give copy a block of its own; writing in place would change original as
    // well.
    io.Write("SH", 2);
    EXPECT_EQ(Bytes(original), "shared");
    EXPECT_EQ(Bytes(copy), "SHared");

    static const uint8_t literal[] = {'l', 'i', 't'};
    // WrapMemory refers to the caller's array without owning it. Since the array is const, PutByte
    // has to move the bytes to new storage before changing one.
    byteEx borrowed = byteEx::WrapMemory(literal, 3);
    CByteIO io2(&borrowed);
    io2.SetPosition(1);
    io2.PutByte('X');
    EXPECT_EQ(Bytes(borrowed), "lXt");
    EXPECT_EQ(literal[1], 'i');
}

TEST(DataObject, MemSourceKeepsTheCallersBytes) {
    byteEx caller = B("line one\nline two\n");
    TDataSource* src = new CMemSource(caller);
    std::string all;
    char buf[5];
    // The 18 bytes arrive in pieces of 5, 5, 5 and 3, so the count returned by Read, not the
    // buffer size, decides how much is appended.
    while (!src->IsEof()) {
        const uint64_t n = src->Read(buf, sizeof buf);
        all.append(buf, n);
    }
    EXPECT_EQ(all, "line one\nline two\n");
    delete static_cast<IDataObject*>(src); // through the root's virtual destructor
    EXPECT_EQ(Bytes(caller), "line one\nline two\n");
    // A count of 1 shows that the deleted source left no share of the caller's block behind.
    EXPECT_EQ(caller.UseCount(), 1);
}
