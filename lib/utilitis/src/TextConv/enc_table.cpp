// The encoding table, the translation between encoding names and code pages, and the shared
// enumeration cursor.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include <cstdlib>

#include "TextConv/built_once.h"
#include "TextConv/text_conv.h"
#include "TextConv/text_names.h"
#include "sync/fast_lock.h"

namespace Zorv {

// ---- cursor ----

TEnumCursor::TEnumCursor(const TEnumCursor& o) noexcept : Position(o.Position), RefCount(o.RefCount) {
    // A copy shares the position instead of duplicating it, so a step through either cursor moves
    // both. Relaxed order is enough because the source already holds a reference that keeps the
    // count alive.
    if (RefCount) RefCount->fetch_add(1, std::memory_order_relaxed);
}

TEnumCursor& TEnumCursor::operator=(const TEnumCursor& o) noexcept {
    // Equal counts mean self-assignment, two cursors on the same walk, or two empty ones. Past
    // this test the two walks differ, so the Reset below cannot free the position about to be
    // taken over.
    if (o.RefCount == RefCount) return *this;
    if (o.RefCount) o.RefCount->fetch_add(1, std::memory_order_relaxed);
    Reset();
    Position = o.Position;
    RefCount = o.RefCount;
    return *this;
}

TEnumCursor::~TEnumCursor() {
    Reset();
}

// Gives up this cursor's share and leaves it empty; other copies go on with the walk. It may be
// called on an empty cursor.
void TEnumCursor::Reset() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' writes visible before the deletion.
    if (RefCount && RefCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete RefCount;
        delete Position;
    }
    RefCount = nullptr;
    Position = nullptr;
}

// Begins a walk of its own for this cursor, detached from copies that share the old one. It sets
// only the kind; an encoding walk needs its caller to set EncPos as well.
void TEnumCursor::Start(TEnumPosition::Kind kind) {
    TEnumPosition* pos = new TEnumPosition;
    pos->WalkKind = kind;
    std::atomic<int64_t>* count;
    try {
        count = new std::atomic<int64_t>(1);
    } catch (...) {
        delete pos;
        throw;
    }
    // The old walk is dropped only after both allocations succeeded, so an exception leaves the
    // cursor as it was.
    Reset();
    Position = pos;
    RefCount = count;
}

// ---- the table ----

