// The charset groups and their compatibility test, and the language part of the locale.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include <cstdlib>
#include <initializer_list>

#include "TextConv/built_once.h"
#include "TextConv/text_conv.h"
#include "TextConv/text_names.h"
#include "error/throw_spec.h"
#include "misc/environment.h"
#include "sync/fast_lock.h"

namespace Zorv {

namespace {

// The compile-time form of one group, which BuildCharsetGroups turns into a TCharsetGroup. It
// holds plain pointers and lists, so the table itself builds no stringEx.
struct GroupRow {
    const char* name;
    // When 1, Admits looks up both names in the sources and ignores the targets, which is why the
    // symmetric rows leave their targets empty.
    uint8 symmetric;
    // In a one-way row an empty list places no limit on that side: "Unicode Charset" lists no
    // sources, so a pair with UTF-8 as its target is admitted whatever the source name is.
    std::initializer_list<const char*> sources;
    std::initializer_list<const char*> targets;
};

// In list order; the first group that admits a pair names it.
const GroupRow kGroupRows[] = {
    {"Unicode Charset",
     0,
     {},
     {"GB18030", "UCS-2", "UCS-2BE", "UCS-2LE", "UTF-16", "UTF-16BE", "UTF-16LE", "UTF-7", "UTF-8"}},
    {"Standard English", 0, {"ANSI_x3.4-1968", "ASCII", "C", "ISO-646", "US-ASCII"}, {}},
    {"West European",
     1,
     {"ANSI-LatinI", "ISO-8859-1", "ISO-8859-14", "ISO-8859-15", "ISO-8859-9", "MacIceland", "MacRoman",
      "OEM-CanadianFrench", "OEM-Icelandic", "OEM-LatinI", "OEM-MultilingualLatinI",
      "OEM-MultlingualLatinI+EuroSymbol", "OEM-Portuguese"},
     {}},
    {"Central and East European",
     1,
     {"ANSI-CentralEuropean", "ISO-8859-2", "MacCentralEurope", "MacCroatian", "MacRomania", "OEM-LatinII"},
     {}},
    {"South European",
     1,
     {"ANSI-Turkish", "ARMSCII-8", "ISO-8859-3", "ISO-8859-9", "MacTurkish", "OEM-Turkish"},
     {}},
    {"North European",
     1,
     {"ANSI-Baltic", "ISO-8859-10", "ISO-8859-13", "ISO-8859-4", "OEM-Baltic", "OEM-Nordic"},
     {}},
    {"Cyrillic",
     1,
     {"ISO-8859-5", "KOI8", "KOI8-R", "KOI8-U", "MacCyrillic", "MacUkraine", "OEM-Cyrillic", "OEM-Russian"},
     {}},
    {"Greek", 1, {"ANSI-Greek", "ISO-8859-7", "MacGreek", "OEM-Greek", "OEM-ModernGreek"}, {}},
    {"Arabic", 1, {"ANSI-Arabic", "ISO-8859-6", "MacArabic", "OEM-Arabic"}, {}},
    {"Hebrew", 1, {"ANSI-Hebrew", "ISO-8859-8", "MacHebrew", "OEM-Hebrew"}, {}},
    {"Simplified Chinese",
     1,
     {"EUC-CN", "GB18030", "GB2312", "GBK", "HZ", "ISO-2022-CN", "ISO-2022-CN-EXT"},
     {}},
    {"Traditional Chinese",
     1,
     {"BIG5", "BIG5-HKSCS", "BIG5-HKSCS:1999", "BIG5-HKSCS:2001", "BIG5-HKSCS:2004", "EUC-TW"},
     {}},
    {"Korean", 1, {"EUC-KR", "ISO-2022-KR", "JOHAB", "KSC", "UHC"}, {}},
    {"Japanese", 1, {"EUC-JP", "ISO-2022-JP", "ISO-2022-JP-1", "ISO-2022-JP-2", "SHIFT_JIS"}, {}},
    {"Thai", 1, {"ANSI-Thai", "MacThai", "TIS-620"}, {}},
    {"Vietnamese", 1, {"TCVN", "VISCII"}, {}},
    {"GB Special",
     0,
     {"ANSI-Greek",      "EUC-CN",      "EUC-JP",     "GB2312",     "ISO-2022-JP",  "ISO-2022-JP-1",
      "ISO-2022-JP-2",   "ISO-8859-1",  "ISO-8859-5", "ISO-8859-7", "KOI8",         "KOI8-R",
      "KOI8-U",          "MacCyrillic", "MacGreek",   "MacUkraine", "OEM-Cyrillic", "OEM-Greek",
      "OEM-ModernGreek", "OEM-Russian", "SHIFT_JIS"},
     {"GB18030", "GB2312", "GBK"}},
    {"CJK Charset",
     0,
     {"BIG5", "BIG5-HKSCS", "BIG5-HKSCS:1999", "BIG5-HKSCS:2001", "BIG5-HKSCS:2004", "EUC-CN", "EUC-KR",
      "EUC-TW", "GB18030", "GB2312", "GBK", "HZ", "ISO-2022-CN", "ISO-2022-CN-EXT", "ISO-2022-KR", "JOHAB",
      "KSC", "UHC"},
     {"GB18030", "GBK"}},
};

// Both slots stay null until the first call of their getter and are filled through BuiltOnce,
// which also registers the deletion at exit.
std::atomic<TCharsetGroupList*> g_groups{nullptr};
std::atomic<stringEx*> g_localeLanguage{nullptr};

// A "CP" name becomes the table's name for its code page (or stays "CP" and the number).
stringEx NormalisedName(const stringEx& name) {
    // For example "CP936" gives 936 and then "GBK", a name the groups list. Without this step a
    // code page name would miss the sets, which hold only table-style names.
    if (!detail::textconv::HasCpPrefix(name)) return name;
    return TTextConv::CPToEnc(TTextConv::EncToCP(name));
}

} // namespace

// Direction matters only in one-way groups. ISO-8859-5 and KOI8-R pass both ways through
// "Cyrillic", while GBK to UTF-8 passes through "Unicode Charset" and UTF-8 to GBK is admitted by
// no group.
bool TCharsetGroup::Admits(const stringEx& from, const stringEx& to) const {
    if (Symmetric) return SourceEncodings.count(from) && SourceEncodings.count(to);
    if (!SourceEncodings.empty() && !SourceEncodings.count(from)) return false;
    if (!TargetEncodings.empty() && !TargetEncodings.count(to)) return false;
    return true;
}

// Keeps the order of kGroupRows, since that order decides which group names a pair that several
// admit. The reserve matches the 18 rows, so adding a row calls for raising it too.
void TTextConv::BuildCharsetGroups(TCharsetGroupList& groups) {
    groups.reserve(18);
    for (const GroupRow& row : kGroupRows) {
        TCharsetGroup g;
        // The names are wrapped rather than built from a copy, which works because string literals
        // live as long as the program.
        g.Name = stringEx::WrapLiteral(row.name);
        g.Symmetric = row.symmetric;
        for (const char* s : row.sources)
            g.SourceEncodings.insert(stringEx::WrapLiteral(s));
        for (const char* t : row.targets)
            g.TargetEncodings.insert(stringEx::WrapLiteral(t));
        groups.push_back(g);
    }
}

const TCharsetGroupList& TTextConv::GetCharsetGroups() {
    return detail::textconv::BuiltOnce<TCharsetGroupList, g_groups>([] {
        auto* g = new TCharsetGroupList;
        try {
            BuildCharsetGroups(*g);
        } catch (...) {
            // Frees the half-filled list before the exception leaves. The slot is still null then,
            // so the next call tries the build again.
            delete g;
            throw;
        }
        return g;
    });
}

// Call it with the same cursor until it returns false. The position lives in the cursor and is
// shared with its copies, so advancing one copy advances the others.
bool TTextConv::NextCharsetGroup(TEnumCursor& cursor, TCharsetGroup& group) {
    const TCharsetGroupList& groups = GetCharsetGroups();
    // An empty cursor, or one left in the middle of an encoding walk, begins a new group walk
    // instead of failing.
    if (cursor.IsEmpty() || cursor.Position->WalkKind != TEnumPosition::kGroups)
        cursor.Start(TEnumPosition::kGroups);
    // With 18 groups the 19th call lands here. It empties the cursor and the output, so a further
    // call with that cursor starts again at the beginning.
    if (cursor.Position->GroupPos >= groups.size()) {
        cursor.Reset();
        group.Symmetric = 0;
        group.Name = EmptyString;
        group.SourceEncodings.clear();
        group.TargetEncodings.clear();
        return false;
    }
    const TCharsetGroup& g = groups[cursor.Position->GroupPos];
    if (&group != &g) {
        group.SourceEncodings = g.SourceEncodings;
        group.TargetEncodings = g.TargetEncodings;
        group.Symmetric = g.Symmetric;
        group.Name = g.Name;
    }
    // Advancing comes after the copying, so if a copy throws, the cursor still points at the same
    // group.
    ++cursor.Position->GroupPos;
    return true;
}

// The first admitting group wins: GB2312 to GBK fits "Simplified Chinese", "GB Special" and "CJK
// Charset", and the first of these is reported. On false, *group is left untouched.
bool TTextConv::IsCharsetCompatible(const stringEx& fromEnc, const stringEx& toEnc, stringEx* group) {
    stringEx from, to;
    // Only the name conversion is covered here; a failure while building the group list still
    // reaches the caller.
    try {
        from = NormalisedName(fromEnc);
        to = NormalisedName(toEnc);
    } catch (...) {
        return false;
    }
    for (const TCharsetGroup& g : GetCharsetGroups()) {
        if (!g.Admits(from, to)) continue;
        // A string of its own, never a view of the library's literal.
        if (group) *group = stringEx(g.Name.CStr(), g.Name.Length());
        return true;
    }
    return false;
}

// A code page outside the encoding table becomes "CP" and its number and is then compared like
// other names. Here a failed build of the group list also yields false.
bool TTextConv::IsCharsetCompatible(int32 fromCodePage, int32 toCodePage, stringEx* group) {
    try {
        return IsCharsetCompatible(CPToEnc(fromCodePage), CPToEnc(toCodePage), group);
    } catch (...) {
        return false;
    }
}

// Reads the environment anew on each call. The first variable that still holds text after cutting
// and trimming decides: "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", and gives "de_DE".
stringEx TTextConv::QueryLocaleLanguage() noexcept {
    return ThrowOnly<>([]() -> stringEx {
        try {
            for (const char* var : {"LANG", "LC_CTYPE", "LC_ALL"}) {
                // An unset variable reads as empty and gives nothing below.
                stringEx v = GetEnv(stringEx::WrapLiteral(var));
                const uint64_t at = v.FindChar('@');
                if (at != npos) v = stringEx(v.CStr(), at);
                const uint64_t dot = v.FindChar('.');
                if (dot != npos) v = stringEx(v.CStr(), dot);
                v.TrimRightInPlace().TrimLeftInPlace();
                if (!v.IsEmpty()) return v;
            }
        } catch (...) {
        }
        // Reached when no variable leaves any text, or when an exception was swallowed above.
        return stringEx("en_US");
    });
}

// The answer is fixed by the first call; later changes to the environment do not show here.
stringEx TTextConv::GetLocaleLanguage() {
    return detail::textconv::BuiltOnce<stringEx, g_localeLanguage>(
        [] { return new stringEx(QueryLocaleLanguage()); });
}

} // namespace Zorv
