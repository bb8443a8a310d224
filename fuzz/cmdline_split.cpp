// The splitting of one command string into arguments (CCmdLineArgs::Parse of a string, prefix set
// "-", suffix set ":=", start index 1) and the sorting of the arguments into switches and plain
// arguments. Oracles:
// - a splitter written here: the string trimmed of blanks, every double quote a grouping mark that
//   disappears, every run of blanks outside quotes one separator, blanks inside quotes kept (checked
//   on strings without NUL, which the splitter uses as its own escape character);
// - arguments quoted from a list of words come back as that list (an empty word only first or last);
// - every entry's switch name and value follow the prefix and suffix sets, and GetArgument, the
//   switch count, IsOptionAt and IsArgumentAt agree on the plain arguments.
//
// Input: byte 0 bit 0 chooses the mode: 0 parses the rest as a command string; 1 takes the rest as
// words separated by byte 0x01 and quotes them into a command string first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oracle.h"
#include "process/cmdline_args.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("cmdline_split", what);
}

std::string Str(const stringEx& s) {
    return std::string(s.CStr(), s.Length());
}

bool Blank(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
}

// The reference splitter for strings without NUL; false when nothing remains after trimming.
bool Reference(const std::string& command, std::vector<std::string>& out) {
    size_t b = 0, e = command.size();
    while (b < e && Blank(command[b]))
        ++b;
    while (e > b && Blank(command[e - 1]))
        --e;
    if (b == e) return false;
    out.assign(1, std::string());
    bool quoted = false, inSeparator = false;
    for (size_t i = b; i < e; ++i) {
        const char c = command[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && Blank(c)) {
            if (!inSeparator) out.emplace_back();
            inSeparator = true;
            continue;
        }
        inSeparator = false;
        out.back() += c;
    }
    return true;
}

void CheckClassification(const CCmdLineArgs& args) {
    uint32_t plain = 0;
    int32_t switches = 0;
    for (uint32_t i = 0; i < args.GetEntryCount(); ++i) {
        const CCmdLineArgsEntry& e = args.GetEntry(i);
        const std::string text = Str(e.text);
        std::string name, value;
        if (i >= 1 && !text.empty() && text[0] == '-') {
            const std::string rest = text.substr(1);
            const size_t cut = rest.find_first_of(":=");
            name = rest.substr(0, cut);
            if (cut != std::string::npos) value = rest.substr(cut + 1);
        }
        if (name.empty()) value.clear(); // no name: a plain argument
        if (Str(e.name) != name || Str(e.value) != value)
            Fail("entry " + std::to_string(i) + " \"" + text + "\" sorted as name \"" + Str(e.name) +
                 "\" value \"" + Str(e.value) + "\"");
        if (i < 1) {
            if (args.IsOptionAt(i) || args.IsArgumentAt(i)) Fail("the program's entry is looked at");
            continue;
        }
        if (args.IsOptionAt(i) != !name.empty() || args.IsArgumentAt(i) != name.empty())
            Fail("IsOptionAt and IsArgumentAt disagree with the name");
        if (name.empty()) {
            if (Str(args.GetArgument(plain)) != text)
                Fail("GetArgument misses plain argument " + std::to_string(plain));
            ++plain;
        } else {
            ++switches;
            if (args.FindOptionExact(e.name) < 0) Fail("a switch cannot be found by its name");
        }
    }
    if (args.GetSwitchCount() != switches) Fail("switch count");
    if (!args.GetArgument(plain).IsEmpty()) Fail("GetArgument reaches past the plain arguments");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> want;
    bool known = false;
    std::string command;
    if (data[0] & 1) {
        // Words without quotes or NUL; each is quoted when it holds a blank or is empty.
        std::vector<std::string> words(1);
        for (char c : rest) {
            if (c == 1)
                words.emplace_back();
            else if (c != '"' && c != 0)
                words.back() += c;
        }
        for (const std::string& w : words) {
            if (!command.empty()) command += ' ';
            bool blank = w.empty();
            for (char c : w)
                blank = blank || Blank(c);
            command += blank ? "\"" + w + "\"" : w;
        }
        // An empty pair of quotes between two arguments vanishes; first or last it is an argument.
        for (size_t i = 0; i < words.size(); ++i)
            if (!words[i].empty() || i == 0 || i + 1 == words.size()) want.push_back(words[i]);
        known = true;
    } else {
        command = rest;
        known = command.find('\0') == std::string::npos;
        if (known && !Reference(command, want)) want.clear();
    }

    CCmdLineArgs args(stringEx::WrapLiteral("-"), stringEx::WrapLiteral(":="), 1);
    const stringEx commandEx(command.data(), command.size());
    const bool parsed = args.Parse(commandEx);
    if (Str(commandEx) != command) Fail("the caller's string changed");
    if (known) {
        if (parsed != !want.empty())
            Fail(parsed ? "a blank command string was taken" : "a command string was refused");
        if (!want.empty()) {
            if (args.GetEntryCount() != want.size())
                Fail(std::to_string(args.GetEntryCount()) + " entries, the reference has " +
                     std::to_string(want.size()));
            for (uint32_t i = 0; i < want.size(); ++i)
                if (Str(args.GetEntry(i).text) != want[i])
                    Fail("entry " + std::to_string(i) + " is \"" + Str(args.GetEntry(i).text) +
                         "\", the reference has \"" + want[i] + "\"");
        } else if (args.GetEntryCount() != 0) {
            Fail("a blank command string gave entries");
        }
    }
    if (parsed) CheckClassification(args);
    return 0;
}
