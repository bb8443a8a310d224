// The encoding table: names to code pages and back, records, the walk with a shared cursor, and
// the one-time build under concurrent first use.
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "tc_test_util.h"

using namespace Zorv;
using ZorvTest::MessageOf;
using ZorvTest::ToStd;

namespace {

// Checks TTextConv's encoding table against a full expected copy. The walk test compares the rows
// one by one in order, and the round-trip test derives from the same rows which name each code
// page must give back. Other tests cover the position shared by cursor copies, the "CP" names that
// are read as numbers, the errors for unknown names, and the identity of the records handed out.
// The last test lets eight threads in a child process ask for the table at once.
struct Row {
    // The walk compares this spelling exactly, although lookups ignore case.
    const char* name;
    // Not unique: the five BIG5 names share 950. The first row with a given code page supplies the
    // name for the way back, so the order of the rows matters.
    int32_t cp;
    // Set to 1 in eight rows, the same eight names that RecordsAndRightToLeft expects.
    int rtl;
    const char* description;
};

// The whole table in its order (case-blind alphabetical).
const Row kRows[] = {
    {"ANSI-Arabic", 1256, 1, "Arabic - ANSI"},
    {"ANSI-Baltic", 1257, 0, "Baltic - ANSI"},
    {"ANSI-CentralEuropean", 1250, 0, "Central European - ANSI"},
    {"ANSI-Cyrillic", 1251, 0, "Cyrillic - ANSI"},
    {"ANSI-Greek", 1253, 0, "Greek - ANSI"},
    {"ANSI-Hebrew", 1255, 1, "Hebrew - ANSI"},
    {"ANSI-LatinI", 1252, 0, "Latin I - ANSI"},
    {"ANSI-Thai", 874, 0, "Thai - ANSI"},
    {"ANSI-Turkish", 1254, 0, "Turkish - ANSI"},
    {"ANSI_x3.4-1968", 20127, 0, "English - ASCII (x3.4-1968)"},
    {"ARMSCII-8", 1254, 0, "Armenian - ARMSCII"},
    {"ASCII", 437, 0, "English - ASCII (DOS OEM)"},
    {"BIG5", 950, 0, "Traditional Chinese - BIG5"},
    {"BIG5-HKSCS", 950, 0, "Traditional Chinese - BIG5-HKSCS"},
    {"BIG5-HKSCS:1999", 950, 0, "Traditional Chinese - BIG5-HKSCS:1999"},
    {"BIG5-HKSCS:2001", 950, 0, "Traditional Chinese - BIG5-HKSCS:2001"},
    {"BIG5-HKSCS:2004", 950, 0, "Traditional Chinese - BIG5-HKSCS:2004"},
    {"C", 20127, 0, "English - C Default"},
    {"EUC-CN", 51936, 0, "Simplified Chinese - EUC"},
    {"EUC-JP", 51932, 0, "Japanese - EUC"},
    {"EUC-KR", 51949, 0, "Korean - EUC"},
    {"EUC-TW", 51950, 0, "Traditional Chinese - EUC"},
    {"GB18030", 54936, 0, "Simplified Chinese - GB18030"},
    {"GB2312", 20936, 0, "Simplified Chinese - GB2312"},
    {"GBK", 936, 0, "Simplified Chinese - GBK"},
    {"HZ", 52936, 0, "Simplified Chinese - HZ-GB2312"},
    {"ISO-2022-CN", 50227, 0, "Simplified Chinese - ISO-2022-CN"},
    {"ISO-2022-CN-EXT", 50227, 0, "Simplified Chinese - ISO-2022-CN-EXT"},
    {"ISO-2022-JP", 50220, 0, "Japanese - ISO-2022-JP"},
    {"ISO-2022-JP-1", 50221, 0, "Japanese - ISO-2022-JP-1"},
    {"ISO-2022-JP-2", 50222, 0, "Japanese - ISO-2022-JP-2"},
    {"ISO-2022-KR", 50225, 0, "Korean - ISO-2022-KR"},
    {"ISO-646", 20127, 0, "English - ASCII (ISO-646)"},
    {"ISO-8859-1", 28591, 0, "Latin 1 (West European) - ISO-8859-1"},
    {"ISO-8859-10", 28594, 0, "Latin 6 (Nordic) - ISO-8859-10"},
    {"ISO-8859-11", 874, 0, "Thai - ISO-8859-11"},
    {"ISO-8859-13", 28603, 0, "Latin 7 (Baltic Rim) - ISO-8859-13"},
    {"ISO-8859-14", 28591, 0, "Latin 8 (Celtic) - ISO-8859-14"},
    {"ISO-8859-15", 28605, 0, "Latin 9 (West European) - ISO-8859-15"},
    {"ISO-8859-2", 28592, 0, "Latin 2 (Central and East European) - ISO-8859-2"},
    {"ISO-8859-3", 28593, 0, "Latin 3 (South European) - ISO-8859-3"},
    {"ISO-8859-4", 28594, 0, "Latin 4 (North European / Baltic) - ISO-8859-4"},
    {"ISO-8859-5", 28595, 0, "Cyrillic - ISO-8859-5"},
    {"ISO-8859-6", 28596, 1, "Arabic - ISO-8859-6"},
    {"ISO-8859-7", 28597, 0, "Greek - ISO-8859-7"},
    {"ISO-8859-8", 28598, 1, "Hebrew - ISO-8859-8"},
    {"ISO-8859-9", 28599, 0, "Latin 5 (Turkish) - ISO-8859-9"},
    {"JOHAB", 1361, 0, "Korean - Johab"},
    {"KOI8", 20866, 0, "Russian - KOI8-R"},
    {"KOI8-R", 20866, 0, "Russian - KOI8-R"},
    {"KOI8-U", 21866, 0, "Ukrainian - KOI8-U"},
    {"KSC", 949, 0, "Korean - Unified Hangeul Code"},
    {"MacArabic", 10004, 1, "Arabic - MAC"},
    {"MacCentralEurope", 10029, 0, "Central Europe - MAC"},
    {"MacCroatian", 10082, 0, "Croatian - MAC"},
    {"MacCyrillic", 10007, 0, "Cyrillic - MAC"},
    {"MacGreek", 10006, 0, "Greek - MAC"},
    {"MacHebrew", 10005, 1, "Hebrew - MAC"},
    {"MacIceland", 10079, 0, "Iceland - MAC"},
    {"Macintosh", 10029, 0, "Macintosh - MAC"},
    {"MacRoman", 10000, 0, "Roman - MAC"},
    {"MacRomania", 10010, 0, "Romania - MAC"},
    {"MacThai", 10021, 0, "Thai - MAC"},
    {"MacTurkish", 10081, 0, "Turkish - MAC"},
    {"MacUkraine", 10017, 0, "Ukraine - MAC"},
    {"OEM-Arabic", 864, 1, "Arabic - OEM"},
    {"OEM-Baltic", 775, 0, "Baltic - OEM"},
    {"OEM-CanadianFrench", 863, 0, "Canadian French - OEM"},
    {"OEM-Cyrillic", 855, 0, "Cyrillic (primarily Russian) - OEM"},
    {"OEM-Greek", 737, 0, "Greek (formerly 437G) - OEM"},
    {"OEM-Hebrew", 862, 1, "Hebrew - OEM"},
    {"OEM-Icelandic", 861, 0, "Icelandic - OEM"},
    {"OEM-LatinI", 850, 0, "Latin 1 (West European) - OEM"},
    {"OEM-LatinII", 852, 0, "Latin 2 (Central and East European) - OEM"},
    {"OEM-ModernGreek", 869, 0, "Modern Greek - OEM"},
    {"OEM-MultilingualLatinI", 850, 0, "Multilingual Latin 1 - OEM"},
    {"OEM-MultlingualLatinI+EuroSymbol", 858, 0, "Multlingual Latin I + Euro symbol - OEM"},
    {"OEM-Nordic", 865, 0, "Nordic - OEM"},
    {"OEM-Portuguese", 860, 0, "Portuguese - OEM"},
    {"OEM-Russian", 866, 0, "Russian - OEM"},
    {"OEM-Turkish", 857, 0, "Turkish - OEM"},
    {"SHIFT_JIS", 932, 0, "Japanese - SHIFT-JIS"},
    {"TCVN", 1258, 0, "Vietnamese - TCVN"},
    {"TIS-620", 874, 0, "Thai - TIS-620"},
    {"UCS-2", 1200, 0, "Unicode - UCS-2"},
    {"UCS-2BE", 1201, 0, "Unicode - UCS-2 Big-Endian"},
    {"UCS-2LE", 1200, 0, "Unicode - UCS-2 Little-Endian (BMP of ISO 10646)"},
    {"UHC", 949, 0, "Korean - Unified Hangeul Code"},
    {"US-ASCII", 437, 0, "English - US-ASCII"},
    {"UTF-16", 1200, 0, "Unicode - UTF-16"},
    {"UTF-16BE", 1201, 0, "Unicode - UTF-16 Big-Endian"},
    {"UTF-16LE", 1200, 0, "Unicode - UTF-16 Little-Endian"},
    {"UTF-7", 65000, 0, "Unicode - UTF-7"},
    {"UTF-8", 65001, 0, "Unicode - UTF-8"},
    {"VISCII", 1258, 0, "Vietnamese - VISCII"},
};

} // namespace

