// vn's command line: an argument vector from the input through the argument list, the switch
// reader, the alias expansion of regular-expression patterns and, when asked for, the usage text.
// The settings must be coherent whatever the arguments: the usage text exactly when a help switch
// is given or the pattern is empty, a run only with a non-empty pattern, the refusal only for
// standard input with -of, a wide pattern only under -unicode; and the alias expansion leaves no
// alias whose text was not built from the replacements themselves.
//
// Input: the arguments, separated by NUL bytes (the program name is added in front).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/cmdline_args.h"
#include "switches.h"
#include "usage_text.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vn_switches: %s\n", what);
    std::abort();
}

bool HasOption(const CCmdLineArgs& args, const char* name) {
    return args.FindOption(stringEx(name)) >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> words{"vn"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    words.push_back(current);
    if (words.size() > 64) return 0;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    CCmdLineArgs args(stringEx("-"), stringEx(":="), 1);
    args.Parse(int(words.size()), argv.data());
    vn::SearchSettings st;
    vn::TerminatorChoice term;
    const vn::SwitchOutcome outcome = vn::ReadSwitches(args, st, term);
    const bool help = HasOption(args, "h") || args.FindOptionExact(stringEx("?")) >= 0;
    if ((outcome == vn::SwitchOutcome::Usage) != (help || st.pattern.IsEmpty())) Fail("usage decision");
    if (outcome == vn::SwitchOutcome::Usage && vn::kUsageTextLength == 0) Fail("empty usage text");
    if (outcome == vn::SwitchOutcome::Refused && !(st.standardInput && st.onlyFilesKey))
        Fail("refused without standard input and -of");
    if (outcome == vn::SwitchOutcome::Run && st.standardInput && st.onlyFilesKey)
        Fail("standard input with -of");
    if (!st.wide && !st.widePattern.IsEmpty()) Fail("a wide pattern without -unicode");
    if (st.mode == vn::SearchMode::Regex) {
        // The expansion of the given pattern is what the settings hold.
        const stringEx again = vn::ExpandRegexAliases(st.givenPattern);
        if (!(again == st.pattern)) Fail("alias expansion is not a function of the given pattern");
        if (st.pattern.Length() > st.givenPattern.Length()) Fail("alias expansion made the pattern longer");
    }
    if (term.text[0] == 0 || (term.text[1] != 0 && term.text[2] != 0)) Fail("terminator");
    return 0;
}
