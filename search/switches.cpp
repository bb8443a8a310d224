// Reading the switches of vn.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "switches.h"

#include <string>

#include "out_sink.h"
#include "sys_text.h"

namespace vn {
namespace {

using Zorv::stringEx;

bool Has(const Zorv::CCmdLineArgs& args, const char* name) {
    return args.FindOption(stringEx(name)) >= 0;
}
stringEx Value(const Zorv::CCmdLineArgs& args, const char* name) {
    return args.GetOptionValue(stringEx(name));
}

// The index-th field between "-" read as a signed decimal integer (leading blanks and a sign
// accepted, reading stops at the first other character, no digits read as 0).
int64_t LineNumberField(const stringEx& value, int index) {
    return value.GetFieldRef(stringEx::WrapLiteral("-"), index).ToInteger(0, Zorv::npos, 10);
}

} // namespace

stringEx ExpandRegexAliases(const stringEx& pattern) {
    static const struct {
        const char* alias;
        const char* text;
    } kAliases[] = {{"[:dq:]", "\""}, {"[:sq:]", "'"},  {"[:nl:]", "\n"},
                    {"[:rt:]", "\r"}, {"[:tb:]", "\t"}, {"[:bs:]", "\b"}};
    stringEx s = stringEx::SubCopy(pattern);
    for (const auto& a : kAliases)
        s.Replace(stringEx::WrapLiteral(a.alias), stringEx::WrapLiteral(a.text), 0, true);
    return s;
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
        st.givenPattern = st.pattern;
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
    // 3: a byte the system converter cannot convert stays the character of its value, never a '?'
    // (an operator of a regular expression, or a match of a real '?').
    if (Has(args, "unicode")) {
        st.wide = true;
        SysToWideKeepingBytes(st.widePattern, st.pattern);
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
        if (v.CompareNoCase(stringEx::WrapLiteral("unix")) == 0)
            chosen = "\n";
        else if (v.CompareNoCase(stringEx::WrapLiteral("mac")) == 0)
            chosen = "\r";
        else if (v.CompareNoCase(stringEx::WrapLiteral("dos")) == 0)
            chosen = "\r\n";
        if (chosen) {
            std::string(chosen).copy(term.text, 2);
            term.text[std::string(chosen).size()] = 0;
            st.autoLineEnds = false;
        }
    }
    // 7
    if (Has(args, "of")) {
        stringEx key = Value(args, "of");
        key.TrimRightInPlace();
        key.TrimLeftInPlace();
        st.onlyFilesKey = key.IsEmpty() ? 'f' : key[0];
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