TEST(EncTable, WalkGivesTheWholeTableInOrderThenRestarts) {
    // Guards the expected rows themselves, so a row lost here is reported as such and not as a
    // shifted mismatch in the walk. A new encoding needs a row in its sorted place, this count,
    // and the size check in the last test.
    ASSERT_EQ(95u, sizeof kRows / sizeof kRows[0]);
    TEnumCursor cursor;
    stringEx name;
    TEncInfo info;
    for (const Row& r : kRows) {
        ASSERT_TRUE(TTextConv::NextEncoding(cursor, name, info));
        EXPECT_EQ(r.name, ToStd(name));
        EXPECT_EQ(r.cp, info.CodePage) << r.name;
        EXPECT_EQ(r.rtl, info.RightToLeft) << r.name;
        EXPECT_EQ(r.description, ToStd(info.Description)) << r.name;
    }
    // The call past the last row also clears its outputs, so a caller does not keep the values of
    // VISCII.
    EXPECT_FALSE(TTextConv::NextEncoding(cursor, name, info));
    EXPECT_EQ(0u, name.Length());
    EXPECT_EQ(0, info.CodePage);
    EXPECT_EQ(0u, info.Description.Length());
    EXPECT_EQ(0, info.RightToLeft);
    // The cursor has been emptied as well, which is why the same object can start over at
    // ANSI-Arabic without any reset by the caller.
    EXPECT_TRUE(cursor.IsEmpty());
    ASSERT_TRUE(TTextConv::NextEncoding(cursor, name, info));
    EXPECT_EQ("ANSI-Arabic", ToStd(name));
}

