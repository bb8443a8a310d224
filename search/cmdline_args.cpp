// The command-line argument list.
#include "error/startup.h"

#include "cmdline_args.h"

#include <cctype>
#include <string>

#include "TextConv/text_conv.h"

namespace Zorv {
namespace {

// Replaced by stringEx::EqualsNoCase: same length, bytes equal after the platform's tolower.
bool EqualsNoCase(const stringEx& a, const stringEx& b) {
    // Equal lengths let one index serve both buffers, and embedded NULs are compared like other
    // bytes.
    if (a.Length() != b.Length()) return false;
    const char* p = a.CStr();
    const char* q = b.CStr();
    // The casts to unsigned char matter: tolower is undefined for negative values other than EOF.
    for (uint64 i = 0; i < a.Length(); ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) != std::tolower(static_cast<unsigned char>(q[i])))
            return false;
    return true;
}

bool EqualsExact(const stringEx& a, const stringEx& b) {
    return a == b;
}

// NUL, TAB, LF, VT, CR and space: what the trims remove.
bool IsTrimChar(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}
// TAB, VT, LF, CR and space: what separates the words of a command string.
bool IsBlank(char c) {
    // NUL is not a blank here because it opens the escapes of EscapeQuoted, which have to survive
    // the collapsing of blanks.
    return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}

// The escape table that protects quoted whitespace: escape character NUL, then the key.
struct Escape {
    char ch;
    const char* key;
};
// Keys must stay exactly two characters long, since UnescapeWord compares and skips two, and must
// contain no blank.
constexpr Escape kEscapes[] = {{'\t', "09"}, {'\n', "0A"}, {'\v', "0B"}, {'\r', "0D"}, {' ', "20"}};

// Replaced by stringEx::Escape(0, table, true): doubles every NUL, then writes each protected
// whitespace character as NUL and its key.
std::string EscapeQuoted(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == 0) {
            // Doubling keeps a real NUL followed by "20" from being read back as an escaped space.
            out += '\0';
            out += '\0';
            continue;
        }
        bool done = false;
        for (const Escape& e : kEscapes)
            if (c == e.ch) {
                out += '\0';
                out += e.key;
                done = true;
                break;
            }
        if (!done) out += c;
    }
    return out;
}

// Replaced by stringEx::Unescape(0, table, true, false): a doubled NUL becomes one, NUL and a key
// becomes the key's character, any other NUL is dropped.
std::string UnescapeWord(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) {
            out += s[i];
            continue;
        }
        // Tested before the keys, so a doubled NUL is consumed as a pair and its second half
        // cannot open an escape.
        if (i + 1 < s.size() && s[i + 1] == 0) {
            out += '\0';
            ++i;
            continue;
        }
        bool done = false;
        // i + 1 is at most s.size(), a position compare accepts, so a NUL at the very end matches
        // no key instead of throwing.
        for (const Escape& e : kEscapes)
            if (s.compare(i + 1, 2, e.key) == 0) {
                out += e.ch;
                // Steps onto the key's last character; the loop's own increment then leaves it.
                i += 2;
                done = true;
                break;
            }
        (void)done; // an unmatched escape character is dropped
    }
    return out;
}

} // namespace

// Only stores the settings; the list is filled by a later Parse, which uses them to tell switches
// from plain arguments.
CCmdLineArgs::CCmdLineArgs(const stringEx& prefixes, const stringEx& suffixes, uint32 startIndex)
    : m_prefixes(prefixes), m_suffixes(suffixes), m_startIndex(startIndex) {}

// The affixes are set before Parse runs because Split reads them. The result of Parse is dropped
// here.
CCmdLineArgs::CCmdLineArgs(const stringEx& commandString, const stringEx& prefixes, const stringEx& suffixes,
                           int startIndex)
    : m_prefixes(prefixes), m_suffixes(suffixes), m_startIndex(uint32(startIndex)) {
    Parse(commandString);
}

// Builds the new list aside and swaps it in once every conversion is done, so argc <= 0 or an
// exception leaves the former entries alone. Each argument is kept whole, without the quote
// handling of command strings. False can also come from Split when no prefixes are set, and by
// then the entries have been replaced.
bool CCmdLineArgs::Parse(int argc, char** argv) {
    if (argc <= 0) return false;
    std::vector<CCmdLineArgsEntry> entries(static_cast<size_t>(argc));
    // A null pointer becomes an empty entry, so entry indices stay equal to argv indices.
    for (int i = 0; i < argc; ++i)
        entries[size_t(i)].text = TTextConv::ToSys(stringEx(argv[i] ? argv[i] : ""));
    m_entries.swap(entries);
    return Split();
}

