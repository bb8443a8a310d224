// Unicode character properties: category and simple case mappings of the built-in 3.1 tables.
#include <gtest/gtest.h>

#include "unicode/unicode_props.h"

using namespace Zorv;

namespace {

struct Props {
    uint32_t cp;
    int category;
    uint32_t upper, lower, title;
};

// One row per character: category and the three mappings (equal to cp where there is none).
const Props kSamples[] = {
    {'A', kCatLu, 'A', 'a', 'A'},
    {'a', kCatLl, 'A', 'a', 'A'},
    {'0', kCatNd, '0', '0', '0'},
    {' ', kCatZs, ' ', ' ', ' '},
    {'\t', kCatCc, '\t', '\t', '\t'},
    {'_', kCatPc, '_', '_', '_'},
    {'-', kCatPd, '-', '-', '-'},
    {'!', kCatPo, '!', '!', '!'},
    {'+', kCatSm, '+', '+', '+'},
    {'$', kCatSc, '$', '$', '$'},
    // Three-form digraphs: DZ with caron.
    {0x01C4, kCatLu, 0x01C4, 0x01C6, 0x01C5},
    {0x01C5, kCatLt, 0x01C4, 0x01C6, 0x01C5},
    {0x01C6, kCatLl, 0x01C4, 0x01C6, 0x01C5},
    {0x00FF, kCatLl, 0x0178, 0x00FF, 0x0178},
    {0x0178, kCatLu, 0x0178, 0x00FF, 0x0178},
    {0x0130, kCatLu, 0x0130, 0x0069, 0x0130},
    {0x0131, kCatLl, 0x0049, 0x0131, 0x0049},
    {0x00C4, kCatLu, 0x00C4, 0x00E4, 0x00C4},
    {0x03F4, kCatLu, 0x03F4, 0x03B8, 0x03F4},
    // The five mappings whose distance does not fit the packed delta.
    {0x00B5, kCatLl, 0x039C, 0x00B5, 0x039C},
    {0x1FBE, kCatLl, 0x0399, 0x1FBE, 0x0399},
    {0x2126, kCatLu, 0x2126, 0x03C9, 0x2126},
    {0x212A, kCatLu, 0x212A, 0x006B, 0x212A},
    {0x212B, kCatLu, 0x212B, 0x00E5, 0x212B},
    // Title-case letter with only a lower-case mapping; its lower case maps up to it.
    {0x1F88, kCatLt, 0x1F88, 0x1F80, 0x1F88},
    {0x1F80, kCatLl, 0x1F88, 0x1F80, 0x1F88},
    // Version-specific data: 3.1 mappings and categories, not those of later versions.
    {0x03F2, kCatLl, 0x03A3, 0x03F2, 0x03A3}, // capital lunate sigma came in 4.0
    {0x019E, kCatLl, 0x019E, 0x019E, 0x019E}, // its capital U+0220 came in 3.2
    {0x0220, kCatCn, 0x0220, 0x0220, 0x0220},
    {0x00AD, kCatPd, 0x00AD, 0x00AD, 0x00AD},
    {0x13A0, kCatLo, 0x13A0, 0x13A0, 0x13A0}, // Cherokee: no case before 8.0
    {0x0345, kCatMn, 0x0399, 0x0345, 0x0399},
    {0x2160, kCatNl, 0x2160, 0x2170, 0x2160},
    {0x24D0, kCatSo, 0x24B6, 0x24D0, 0x24B6},
    // Categories across the range.
    {0x0903, kCatMc, 0x0903, 0x0903, 0x0903},
    {0x20DD, kCatMe, 0x20DD, 0x20DD, 0x20DD},
    {0x00B2, kCatNo, 0x00B2, 0x00B2, 0x00B2},
    {0x0660, kCatNd, 0x0660, 0x0660, 0x0660},
    {0x200E, kCatCf, 0x200E, 0x200E, 0x200E},
    {0x200B, kCatZs, 0x200B, 0x200B, 0x200B}, // zero width space: a format character only from 4.0.1
    {0x2028, kCatZl, 0x2028, 0x2028, 0x2028},
    {0x2029, kCatZp, 0x2029, 0x2029, 0x2029},
    {0x3000, kCatZs, 0x3000, 0x3000, 0x3000},
    {0xD800, kCatCs, 0xD800, 0xD800, 0xD800},
    {0xDFFF, kCatCs, 0xDFFF, 0xDFFF, 0xDFFF},
    {0xE000, kCatCo, 0xE000, 0xE000, 0xE000},
    {0xF600, kCatCo, 0xF600, 0xF600, 0xF600},
    {0x4E00, kCatLo, 0x4E00, 0x4E00, 0x4E00},
    {0x9FA5, kCatLo, 0x9FA5, 0x9FA5, 0x9FA5},
    {0xAC00, kCatLo, 0xAC00, 0xAC00, 0xAC00},
    {0xFF21, kCatLu, 0xFF21, 0xFF41, 0xFF21},
    {0xFDD0, kCatCn, 0xFDD0, 0xFDD0, 0xFDD0},
    {0xFFFE, kCatCn, 0xFFFE, 0xFFFE, 0xFFFE},
    {0xFFFF, kCatCn, 0xFFFF, 0xFFFF, 0xFFFF},
};

TEST(UnicodeProps, SampleCharacters) {
    for (const Props& p : kSamples) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << p.cp);
        EXPECT_EQ(WCharCategory(p.cp), p.category);
        EXPECT_EQ(WCharToUpper(p.cp), p.upper);
        EXPECT_EQ(WCharToLower(p.cp), p.lower);
        EXPECT_EQ(WCharToTitle(p.cp), p.title);
    }
}