TEST(EncTable, CopiesOfACursorAdvanceTogether) {
    TEnumCursor a;
    stringEx name;
    TEncInfo info;
    ASSERT_TRUE(TTextConv::NextEncoding(a, name, info));
    // A copy shares the position and does not take a snapshot of it: with `a` past the first row,
    // `b` receives the second and `a` then the third.
    TEnumCursor b(a);
    ASSERT_TRUE(TTextConv::NextEncoding(b, name, info));
    EXPECT_EQ("ANSI-Baltic", ToStd(name));
    ASSERT_TRUE(TTextConv::NextEncoding(a, name, info));
    EXPECT_EQ("ANSI-CentralEuropean", ToStd(name));
    {
        TEnumCursor c;
        c = b;
        // The holders are `a`, `b` and `c`; assignment joins the shared state just as copy
        // construction does.
        EXPECT_EQ(3, c.RefCount->load());
    }
    // Leaving the block destroyed `c`, which must give up its share.
    EXPECT_EQ(2, a.RefCount->load());
}

TEST(EncTable, EveryNameAndCodePageRoundTrips) {
    // emplace keeps an entry that already exists, so the first row of a code page wins: 950 stays
    // BIG5 although BIG5-HKSCS comes later.
    std::map<int32_t, std::string> firstOfCp;
    for (const Row& r : kRows)
        firstOfCp.emplace(r.cp, r.name);
    // The 95 names fall on 73 code pages, so 22 names come back from their code page as a
    // different name.
    EXPECT_EQ(73u, firstOfCp.size());
    int firstNames = 0;
    for (const Row& r : kRows) {
        EXPECT_EQ(r.cp, TTextConv::EncToCP(stringEx(r.name))) << r.name;
        // The way back may change the name: KOI8-R gives 20866, which returns as KOI8, the earlier
        // row.
        const std::string back = ToStd(TTextConv::CPToEnc(r.cp));
        EXPECT_EQ(firstOfCp[r.cp], back) << r.name;
        // Only the first name of a code page returns as itself, so this count must equal the size
        // of the map.
        if (back == r.name) ++firstNames;
        const TEncInfo& info = TTextConv::GetEncInfo(stringEx(r.name));
        EXPECT_EQ(r.cp, info.CodePage);
        EXPECT_EQ(r.description, ToStd(info.Description));
    }
    EXPECT_EQ(73, firstNames);
    // Starting from the code page, the round trip loses nothing, whichever of its names is chosen
    // in between.
    for (const auto& [cp, name] : firstOfCp)
        EXPECT_EQ(cp, TTextConv::EncToCP(TTextConv::CPToEnc(cp)));
    // Code pages without a name come back through their "CP" form, for any 32-bit value.
    for (int32_t cp : {0, 1, 9999, 12345, -1, -5, INT32_MAX, INT32_MIN})
        EXPECT_EQ(cp, TTextConv::EncToCP(TTextConv::CPToEnc(cp))) << cp;
}

