// The command-line argument list.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "process/cmdline_args.h"

#include <string_view>

#include "TextConv/text_conv.h"
#include "string/alias_tables.h"
#include "string/escape.h"
#include "string/split.h"

namespace Zorv {
namespace {

bool EqualsExact(const stringEx& a, const stringEx& b) {
    return a == b;
}

// Protects the whitespace between quotes: escape character NUL, then the character's key.
const EscapePair kQuotedBlanks[] = {
    {stringEx::WrapLiteral("\t"), stringEx::WrapLiteral("09")},
    {stringEx::WrapLiteral("\n"), stringEx::WrapLiteral("0A")},
    {stringEx::WrapLiteral("\v"), stringEx::WrapLiteral("0B")},
    {stringEx::WrapLiteral("\r"), stringEx::WrapLiteral("0D")},
    {stringEx::WrapLiteral(" "), stringEx::WrapLiteral("20")},
    {stringEx(), stringEx()},
};

} // namespace

// The list stays empty until a Parse call, and prefixes, suffixes and start index then apply to
// whatever is parsed.
CCmdLineArgs::CCmdLineArgs(const stringEx& prefixes, const stringEx& suffixes, uint32 startIndex)
    : m_prefixes(prefixes), m_suffixes(suffixes), m_startIndex(startIndex) {}

CCmdLineArgs::CCmdLineArgs(const stringEx& commandString, const stringEx& prefixes, const stringEx& suffixes,
                           int startIndex)
    : m_prefixes(prefixes), m_suffixes(suffixes), m_startIndex(uint32(startIndex)) {
    // The affixes and start index must be set before this call, because parsing classifies the new
    // entries at once.
    Parse(commandString);
}

// A non-positive argc returns false and leaves the previous list in place. Otherwise the result is
// that of Split, so false can also mean that the entries were taken but the prefix set is empty. A
// null argv element becomes an empty text, which keeps entry indices equal to argv indices.
bool CCmdLineArgs::Parse(int argc, char** argv) {
    if (argc <= 0) return false;
    std::vector<CCmdLineArgsEntry> entries(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        entries[size_t(i)].text = TTextConv::ToSys(stringEx(argv[i] ? argv[i] : ""));
    return TakeEntries(entries);
}

bool CCmdLineArgs::ParseInPlace(int argc, char** argv) {
    if (argc <= 0) return false;
    // The arguments are the system's narrow text already (the conversion in Parse only copies), so
    // no converter is set up for them.
    std::vector<CCmdLineArgsEntry> entries;
    entries.reserve(static_cast<size_t>(argc));
    // Null and zero-length arguments get an empty string of their own, so only non-empty texts
    // refer to argv's memory.
    for (int i = 0; i < argc; ++i)
        entries.push_back({argv[i] && argv[i][0] ? stringEx::WrapLiteral(argv[i]) : stringEx(), {}, {}});
    return TakeEntries(entries);
}

bool CCmdLineArgs::Parse(int argc, wchar_t** argv) {
    if (argc <= 0) return false;
    std::vector<CCmdLineArgsEntry> entries(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        entries[size_t(i)].text = TTextConv::WideToSys(wstringEx(argv[i] ? argv[i] : L""));
    return TakeEntries(entries);
}

bool CCmdLineArgs::Parse(const stringEx& commandString) {
    // ParseCommandString rewrites the string it is given, so it works on a local one and the
    // caller's text stays as it was.
    stringEx copy = TTextConv::ToSys(stringEx::SubCopy(commandString));
    return ParseCommandString(copy);
}

bool CCmdLineArgs::Parse(const wstringEx& commandString) {
    stringEx copy = TTextConv::WideToSys(commandString);
    return ParseCommandString(copy);
}

bool CCmdLineArgs::Parse(const std::vector<stringEx>& args) {
    if (args.empty()) return false;
    std::vector<CCmdLineArgsEntry> entries(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        entries[i].text = TTextConv::ToSys(args[i]);
    return TakeEntries(entries);
}

bool CCmdLineArgs::Parse(const std::vector<wstringEx>& args) {
    if (args.empty()) return false;
    std::vector<CCmdLineArgsEntry> entries(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        entries[i].text = TTextConv::WideToSys(args[i]);
    return TakeEntries(entries);
}

// Text that is empty after trimming returns false before the entry list is touched. An opening
// quote without a partner protects everything up to the end of the text.
bool CCmdLineArgs::ParseCommandString(stringEx& commandString) {
    commandString.TrimRightInPlace();
    commandString.TrimLeftInPlace();
    if (commandString.IsEmpty()) return false;
    // The parts between quotes (odd numbers) get their whitespace protected, in place.
    std::vector<TextRange> parts;
    commandString.SplitRanges(parts, stringEx::WrapLiteral("\""));
    // The ranges were measured before any escaping, so each later one must be shifted by the
    // characters inserted so far. In a "b c" d the quoted part grows from 3 to 5 characters, the
    // blank becoming NUL, 2, 0; a following quoted part then starts 2 further on.
    uint64_t growth = 0;
    for (size_t i = 1; i < parts.size(); i += 2) {
        const uint64_t at = parts[i].offset + growth;
        stringEx piece = stringEx::SubCopy(commandString, at, parts[i].length);
        piece.Escape('\0', kQuotedBlanks, true);
        commandString.ReplaceRange(at, parts[i].length, piece);
        growth += piece.Length() - parts[i].length;
    }
    // Every quote goes; every run of blanks (TAB, VT, LF, CR, space) becomes one space.
    commandString.Replace(stringEx::WrapLiteral("\""), stringEx(), 0, true);
    // This must come after the quoted blanks are protected, or they would be collapsed and split
    // as well. An empty pair of quotes between blanks yields no entry: a "" b becomes a b, two
    // words.
    commandString.ReplaceSpans(stringEx::WrapLiteral("\t\v\n\r "), stringEx::WrapLiteral(" "), 0, true);
    // One entry per space-separated word, its protected whitespace restored.
    commandString.SplitRanges(parts, stringEx::WrapLiteral(" "));
    std::vector<CCmdLineArgsEntry> entries(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        // Each entry owns its text, so the list does not depend on commandString after the return.
        entries[i].text = stringEx::SubCopy(commandString, parts[i].offset, parts[i].length);
        entries[i].text.Unescape('\0', kQuotedBlanks, true, false);
    }
    return TakeEntries(entries);
}

// Installs the list by swapping, so the old entries leave with the caller's vector. The switch
// indices must go at the same moment: Split returns early on an empty prefix set, and the lookups
// would otherwise use old indices on the new list.
bool CCmdLineArgs::TakeEntries(std::vector<CCmdLineArgsEntry>& entries) {
    m_entries.swap(entries);
    // No entry has a name until Split gives it one.
    m_switches.clear();
    return Split();
}

bool CCmdLineArgs::Split() {
    m_argAt = ArgCursor{};
    if (m_entries.empty() || m_prefixes.IsEmpty()) return false;
    m_switchCount = 0;
    m_switches.clear();
    const std::string_view prefixes(m_prefixes.CStr(), m_prefixes.Length());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CCmdLineArgsEntry& en = m_entries[i];
        // An entry may carry a name and value from an earlier classification, so both are cleared
        // before the start index test can skip it.
        if (!en.name.IsEmpty()) en.name = stringEx();
        if (!en.value.IsEmpty()) en.value = stringEx();
        if (i < m_startIndex || en.text.IsEmpty()) continue;
        const char* t = en.text.CStr();
        const uint64_t len = en.text.Length();
        // (A plain loop: the prefix set is a character or two, and this runs for every argument.)
        bool prefixed = false;
        for (const char p : prefixes)
            prefixed |= p == t[0];
        if (!prefixed) continue;
        // Scanning starts after the single prefix character and stops at the first suffix
        // character. With prefix - and suffix =, -o=file stops at 2, giving name o and value file,
        // while --all gives the name -all. With no suffixes the whole rest is the name.
        uint64_t end = 1;
        while (end < len && (m_suffixes.IsEmpty() || m_suffixes.FindChar(t[end]) == npos))
            ++end;
        if (end == 1) continue; // an empty name: a plain argument
        en.name = stringEx(t + 1, end - 1);
        // A suffix standing last leaves the value empty: -o= has length 3 and end 2, so it reads
        // the same as -o.
        if (end + 1 < len) en.value = stringEx(t + end + 1, len - end - 1);
        ++m_switchCount;
        m_switches.push_back(uint32(i));
    }
    return true;
}

bool CCmdLineArgs::SetStartIndex(uint32 startIndex) {
    m_startIndex = startIndex;
    m_argAt = ArgCursor{};
    // With no entries there is nothing to classify, and the new setting simply waits for the next
    // Parse, so this counts as success.
    return m_entries.empty() ? true : Split();
}

bool CCmdLineArgs::SetAffixes(const stringEx& prefixes, const stringEx& suffixes) {
    m_prefixes = prefixes;
    m_suffixes = suffixes;
    return m_entries.empty() ? true : Split();
}

bool CCmdLineArgs::SetAffixes(const stringEx& prefixes, const stringEx& suffixes, uint32 startIndex) {
    m_prefixes = prefixes;
    m_suffixes = suffixes;
    m_startIndex = startIndex;
    m_argAt = ArgCursor{};
    return m_entries.empty() ? true : Split();
}

// Walks the switches in entry order, using n as a countdown of matches still to pass over. For
// switches v, o, V, asking for v with n = 1 finds the third without regard to case, but gives -1
// in the exact form. The result is an index into the entries, not a position among the switches.
template <bool NoCase> int64_t CCmdLineArgs::Find(const stringEx& name, int n) const {
    if (name.IsEmpty() || n < 0) return -1;
    for (const uint32 i : m_switches) {
        // Split keeps the old switch indices when the prefix set is empty, so after a change of
        // start index some may lie below it.
        if (i < m_startIndex) continue;
        const stringEx& en = m_entries[i].name;
        if (NoCase ? en.EqualsNoCase(name) : EqualsExact(en, name)) {
            if (n == 0) return int64_t(i);
            --n;
        }
    }
    return -1;
}

int64_t CCmdLineArgs::FindOption(const stringEx& name, int n) const {
    return Find<true>(name, n);
}
int64_t CCmdLineArgs::FindOptionExact(const stringEx& name, int n) const {
    return Find<false>(name, n);
}

uint32 CCmdLineArgs::CountOption(const stringEx& name) const {
    uint32 count = 0;
    if (name.IsEmpty()) return 0;
    for (const uint32 i : m_switches)
        count += i >= m_startIndex && m_entries[i].name.EqualsNoCase(name);
    return count;
}

uint32 CCmdLineArgs::CountOptionExact(const stringEx& name) const {
    uint32 count = 0;
    if (name.IsEmpty()) return 0;
    for (const uint32 i : m_switches)
        count += i >= m_startIndex && m_entries[i].name == name;
    return count;
}

bool CCmdLineArgs::IsOptionAt(uint32 index) const {
    return InRange(index) && !m_entries[index].name.IsEmpty();
}
// Not the plain opposite of IsOptionAt: for an index outside the range both return false.
bool CCmdLineArgs::IsArgumentAt(uint32 index) const {
    return InRange(index) && m_entries[index].name.IsEmpty();
}

// The index counts from the first entry of the list, not from the start index. An empty result can
// mean an index out of range, a plain argument or a switch without a value.
stringEx CCmdLineArgs::GetValueAt(uint32 index) const {
    return InRange(index) ? m_entries[index].value : EmptyString;
}

stringEx CCmdLineArgs::GetNameAt(uint32 index) const {
    return InRange(index) ? m_entries[index].name : EmptyString;
}

// A missing switch and one without a value both give an empty text; FindOption tells them apart.
stringEx CCmdLineArgs::GetOptionValue(const stringEx& name, int n) const {
    const int64_t i = FindOption(name, n);
    return i < 0 ? EmptyString : m_entries[size_t(i)].value;
}

stringEx CCmdLineArgs::GetOptionValueExact(const stringEx& name, int n) const {
    const int64_t i = FindOptionExact(name, n);
    return i < 0 ? EmptyString : m_entries[size_t(i)].value;
}

stringEx CCmdLineArgs::GetArgument(uint32 n) const {
    const uint64_t entries = m_entries.size();
    // What remains after the skipped entries and the switches is the number of plain arguments: 5
    // entries, start index 1 and 2 switches leave 2, so n may be 0 or 1. The first test keeps the
    // subtraction from wrapping below zero.
    if (entries <= m_startIndex || uint64_t(n) >= entries - m_startIndex - uint64_t(m_switchCount))
        return EmptyString;
    // Arguments asked for in order (n = 0, 1, 2, ...) continue from the previous answer, so that
    // walking thousands of them is not quadratic.
    size_t i = m_startIndex;
    uint32 k = n;
    // The remembered entry is itself argument m_argAt.n, so k counts from it: after argument 5,
    // asking for 7 starts there with k = 2. A smaller n starts again from the start index.
    if (m_argAt.valid && n >= m_argAt.n) {
        i = m_argAt.index;
        k = n - m_argAt.n;
    }
    for (; i < entries; ++i) {
        if (!m_entries[i].name.IsEmpty()) continue;
        if (k == 0) {
            // The cursor is written even though the method is const, so threads sharing one list
            // need their own locking around this call.
            m_argAt = ArgCursor{true, n, i};
            return m_entries[i].text;
        }
        --k;
    }
    return EmptyString;
}

uint32 CCmdLineArgs::GetEntries(std::vector<CCmdLineArgsEntry>& out) const {
    // Also guards the subtraction in the return value, which would wrap if the start index lay
    // beyond the end.
    if (m_startIndex >= m_entries.size()) return 0;
    for (size_t i = m_startIndex; i < m_entries.size(); ++i)
        out.push_back(m_entries[i]);
    return uint32(m_entries.size() - m_startIndex);
}

} // namespace Zorv
