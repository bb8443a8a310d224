// Reading the switches of vn.
#include "error/startup.h"

#include "switches.h"

#include <cctype>
#include <string>

#include "out_sink.h"
#include "TextConv/text_conv.h"

namespace vn {
namespace {

using Zorv::stringEx;

bool Has(const Zorv::CCmdLineArgs& args, const char* name) {
    return args.FindOption(stringEx(name)) >= 0;
}
stringEx Value(const Zorv::CCmdLineArgs& args, const char* name) {
    return args.GetOptionValue(stringEx(name));
}

// Replaced by stringEx::CompareNoCase(...) == 0.
bool SameNoCase(const stringEx& a, const char* b) {
    const std::string s(b);
    if (a.Length() != s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a.CStr()[i])) !=
            std::tolower(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// The index-th field between "-" read as a signed decimal integer (stringEx::ToInteger: leading
// blanks and a sign accepted, no digits read as 0). The field bounds are replaced by
// stringEx::GetFieldRef(value, "-", index) when the delimiter family lands.
int64_t LineNumberField(const stringEx& value, int index) {
    const char* p = value.CStr();
    const uint64_t n = value.Length();
    uint64_t begin = 0;
    for (int i = 0; i < index; ++i) {
        while (begin < n && p[begin] != '-')
            ++begin;
        if (begin == n) return 0; // fewer fields
        ++begin;
    }
    uint64_t end = begin;
    while (end < n && p[end] != '-')
        ++end;
    return value.ToInteger(begin, end - begin, 10);
}

// Replaced by stringEx::TrimRightInPlace and stringEx::TrimLeftInPlace.
std::string Trimmed(const stringEx& s) {
    auto trim = [](char c) { return c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
    uint64_t b = 0, e = s.Length();
    while (e > b && trim(s.CStr()[e - 1]))
        --e;
    while (b < e && trim(s.CStr()[b]))
        ++b;
    return std::string(s.CStr() + b, e - b);
}

} // namespace

// Replaced by stringEx::Replace(find, replacement, 0, true) for each alias, in this order.
stringEx ExpandRegexAliases(const stringEx& pattern) {
    static const struct {
        const char* alias;
        char ch;
    } kAliases[] = {{"[:dq:]", '"'},  {"[:sq:]", '\''}, {"[:nl:]", '\n'},
                    {"[:rt:]", '\r'}, {"[:tb:]", '\t'}, {"[:bs:]", '\b'}};
    std::string s(pattern.CStr(), pattern.Length());
    for (const auto& a : kAliases) {
        const std::string alias(a.alias);
        std::string out;
        size_t from = 0;
        for (size_t at; (at = s.find(alias, from)) != std::string::npos; from = at + alias.size()) {
            out.append(s, from, at - from);
            out += a.ch;
        }
        out.append(s, from, std::string::npos);
        s.swap(out);
    }
    return stringEx(s.data(), s.size());
}

SwitchOutcome ReadSwitches(const Zorv::CCmdLineArgs& args, SearchSettings& st, TerminatorChoice& term) {
    // 2: the search mode: the first of these names present decides, whatever the command-line order.
    static const struct {
        const char* name;
        SearchMode mode;
        bool ignoreCase, newline;
    } kModes[] = {{"f", SearchMode::Plain, false, false},    {"fic", SearchMode::NoCase, false, false},
                  {"r", SearchMode::Regex, false, true},     {"ric", SearchMode::Regex, true, true},
                  {"rnnl", SearchMode::Regex, false, false}, {"rnnlic", SearchMode::Regex, true, false},
                  {"l", SearchMode::LineRange, false, false}};
    for (const auto& m : kModes) {
        if (!Has(args, m.name)) continue;
        st.mode = m.mode;
        st.pattern = Value(args, m.name);
        if (m.mode == SearchMode::Regex) {
            st.pattern = ExpandRegexAliases(st.pattern);
            st.regexIgnoreCase = m.ignoreCase;
            st.regexNewlineSensitive = m.newline;
        } else if (m.mode == SearchMode::LineRange) {
            // Line numbers from 1; nnn or mmm of 0 (or missing) wraps to all ones.
            st.firstLine = uint64_t(LineNumberField(st.pattern, 0)) - 1;
            st.lastLine = uint64_t(LineNumberField(st.pattern, 1)) - 1;
            if (!st.pattern.IsEmpty()) st.pattern = stringEx("Dummy");
        }
        break;
    }
    // 3
    if (Has(args, "unicode")) {
        st.wide = true;
        st.widePattern = Zorv::TTextConv::SysToWide(st.pattern);
    }
    // 4
    if (Has(args, "h") || args.FindOptionExact(stringEx("?")) >= 0 || st.pattern.IsEmpty())
        return SwitchOutcome::Usage;
    // 5
    st.recursive = Has(args, "s");
    st.fileCounts = Has(args, "fmc");
    st.totalCount = Has(args, "tmc");
    // 6
    if (Has(args, "format")) {
        const stringEx v = Value(args, "format");
        const char* chosen = nullptr;
        if (SameNoCase(v, "unix"))
            chosen = "\n";
        else if (SameNoCase(v, "mac"))
            chosen = "\r";
        else if (SameNoCase(v, "dos"))
            chosen = "\r\n";
        if (chosen) {
            std::string(chosen).copy(term.text, 2);
            term.text[std::string(chosen).size()] = 0;
            st.autoLineEnds = false;
        }
    }
    // 7
    if (Has(args, "of")) {
        const std::string key = Trimmed(Value(args, "of"));
        st.onlyFilesKey = key.empty() ? 'f' : key[0];
    }
    // 8
    st.outputFormat = stringEx("f:l:c");
    const uint64_t plain = uint64_t(args.GetEntryCount()) - uint64_t(args.GetSwitchCount());
    if (plain <= args.GetStartIndex() || Has(args, "stdin")) {
        st.standardInput = true;
        st.outputFormat = stringEx("c");
        term.text[0] = '\n';
        term.text[1] = 0;
    }
    // 9
    if (st.mode == SearchMode::LineRange) st.outputFormat = stringEx("k");
    // 10
    if (Has(args, "o")) st.outputFormat = Value(args, "o");
    // 11
    if (st.standardInput && st.onlyFilesKey) {
        WriteErr("[FATAL ERROR] switch \"stdin\" can't use with switch \"of\"!\n");
        return SwitchOutcome::Refused;
    }
    // 12
    st.stopOnReadErrors = Has(args, "errstop");
    return SwitchOutcome::Run;
}

} // namespace vn
