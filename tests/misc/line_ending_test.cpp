// Line-end detection over memory sources: 8-bit and wide text, sample boundaries, byte order.
#include <string>

#include <gtest/gtest.h>

#include "file/seekable.h"
#include "misc/line_ending.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

byteEx Bytes(const std::string& s) {
    return byteEx(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
byteEx Bytes(const std::u32string& s) {
    return byteEx(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 4);
}
std::u32string U32(const wstringEx& s) {
    return std::u32string(reinterpret_cast<const char32_t*>(s.CStr()), s.Length());
}

struct Case {
    std::string text;
    std::string want;
};

const Case kCases[] = {
    {"", "\n"},
    {"no line end", "\n"},
    {"a\nb\n", "\n"},
    {"a\r\nb\r\n", "\r\n"},
    {"a\rb\r", "\r"},
    {"\r", "\r"},
    {"a\r\nb\n", "\n"},     // one pair, two LF
    {"a\r\r\nb", "\r"},     // two CR, one LF, one pair
    {"a\nb\rc\rd\r", "\r"}, // mixed, CR most frequent
    {"a\r\nb\rc\n", "\n"},  // mixed, as many CR as LF
    {"\n\r", "\n"},         // LF before CR is no pair
};

std::u32string Widen(const std::string& s) {
    return std::u32string(s.begin(), s.end());
}

std::u32string Swapped(const std::u32string& s) {
    std::u32string out = s;
    for (char32_t& c : out)
        c = __builtin_bswap32(c);
    return out;
}

} // namespace

TEST(LineEnding, DecidesFromCountsOfCrLfAndPairs) {
    for (const Case& c : kCases) {
        CMemSource narrow(Bytes(c.text));
        EXPECT_EQ(ToStd(DetectLineEnding(narrow, 0)), c.want) << c.text;
        CMemSource wide(Bytes(Widen(c.text)));
        EXPECT_EQ(U32(DetectLineEnding(wide, 0, false)), Widen(c.want)) << c.text;
        CMemSource swapped(Bytes(Swapped(Widen(c.text))));
        EXPECT_EQ(U32(DetectLineEnding(swapped, 0, true)), Widen(c.want)) << c.text;
    }
}

TEST(LineEnding, ResultsAreBorrowedLiterals) {
    CMemSource src(Bytes(std::string("a\r\n")));
    const stringEx r = DetectLineEnding(src, 0);
    EXPECT_TRUE(r.IsBorrowed());
    EXPECT_TRUE(DefaultLineEnding().IsBorrowed());
    EXPECT_EQ(ToStd(DefaultLineEnding()), "\n");
    EXPECT_EQ(U32(DefaultWLineEnding()), U"\n");
}

TEST(LineEnding, ACrLfSplitByTheSampleEndStillReadsAsCrLf) {
    const std::string text = "ab\r\ncd\r\nef";
    for (uint64_t n = 1; n <= text.size(); ++n) {
        CMemSource src(Bytes(text));
        const std::string got = ToStd(DetectLineEnding(src, n));
        EXPECT_EQ(got, n < 3 ? "\n" : "\r\n") << "sample " << n;
    }
    // The wide sample ends between the CR and the LF units, also with the bytes swapped.
    CMemSource wide(Bytes(Widen(text)));
    EXPECT_EQ(U32(DetectLineEnding(wide, 7 * 4, false)), U"\r\n");
    CMemSource swapped(Bytes(Swapped(Widen(text))));
    EXPECT_EQ(U32(DetectLineEnding(swapped, 7 * 4, true)), U"\r\n");
    // A CR standing last in the whole text (a sample that did not fill) is a lone CR.
    CMemSource whole(Bytes(std::string("ab\r")));
    EXPECT_EQ(ToStd(DetectLineEnding(whole, 16)), "\r");
}

TEST(LineEnding, OnlyTheSampleCounts) {
    std::string text;
    while (text.size() < 8192)
        text += "line\n";
    text.resize(8192);
    const std::string tail = "later\r\nlines\r\n";
    std::string crlfAfter = text;
    for (int i = 0; i < 100; ++i)
        crlfAfter += tail;
    CMemSource src(Bytes(crlfAfter));
    EXPECT_EQ(ToStd(DetectLineEnding(src, 0)), "\n");
    CMemSource all(Bytes(crlfAfter));
    EXPECT_EQ(ToStd(DetectLineEnding(all, crlfAfter.size())), "\n");
    CMemSource wide(Bytes(Widen(crlfAfter)));
    EXPECT_EQ(U32(DetectLineEnding(wide, 0, false)), U"\n");
}

TEST(LineEnding, TheSourceIsRewoundAfterADetection) {
    CMemSource src(Bytes(std::string("abc\r\ndef\r\n")));
    src.SeekSet(5);
    EXPECT_EQ(ToStd(DetectLineEnding(src, 0)), "\r\n"); // the sample is read from where it stood
    EXPECT_EQ(src.Tell(), 0);
    // Nothing read: the source stays where it was.
    CMemSource empty(Bytes(std::string()));
    empty.SeekSet(3);
    EXPECT_EQ(ToStd(DetectLineEnding(empty, 0)), "\n");
    EXPECT_EQ(empty.Tell(), 3);
    // 1 to 3 bytes hold no wide unit: LF, and the source is rewound.
    CMemSource shortWide(Bytes(std::string("\r\r\n")));
    shortWide.SeekSet(1);
    EXPECT_EQ(U32(DetectLineEnding(shortWide, 0, false)), U"\n");
    EXPECT_EQ(shortWide.Tell(), 0);
}

namespace {

// A source whose every read fails.
class FailingSource : public TSeekableSource {
public:
    bool IsOpen() override { return true; }
    bool IsEof() override { return false; }
    uint64_t Read(void*, uint64_t) override { throw sysfileExp(stringEx::WrapLiteral("read failed"), 7); }
    void SeekSet(const int64_t&) override {}
    void SeekCur(const int64_t&) override {}
    void SeekEnd(const int64_t&) override {}
    int64_t Tell() override { return 0; }
    int64_t GetSize() override { return 0; }
};

} // namespace

TEST(LineEnding, FailuresGiveLf) {
    FailingSource src;
    EXPECT_EQ(ToStd(DetectLineEnding(src, 0)), "\n");
    EXPECT_EQ(U32(DetectLineEnding(src, 0, false)), U"\n");
}