namespace {

// The constant form of one table entry; BuildEncTable copies it into a TEncInfo stored under the
// name.
struct EncRow {
    const char* name;
    // Not unique: UCS-2, UCS-2LE, UTF-16 and UTF-16LE share 1200. A name therefore leads to one
    // code page, but a code page may lead back to a different name.
    int32 codePage;
    uint8 rtl;
    const char* description;
};

// Grouped by region; the map sorts the names, so the order here does not matter.
constexpr EncRow kEncRows[] = {
    // ASCII family
    {"ANSI_x3.4-1968", 20127, 0, "English - ASCII (x3.4-1968)"},
    {"ASCII", 437, 0, "English - ASCII (DOS OEM)"},
    {"C", 20127, 0, "English - C Default"},
    {"ISO-646", 20127, 0, "English - ASCII (ISO-646)"},
    {"US-ASCII", 437, 0, "English - US-ASCII"},
    // ISO-8859 series
    {"ISO-8859-1", 28591, 0, "Latin 1 (West European) - ISO-8859-1"},
    {"ISO-8859-2", 28592, 0, "Latin 2 (Central and East European) - ISO-8859-2"},
    {"ISO-8859-3", 28593, 0, "Latin 3 (South European) - ISO-8859-3"},
    {"ISO-8859-4", 28594, 0, "Latin 4 (North European / Baltic) - ISO-8859-4"},
    {"ISO-8859-5", 28595, 0, "Cyrillic - ISO-8859-5"},
    {"ISO-8859-6", 28596, 1, "Arabic - ISO-8859-6"},
    {"ISO-8859-7", 28597, 0, "Greek - ISO-8859-7"},
    {"ISO-8859-8", 28598, 1, "Hebrew - ISO-8859-8"},
    {"ISO-8859-9", 28599, 0, "Latin 5 (Turkish) - ISO-8859-9"},
    {"ISO-8859-10", 28594, 0, "Latin 6 (Nordic) - ISO-8859-10"},
    {"ISO-8859-11", 874, 0, "Thai - ISO-8859-11"},
    {"ISO-8859-13", 28603, 0, "Latin 7 (Baltic Rim) - ISO-8859-13"},
    {"ISO-8859-14", 28591, 0, "Latin 8 (Celtic) - ISO-8859-14"},
    {"ISO-8859-15", 28605, 0, "Latin 9 (West European) - ISO-8859-15"},
    // KOI8
    {"KOI8", 20866, 0, "Russian - KOI8-R"},
    {"KOI8-R", 20866, 0, "Russian - KOI8-R"},
    {"KOI8-U", 21866, 0, "Ukrainian - KOI8-U"},
    // ANSI
    {"ANSI-Baltic", 1257, 0, "Baltic - ANSI"},
    {"ANSI-CentralEuropean", 1250, 0, "Central European - ANSI"},
    {"ANSI-Cyrillic", 1251, 0, "Cyrillic - ANSI"},
    {"ANSI-Greek", 1253, 0, "Greek - ANSI"},
    {"ANSI-LatinI", 1252, 0, "Latin I - ANSI"},
    {"ANSI-Turkish", 1254, 0, "Turkish - ANSI"},
    {"ARMSCII-8", 1254, 0, "Armenian - ARMSCII"},
    // Mac
    {"MacCentralEurope", 10029, 0, "Central Europe - MAC"},
    {"MacCroatian", 10082, 0, "Croatian - MAC"},
    {"MacCyrillic", 10007, 0, "Cyrillic - MAC"},
    {"MacGreek", 10006, 0, "Greek - MAC"},
    {"MacIceland", 10079, 0, "Iceland - MAC"},
    {"Macintosh", 10029, 0, "Macintosh - MAC"},
    {"MacRoman", 10000, 0, "Roman - MAC"},
    {"MacRomania", 10010, 0, "Romania - MAC"},
    {"MacThai", 10021, 0, "Thai - MAC"},
    {"MacTurkish", 10081, 0, "Turkish - MAC"},
    {"MacUkraine", 10017, 0, "Ukraine - MAC"},
    // OEM
    {"OEM-Baltic", 775, 0, "Baltic - OEM"},
    {"OEM-CanadianFrench", 863, 0, "Canadian French - OEM"},
    {"OEM-Cyrillic", 855, 0, "Cyrillic (primarily Russian) - OEM"},
    {"OEM-Greek", 737, 0, "Greek (formerly 437G) - OEM"},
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
    // right to left
    {"ANSI-Arabic", 1256, 1, "Arabic - ANSI"},
    {"ANSI-Hebrew", 1255, 1, "Hebrew - ANSI"},
    {"MacArabic", 10004, 1, "Arabic - MAC"},
    {"MacHebrew", 10005, 1, "Hebrew - MAC"},
    {"OEM-Arabic", 864, 1, "Arabic - OEM"},
    {"OEM-Hebrew", 862, 1, "Hebrew - OEM"},
    // Chinese
    {"BIG5", 950, 0, "Traditional Chinese - BIG5"},
    {"BIG5-HKSCS", 950, 0, "Traditional Chinese - BIG5-HKSCS"},
    {"BIG5-HKSCS:1999", 950, 0, "Traditional Chinese - BIG5-HKSCS:1999"},
    {"BIG5-HKSCS:2001", 950, 0, "Traditional Chinese - BIG5-HKSCS:2001"},
    {"BIG5-HKSCS:2004", 950, 0, "Traditional Chinese - BIG5-HKSCS:2004"},
    {"EUC-CN", 51936, 0, "Simplified Chinese - EUC"},
    {"EUC-TW", 51950, 0, "Traditional Chinese - EUC"},
    {"GB18030", 54936, 0, "Simplified Chinese - GB18030"},
    {"GB2312", 20936, 0, "Simplified Chinese - GB2312"},
    {"GBK", 936, 0, "Simplified Chinese - GBK"},
    {"HZ", 52936, 0, "Simplified Chinese - HZ-GB2312"},
    {"ISO-2022-CN", 50227, 0, "Simplified Chinese - ISO-2022-CN"},
    {"ISO-2022-CN-EXT", 50227, 0, "Simplified Chinese - ISO-2022-CN-EXT"},
    // Korean
    {"EUC-KR", 51949, 0, "Korean - EUC"},
    {"ISO-2022-KR", 50225, 0, "Korean - ISO-2022-KR"},
    {"JOHAB", 1361, 0, "Korean - Johab"},
    {"KSC", 949, 0, "Korean - Unified Hangeul Code"},
    {"UHC", 949, 0, "Korean - Unified Hangeul Code"},
    // Japanese
    {"EUC-JP", 51932, 0, "Japanese - EUC"},
    {"ISO-2022-JP", 50220, 0, "Japanese - ISO-2022-JP"},
    {"ISO-2022-JP-1", 50221, 0, "Japanese - ISO-2022-JP-1"},
    {"ISO-2022-JP-2", 50222, 0, "Japanese - ISO-2022-JP-2"},
    {"SHIFT_JIS", 932, 0, "Japanese - SHIFT-JIS"},
    // Vietnamese
    {"TCVN", 1258, 0, "Vietnamese - TCVN"},
    {"VISCII", 1258, 0, "Vietnamese - VISCII"},
    // Thai
    {"ANSI-Thai", 874, 0, "Thai - ANSI"},
    {"TIS-620", 874, 0, "Thai - TIS-620"},
    // Unicode
    {"UCS-2", 1200, 0, "Unicode - UCS-2"},
    {"UCS-2BE", 1201, 0, "Unicode - UCS-2 Big-Endian"},
    {"UCS-2LE", 1200, 0, "Unicode - UCS-2 Little-Endian (BMP of ISO 10646)"},
    {"UTF-16", 1200, 0, "Unicode - UTF-16"},
    {"UTF-16BE", 1201, 0, "Unicode - UTF-16 Big-Endian"},
    {"UTF-16LE", 1200, 0, "Unicode - UTF-16 Little-Endian"},
    {"UTF-7", 65000, 0, "Unicode - UTF-7"},
    {"UTF-8", 65001, 0, "Unicode - UTF-8"},
};
// Makes a row lost or added by accident a compile error; change the number together with the
// table.
static_assert(sizeof kEncRows / sizeof kEncRows[0] == 95);

std::atomic<TEncTable*> g_encTable{nullptr};

// The code page of a "CP" name: the decimal number behind the prefix, low 32 bits.
int32 CodePageOfCpName(const stringEx& name) {
    // Index 2 skips the prefix, so "CP1252" gives 1252. The casts keep the low 32 bits: 4294967295
    // becomes -1.
    return static_cast<int32>(static_cast<uint64_t>(name.ToInteger(2, npos, 10)));
}

} // namespace