// Outside the 16-bit range nothing is assigned and nothing folds: U+10041 must not become
// U+10061 by borrowing the properties of 'A'.
TEST(UnicodeProps, BeyondTheBmpHasNoProperties) {
    const uint32_t cps[] = {0x10000,    0x10041,    0x10061,    0x10400,
                            0x1F600,    0x20041,    0x10FFFF,   0x110041,
                            0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFF80, static_cast<uint32_t>(-0x41)};
    for (uint32_t cp : cps) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << cp);
        EXPECT_EQ(WCharCategory(cp), kCatCn);
        EXPECT_EQ(WCharToLower(cp), cp);
        EXPECT_EQ(WCharToUpper(cp), cp);
        EXPECT_EQ(WCharToTitle(cp), cp);
    }
}

// Every mapping of the whole range lands on an assigned character inside the range, and every
// unassigned character maps to itself: catches a wrong delta sign or a mis-packed table.
TEST(UnicodeProps, MappingsStayOnAssignedCharacters) {
    int mapped = 0;
    for (uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        int cat = WCharCategory(cp);
        ASSERT_GE(cat, 0);
        ASSERT_LE(cat, 29);
        for (uint32_t m : {WCharToUpper(cp), WCharToLower(cp), WCharToTitle(cp)}) {
            if (cat == kCatCn) {
                ASSERT_EQ(m, cp) << std::hex << cp;
            } else if (m != cp) {
                ++mapped;
                ASSERT_LE(m, 0xFFFFu) << std::hex << cp;
                ASSERT_NE(WCharCategory(m), kCatCn) << std::hex << cp;
            }
        }
        // An upper-case letter never lowers to another upper-case letter.
        if (cat == kCatLu) {
            uint32_t lo = WCharToLower(cp);
            if (lo != cp) {
                ASSERT_NE(WCharCategory(lo), kCatLu) << std::hex << cp;
            }
        }
    }
    EXPECT_GT(mapped, 1500); // Latin, Greek, Cyrillic, Armenian, Georgian, fullwidth ...
}

} // namespace