TEST(EncTable, NamesCompareWithoutCase) {
    EXPECT_EQ(65001, TTextConv::EncToCP(stringEx("utf-8")));
    EXPECT_EQ(65001, TTextConv::EncToCP(stringEx("Utf-8")));
    // The table spells this name with a small x, so the match has to ignore case on the stored
    // side too.
    EXPECT_EQ(20127, TTextConv::EncToCP(stringEx("ANSI_X3.4-1968")));
    EXPECT_EQ(1201, TTextConv::EncToCP(stringEx("ucs-2be")));
}

TEST(EncTable, CpNamesAreReadWithoutTheTable) {
    // What follows "CP" is read as a leading decimal number: blanks and a sign may precede it,
    // reading stops at the first other character, and no digits give 0. "CP12abc" is thus 12 and
    // "CPxyz" is 0, without an error. 4294967295 wraps to -1 in 32 bits.
    const std::pair<const char*, int32_t> cases[] = {
        {"CP1252", 1252}, {"cp1252", 1252}, {"Cp850", 850},       {"cP437", 437},
        {"CP", 0},        {"CP 850", 850},  {"CP-5", -5},         {"CP12abc", 12},
        {"CPxyz", 0},     {"CP+7", 7},      {"CP4294967295", -1},
    };
    for (const auto& [name, cp] : cases)
        EXPECT_EQ(cp, TTextConv::EncToCP(stringEx(name))) << name;
}

TEST(EncTable, CodePagesToNames) {
    // A shared code page gives the alphabetically first name: 1200 is UCS-2, not UTF-16, and 28594
    // is ISO-8859-10, which sorts before ISO-8859-4. A code page without a row becomes "CP" and
    // its unsigned value, so -1 turns into CP4294967295, which EncToCP reads back as -1.
    const std::pair<int32_t, const char*> cases[] = {
        {1252, "ANSI-LatinI"}, {1200, "UCS-2"},  {28594, "ISO-8859-10"}, {20127, "ANSI_x3.4-1968"},
        {65001, "UTF-8"},      {437, "ASCII"},   {950, "BIG5"},          {10029, "MacCentralEurope"},
        {12345, "CP12345"},    {9999, "CP9999"}, {-1, "CP4294967295"},   {0, "CP0"},
    };
    for (const auto& [cp, name] : cases)
        EXPECT_EQ(name, ToStd(TTextConv::CPToEnc(cp))) << cp;
}