// Expects an empty table. Two rows whose names compare equal would share one entry, and the later
// row would overwrite the earlier.
void TTextConv::BuildEncTable(TEncTable& table) {
    for (const EncRow& r : kEncRows) {
        TEncInfo& info = table[stringEx::WrapLiteral(r.name)];
        info.CodePage = r.codePage;
        info.Description = stringEx::WrapLiteral(r.description);
        info.RightToLeft = r.rtl;
    }
}

// After it is published the table is handed out only as const. The iterators kept in cursors and
// the references from GetEncInfo rely on that, and hold until the deletion at exit.
const TEncTable& TTextConv::GetEncTable() {
    return detail::textconv::BuiltOnce<TEncTable, g_encTable>([] {
        auto* t = new TEncTable;
        try {
            BuildEncTable(*t);
        } catch (...) {
            // A partly filled table is never published: it is freed here, the slot stays null, and
            // a later call builds afresh.
            delete t;
            throw;
        }
        return t;
    });
}

// A "CP" name is answered from its digits without a look at the table, so "CP99999" gives 99999
// although no row has it. Other names must be in the table, or tconvExp with code 1 is thrown.
int32 TTextConv::EncToCP(const stringEx& encName) {
    if (detail::textconv::HasCpPrefix(encName)) return CodePageOfCpName(encName);
    const TEncTable& table = GetEncTable();
    auto it = table.find(encName);
    if (it != table.end()) return it->second.CodePage;
    stringEx msg("TTextConv::EncToCP - can't convert the encoding to codepage\n"
                 "  corresponding mapping doesn't exist\n"
                 "  encoding name = ");
    msg.Append(encName);
    throw tconvExp(msg, 1);
}