bool CCmdLineArgs::Parse(int argc, wchar_t** argv) {
    if (argc <= 0) return false;
    std::vector<CCmdLineArgsEntry> entries(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        entries[size_t(i)].text = TTextConv::WideToSys(wstringEx(argv[i] ? argv[i] : L""));
    m_entries.swap(entries);
    return Split();
}

bool CCmdLineArgs::Parse(const stringEx& commandString) {
    // ParseCommandString overwrites its argument with the collapsed text, so it gets a working
    // copy.
    stringEx copy = TTextConv::ToSys(stringEx::SubCopy(commandString));
    return ParseCommandString(copy);
}

bool CCmdLineArgs::Parse(const wstringEx& commandString) {
    stringEx copy = TTextConv::WideToSys(commandString);
    return ParseCommandString(copy);
}

bool CCmdLineArgs::Parse(const std::vector<stringEx>& args) {
    // An empty list is refused and the entries of the former parse remain.
    if (args.empty()) return false;
    std::vector<CCmdLineArgsEntry> entries(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        entries[i].text = TTextConv::ToSys(args[i]);
    m_entries.swap(entries);
    return Split();
}

bool CCmdLineArgs::Parse(const std::vector<wstringEx>& args) {
    if (args.empty()) return false;
    std::vector<CCmdLineArgsEntry> entries(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        entries[i].text = TTextConv::WideToSys(args[i]);
    m_entries.swap(entries);
    return Split();
}

// Breaks a command line into entries by hiding quoted blanks, collapsing the others and splitting
// at spaces. For `a "b c"  d` the blank between b and c becomes NUL and "20", the remaining runs
// shrink to one space each, and the entries are a, `b c` and d.
bool CCmdLineArgs::ParseCommandString(stringEx& commandString) {
    // 1-2: trim both ends; nothing left means nothing to do.
    std::string s(commandString.CStr(), commandString.Length());
    size_t b = 0, e = s.size();
    while (e > b && IsTrimChar(s[e - 1]))
        --e;
    while (b < e && IsTrimChar(s[b]))
        ++b;
    s = s.substr(b, e - b);
    if (s.empty()) {
        // The caller's string is emptied, but the entries of an earlier parse stay.
        commandString = stringEx(s.data(), s.size());
        return false;
    }
    // 4-6: protect the whitespace between quotes, then drop every quote.
    std::string joined;
    size_t part = 0, start = 0;
    for (;;) {
        size_t q = s.find('"', start);
        std::string piece = s.substr(start, q == std::string::npos ? std::string::npos : q - start);
        // Cutting at quotes puts the quoted pieces at odd numbers; an unclosed quote protects
        // everything up to the end. Pieces are joined without a gap, so `-f:"a b"` stays one word.
        joined += (part % 2 == 1) ? EscapeQuoted(piece) : piece;
        if (q == std::string::npos) break;
        start = q + 1;
        ++part;
    }
    // 7: every run of blanks becomes one space.
    std::string collapsed;
    for (size_t i = 0; i < joined.size();) {
        if (IsBlank(joined[i])) {
            // With one space per run, the split below needs no test for repeated separators.
            collapsed += ' ';
            while (i < joined.size() && IsBlank(joined[i]))
                ++i;
        } else {
            collapsed += joined[i++];
        }
    }
    commandString = stringEx(collapsed.data(), collapsed.size());
    // 8-9: one entry per space-separated part, unescaped.
    std::vector<CCmdLineArgsEntry> entries;
    size_t from = 0;
    // Runs at least once, so `""` alone gives one empty entry. Between other words an empty pair
    // of quotes vanishes: `a "" b` gives just a and b.
    for (;;) {
        size_t sp = collapsed.find(' ', from);
        std::string word =
            UnescapeWord(collapsed.substr(from, sp == std::string::npos ? std::string::npos : sp - from));
        entries.push_back(CCmdLineArgsEntry{stringEx(word.data(), word.size()), {}, {}});
        if (sp == std::string::npos) break;
        from = sp + 1;
    }
    m_entries.swap(entries);
    return Split();
}

// Derives name and value of each entry from its text, which is left unchanged, so it can run again
// whenever the settings change. With prefix "-" and suffix ":", "-out:x" stops at end = 4 and
// gives name "out" and value "x". Without entries or prefixes it returns false and changes
// nothing.
bool CCmdLineArgs::Split() {
    if (m_entries.empty() || m_prefixes.IsEmpty()) return false;
    m_switchCount = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CCmdLineArgsEntry& en = m_entries[i];
        // Cleared before any skip, so an entry that no longer counts as a switch keeps no name
        // from an earlier run.
        en.name = stringEx();
        en.value = stringEx();
        // Entries before the start index never get a name; the searches begin at the same index.
        if (i < m_startIndex || en.text.IsEmpty()) continue;
        const char* t = en.text.CStr();
        const uint64 len = en.text.Length();
        if (m_prefixes.FindChar(t[0]) == npos) continue;
        uint64 end = 1;
        // With no suffixes set, the whole rest of the text is the name and there is no value.
        while (end < len && (m_suffixes.IsEmpty() || m_suffixes.FindChar(t[end]) == npos))
            ++end;
        if (end == 1) continue; // an empty name: a plain argument
        en.name = stringEx(t + 1, end - 1);
        // A suffix at the very end leaves the value empty, so "-out:" and "-out" give the same
        // name and value.
        if (end + 1 < len) en.value = stringEx(t + end + 1, len - end - 1);
        // GetArgument relies on this count to know how many plain arguments remain.
        ++m_switchCount;
    }
    return true;
}

bool CCmdLineArgs::SetStartIndex(uint32 startIndex) {
    m_startIndex = startIndex;
    // Before the first parse the index is only stored and this succeeds; afterwards the existing
    // entries are split again under the new index.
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
    // All three settings are in place before the one Split, so no mixed state is ever applied.
    m_startIndex = startIndex;
    return m_entries.empty() ? true : Split();
}

// Finds match number n, counted from 0, and returns its index in the whole list, not relative to
// the start index. With start index 0 and the switches -a -b -A, looking for "a" with n = 1 gives
// 2 without regard to case and -1 exactly.
template <bool NoCase> int64 CCmdLineArgs::Find(const stringEx& name, int n) const {
    if (name.IsEmpty() || n < 0) return -1;
    for (size_t i = m_startIndex; i < m_entries.size(); ++i) {
        const stringEx& en = m_entries[i].name;
        if (en.IsEmpty()) continue;
        if (NoCase ? EqualsNoCase(en, name) : EqualsExact(en, name)) {
            if (n == 0) return int64(i);
            --n;
        }
    }
    return -1;
}

int64 CCmdLineArgs::FindOption(const stringEx& name, int n) const {
    return Find<true>(name, n);
}
int64 CCmdLineArgs::FindOptionExact(const stringEx& name, int n) const {
    return Find<false>(name, n);
}

uint32 CCmdLineArgs::CountOption(const stringEx& name) const {
    uint32 count = 0;
    // An empty name would otherwise stand for plain arguments, whose names are empty.
    if (name.IsEmpty()) return 0;
    for (size_t i = m_startIndex; i < m_entries.size(); ++i)
        count += !m_entries[i].name.IsEmpty() && EqualsNoCase(m_entries[i].name, name);
    return count;
}

uint32 CCmdLineArgs::CountOptionExact(const stringEx& name) const {
    uint32 count = 0;
    if (name.IsEmpty()) return 0;
    for (size_t i = m_startIndex; i < m_entries.size(); ++i)
        count += m_entries[i].name == name;
    return count;
}

bool CCmdLineArgs::IsOptionAt(uint32 index) const {
    return InRange(index) && !m_entries[index].name.IsEmpty();
}
bool CCmdLineArgs::IsArgumentAt(uint32 index) const {
    // An index out of range is neither option nor argument, so a false IsOptionAt alone does not
    // prove a plain argument.
    return InRange(index) && m_entries[index].name.IsEmpty();
}

stringEx CCmdLineArgs::GetValueAt(uint32 index) const {
    // Empty may mean a bad index, a plain argument or a switch without a value; IsOptionAt tells
    // the switch apart.
    return InRange(index) ? m_entries[index].value : EmptyString;
}

stringEx CCmdLineArgs::GetNameAt(uint32 index) const {
    return InRange(index) ? m_entries[index].name : EmptyString;
}

stringEx CCmdLineArgs::GetOptionValue(const stringEx& name, int n) const {
    const int64 i = FindOption(name, n);
    // A missing option and one without a value both give an empty string; use FindOption where the
    // difference matters.
    return i < 0 ? EmptyString : m_entries[size_t(i)].value;
}

stringEx CCmdLineArgs::GetOptionValueExact(const stringEx& name, int n) const {
    const int64 i = FindOptionExact(name, n);
    return i < 0 ? EmptyString : m_entries[size_t(i)].value;
}

stringEx CCmdLineArgs::GetArgument(uint32 n) const {
    const uint64 entries = m_entries.size();
    // Plain arguments are the entries from the start index on, less the switches: 5 entries, start
    // index 1 and 2 switches leave n = 0 and 1. The first test must come first, or the unsigned
    // subtraction could wrap.
    if (entries <= m_startIndex || uint64(n) >= entries - m_startIndex - uint64(m_switchCount))
        return EmptyString;
    for (size_t i = m_startIndex; i < entries; ++i) {
        // Switches are passed over without using up n, so arguments are numbered as if the
        // switches were absent.
        if (!m_entries[i].name.IsEmpty()) continue;
        if (n == 0) return m_entries[i].text;
        --n;
    }
    return EmptyString;
}

// Appends to out without clearing it and returns how many entries were added, switches and plain
// arguments alike.
uint32 CCmdLineArgs::GetEntries(std::vector<CCmdLineArgsEntry>& out) const {
    if (m_startIndex >= m_entries.size()) return 0;
    for (size_t i = m_startIndex; i < m_entries.size(); ++i)
        out.push_back(m_entries[i]);
    return uint32(m_entries.size() - m_startIndex);
}

} // namespace Zorv
