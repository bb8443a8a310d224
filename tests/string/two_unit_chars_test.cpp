// Character positions in texts with characters of one or two units: UTF-16 surrogate pairs held
// in wide strings, and 8-bit double-byte text. The wide tables were checked against Python's
// UTF-16 decoder (with lone surrogates passed through), which yields one character per pair and
// per lone surrogate.
#include <vector>

#include <gtest/gtest.h>

#include "string/stringEx.h"

using namespace Zorv;

namespace {

struct CharCase {
    std::vector<uint32> units;
    std::vector<uint64_t> starts; // where each character begins
};

// Checks every member at every index against the character starts of the case.
template <class S> void CheckPositions(const S& s, const std::vector<uint64_t>& starts) {
    const uint64_t len = s.Length();
    SCOPED_TRACE(::testing::Message() << "length " << len);
    ASSERT_EQ(s.CharCount(), starts.size());
    for (uint64_t k = 0; k < starts.size(); ++k) {
        const uint64_t end = k + 1 < starts.size() ? starts[k + 1] : len;
        EXPECT_EQ(s.CharIndex(k), starts[k]) << "character " << k;
        EXPECT_EQ(s.CharLengthOfNth(k), static_cast<int32>(end - starts[k])) << "character " << k;
        for (uint64_t i = starts[k]; i < end; ++i) {
            EXPECT_EQ(s.CharStart(i), starts[k]) << "index " << i;
            EXPECT_EQ(s.CharLength(i), static_cast<int32>(end - starts[k])) << "index " << i;
            EXPECT_EQ(s.NextCharIndex(i), end < len ? end : npos) << "index " << i;
        }
    }
    EXPECT_EQ(s.CharIndex(starts.size()), npos);
    EXPECT_EQ(s.CharLengthOfNth(starts.size()), -1);
    // Indexes at or past the end: nothing there, and npos must not wrap to index 0.
    for (uint64_t i : {len, len + 1, npos}) {
        EXPECT_EQ(s.CharStart(i), npos);
        EXPECT_EQ(s.NextCharIndex(i), npos);
        EXPECT_EQ(s.CharLength(i), -1);
        EXPECT_EQ(s.CharIndex(i), npos);
        EXPECT_EQ(s.CharLengthOfNth(i), -1);
    }
}

const CharCase kWide[] = {
    {{0x41, 0xD83D, 0xDE00, 0x42}, {0, 1, 3}},
    {{0xDC00, 0xD800}, {0, 1}},         // lone low, lone high
    {{0xD800, 0xD800, 0xDC00}, {0, 1}}, // a high before a pair stands alone
    {{0xDC00, 0xDC00}, {0, 1}},
    {{0xD83D, 0xDE00, 0xD83D, 0xDE00}, {0, 2}},
    {{0xD800}, {0}},
    {{0xDE00, 0xDFFF, 0x41, 0xD83D, 0x1D800}, {0, 1, 2, 3, 4}},
    {{0x41, 0xD83D, 0xDFFF, 0xDFFF}, {0, 1, 3}},
    {{0xDBFF, 0xD83D, 0x1D800}, {0, 1, 2}},
    {{0x1D83D, 0x2DE00, 0x41}, {0, 2}}, // only the low 16 bits of a unit count
    {{}, {}},
};

TEST(TwoUnitChars, WideSurrogatePairs) {
    for (const CharCase& c : kWide) {
        wstringEx s;
        for (uint32 u : c.units)
            s.PushBack(static_cast<wchar_t>(u));
        CheckPositions(s, c.starts);
    }
}

TEST(TwoUnitChars, WideSampleText) {
    wstringEx s;
    for (uint32 u : {0x41u, 0xD83Du, 0xDE00u, 0x42u})
        s.PushBack(static_cast<wchar_t>(u));
    EXPECT_EQ(s.CharCount(), 3u);
    EXPECT_EQ(s.CharIndex(2), 3u);
    EXPECT_EQ(s.NextCharIndex(1), 3u);
    EXPECT_EQ(s.CharStart(2), 1u);
    EXPECT_EQ(s.CharLength(1), 2);
    EXPECT_EQ(s.CharLength(3), 1);
    EXPECT_EQ(s.CharLengthOfNth(1), 2);
    EXPECT_EQ(s.NextCharIndex(3), npos);
}

// 8-bit: a byte of 0x80 or above followed by a byte of at most 0xBF is one character. The two
// sets overlap, so a character's start depends on the walk from the left.
const CharCase kNarrow[] = {
    {{'A', 0xC3, 0xA9, 'B'}, {0, 1, 3}},
    {{0x80, 0x80, 0x80}, {0, 2}},       // the third byte is a lead with nothing behind it
    {{0x80, 0x80, 0x80, 0x80}, {0, 2}}, // two pairs
    {{0xC3, 'A'}, {0}},                 // an ASCII byte is a trail too
    {{0xE4, 0xB8, 0xAD, 'x'}, {0, 2}},
    {{0xC3, 0xC3, 0xC3}, {0, 1, 2}}, // 0xC0 and above are never trails
    {{0xFF}, {0}},
    {{'a', 'b'}, {0, 1}},
};

TEST(TwoUnitChars, NarrowDoubleByte) {
    for (const CharCase& c : kNarrow) {
        stringEx s;
        for (uint32 u : c.units)
            s.PushBack(static_cast<char>(u));
        CheckPositions(s, c.starts);
    }
}

} // namespace