// Searches the whole map, as it is keyed by name and not by code page. Where names share a page,
// the one the map sorts first wins: 949 belongs to both KSC and UHC, and only one of them can come
// back.
stringEx TTextConv::CPToEnc(int32 codePage) {
    const TEncTable& table = GetEncTable();
    // The result is built from the characters and length, not handed out as the table's own key.
    for (const auto& [name, info] : table)
        if (info.CodePage == codePage) return stringEx(name.CStr(), name.Length());
    // An unlisted code page is no error here. The number is written unsigned, so -1 gives
    // "CP4294967295", which EncToCP turns back into -1.
    stringEx out("CP");
    out.AppendUInt(static_cast<uint32>(codePage));
    return out;
}

// The name is taken by value because a "CP" name is replaced by the table's own: "CP936" becomes
// "GBK". The returned reference points into the shared table, so callers need not free it.
const TEncInfo& TTextConv::GetEncInfo(stringEx encName) {
    if (detail::textconv::HasCpPrefix(encName)) encName = CPToEnc(CodePageOfCpName(encName));
    const TEncTable& table = GetEncTable();
    auto it = table.find(encName);
    if (it != table.end()) return it->second;
    // A "CP" name with an unlisted number ends here too, since CPToEnc gives back another "CP"
    // name that the table lacks. So EncToCP can accept a name that this method rejects.
    stringEx msg("TTextConv::GetEncInfo - can't retrieve the encoding's infomation\n"
                 "  encoding doesn't exist\n"
                 "  encoding name = ");
    msg.Append(encName);
    throw tconvExp(msg, 2);
}

// Walks the table in the map's name order, one entry a call, until it returns false. The cursor
// carries the place between calls, and its copies move along with it.
bool TTextConv::NextEncoding(TEnumCursor& cursor, stringEx& name, TEncInfo& info) {
    const TEncTable& table = GetEncTable();
    if (cursor.IsEmpty() || cursor.Position->WalkKind != TEnumPosition::kEncodings) {
        cursor.Start(TEnumPosition::kEncodings);
        // Start leaves the iterator unset, so it must be placed before the comparison with end()
        // below.
        cursor.Position->EncPos = table.begin();
    }
    // The end clears the outputs and empties the cursor, so the next call with it begins a new
    // walk.
    if (cursor.Position->EncPos == table.end()) {
        cursor.Reset();
        name = EmptyString;
        info.CodePage = 0;
        info.Description = EmptyString;
        info.RightToLeft = 0;
        return false;
    }
    name = cursor.Position->EncPos->first;
    info = cursor.Position->EncPos->second;
    // Stepping on last means that a copy that throws above leaves the cursor at the same entry,
    // though name may already have changed.
    ++cursor.Position->EncPos;
    return true;
}

} // namespace Zorv