TEST(EncTable, UnknownNamesRaiseWithTheName) {
    try {
        TTextConv::EncToCP(stringEx("Latin-1"));
        // The checks sit in the handler, so without this line the test would pass when nothing is
        // thrown.
        FAIL() << "no exception";
    } catch (const tconvExp& e) {
        // The code tells the two lookups apart: 1 comes from EncToCP, 2 from GetEncInfo.
        EXPECT_EQ(1, e.GetCode());
        EXPECT_EQ("TTextConv::EncToCP - can't convert the encoding to codepage\n"
                  "  corresponding mapping doesn't exist\n"
                  "  encoding name = Latin-1",
                  MessageOf(e));
    }
    // GetEncInfo needs an existing record, so CP9999 raises here although EncToCP accepts it. A
    // "CP" name is reported in its normal form, "cp09999" as CP9999, while other names appear as
    // given.
    const std::pair<const char*, const char*> infoCases[] = {
        {"CP9999", "CP9999"}, {"cp09999", "CP9999"}, {"Latin-1", "Latin-1"}};
    for (const auto& [name, shown] : infoCases) {
        try {
            TTextConv::GetEncInfo(stringEx(name));
            FAIL() << "no exception for " << name;
        } catch (const tconvExp& e) {
            EXPECT_EQ(2, e.GetCode());
            // The whole message is compared, line breaks and spelling included, so any change to
            // its wording has to be made here too.
            EXPECT_EQ(std::string("TTextConv::GetEncInfo - can't retrieve the encoding's infomation\n"
                                  "  encoding doesn't exist\n"
                                  "  encoding name = ") +
                          shown,
                      MessageOf(e));
        }
    }
}

TEST(EncTable, RecordsAndRightToLeft) {
    const TEncInfo& hebrew = TTextConv::GetEncInfo(stringEx("ISO-8859-8"));
    EXPECT_EQ(1, hebrew.RightToLeft);
    EXPECT_EQ("Hebrew - ISO-8859-8", ToStd(hebrew.Description));
    // Compares addresses, not contents: the name and the "CP" form of its code page must lead to
    // the same record, not to two equal ones.
    EXPECT_EQ(&TTextConv::GetEncInfo(stringEx("ANSI-Arabic")), &TTextConv::GetEncInfo(stringEx("cp1256")));
    std::set<std::string> rtl;
    // Scans the whole table, so a flag set on an unexpected encoding fails just as a missing one
    // does.
    for (const auto& [name, info] : TTextConv::GetEncTable())
        if (info.RightToLeft) rtl.insert(ToStd(name));
    EXPECT_EQ((std::set<std::string>{"ISO-8859-6", "ISO-8859-8", "ANSI-Hebrew", "ANSI-Arabic", "OEM-Hebrew",
                                     "OEM-Arabic", "MacHebrew", "MacArabic"}),
              rtl);
}

TEST(EncTable, ConcurrentFirstUseBuildsOneTable) {
    const int rc = tc::RunIsolated([] {
        std::vector<std::thread> threads;
        // Sized before the threads start, so each writes its own slot without a lock and no
        // reallocation moves the slots.
        std::vector<const TEncTable*> seen(8, nullptr);
        std::atomic<bool> go{false};
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // Holds the threads back until all eight have been created, so that their first
                // calls overlap as far as possible.
                while (!go)
                    std::this_thread::yield();
                // The lookup comes before GetEncTable, so a name search is what meets the table
                // first. A wrong answer leaves the slot null, which the check below reports.
                if (TTextConv::EncToCP(stringEx("UTF-8")) != 65001) return;
                seen[i] = &TTextConv::GetEncTable();
            });
        go = true;
        // Joining makes the writes to `seen` visible here; reading the slots earlier would be a
        // data race.
        for (auto& t : threads)
            t.join();
        // Comparing with the first slot is not enough, since eight null slots would also be equal;
        // hence the separate null test.
        for (const TEncTable* t : seen)
            if (t != seen[0] || !t) return 1;
        // One shared address could still belong to an incomplete table, so the size is checked as
        // well.
        return seen[0]->size() == 95 ? 0 : 2;
    });
    // A result of 1 means a missing or differing table, 2 a wrong number of entries.
    EXPECT_EQ(0, rc);
}
