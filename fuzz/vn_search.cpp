// vn's search over file contents: any bytes (line ends LF, CR LF, CR or mixed, NULs, long lines,
// bytes >= 0x80), any search kind (-f, -fic, -r, -ric, -rnnl, -rnnlic, line ranges), any output
// format and -unicode. The searcher reads the input through a small window (the window size is a
// constructor argument of InputWindow) and must print exactly what the result-line writer prints
// for the whole input held at once, every match asked for in turn. The terminator the searcher
// detects from the input's start is the one DetectLineEnding reads from the same bytes.
//
// Input: byte 0 the search kind, byte 1 the terminator (detected, LF, CR LF, CR), byte 2 the
// window size, byte 3 flags (bit 0 -unicode; bits 1-3 an output format, 7: given in the input; bits 4
// and 7 one long line, bit 5 ended by a newline), byte 4 the pattern's length (mod 32), byte 5 the given
// format's length (mod 16); then the pattern, the format when given, and the contents. A long line
// is the contents repeated to 2 KiB with their CRs and LFs made blanks: longer than most windows,
// it is searched as it arrives, window by window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "file/seekable.h"
#include "input_window.h"
#include "line_end.h"
#include "matchers.h"
#include "misc/line_ending.h"
#include "oracle.h"
#include "out_sink.h"
#include "searcher.h"
#include "switches.h"
#include "vn_fuzz.h"

using namespace Zorv;

namespace {

using vnfuzz::Capture;
using vnfuzz::Fail;
using vnfuzz::kName;
using vnfuzz::MemFile;
using vnfuzz::Whole;

template <class Ch>
std::string Streamed(vn::IMatcher<Ch>& m, const vn::OutputFormat& fmt, const std::string& path,
                     vn::LineTerm<Ch> term, bool detect, uint64_t window) {
    Capture cap;
    vn::RunCounters counters;
    vn::Searcher<Ch> s(m, fmt, cap.Sink(), counters, 0, false);
    vn::InputWindow in(window);
    if (in.OpenFile(path, sizeof(Ch) != 1) != vn::ReadStatus::Ok) Fail("the input cannot be opened");
    const std::string name = kName;
    s.SearchInput(in, term, detect, vn::InputNames{&name, [] { return std::string("in.txt"); }});
    in.Close();
    return cap.Text();
}

const char* const kFormats[] = {"l:o:O:x:X:b:B:s:S:[k]", "c", "l|c|k", "f", "C", "k", "[f:F:l:o]k<f:r:t>"};

struct Case {
    int kind; // 0 -f, 1 -fic, 2 -r, 3 -ric, 4 -rnnl, 5 -rnnlic, 6 and 7 line ranges
    uint64_t first, last;
    int term; // 0 detected
    uint64_t window;
    bool longLine;
};

template <class Ch> vn::LineTerm<Ch> Terminator(int term) {
    return term == 2 ? vn::LineTerm<Ch>::CrLf() : term == 3 ? vn::LineTerm<Ch>::Cr() : vn::LineTerm<Ch>::Lf();
}

template <class Ch, class Str>
void Search(const Case& c, const std::basic_string<Ch>& pattern, const Str& regexPattern,
            const vn::OutputFormat& fmt, const std::basic_string<Ch>& text, const std::string& path) {
    RegexHandle regex;
    if (c.kind >= 2 && c.kind <= 5) {
        try {
            regex =
                vn::CompileRegexPattern(regexPattern, stringEx("p"), c.kind == 3 || c.kind == 5, c.kind <= 3);
        } catch (const vn::FatalError&) {
            return; // a pattern the engine refuses
        }
        // A long line of a pattern that matches the empty string is held whole and searched a
        // character at a time: slow, and not what the shape is for.
        if (c.longLine && (regex.Get()->regex.info & ARE_INFO_EMPTY_MATCH)) return;
    }
    auto make = [&]() -> std::unique_ptr<vn::IMatcher<Ch>> {
        switch (c.kind) {
        case 0:
            return vn::MakePlainMatcher<Ch>(pattern);
        case 1:
            return vn::MakeNoCaseMatcher<Ch>(pattern);
        case 6:
        case 7:
            return vn::MakeLineRangeMatcher<Ch>(c.first, c.last);
        default:
            return vn::MakeRegexMatcher<Ch>(regex);
        }
    };
    const vn::LineTerm<Ch> term = Terminator<Ch>(c.term);
    std::string want, got;
    try {
        auto a = make();
        want = Whole<Ch>(*a, fmt, text, term, c.term == 0);
        auto b = make();
        got = Streamed<Ch>(*b, fmt, path, term, c.term == 0, c.window);
    } catch (const vn::FatalError&) {
        return; // the engine gave up (its budget): not a result to compare
    }
    if (want != got)
        Fail("window " + std::to_string(c.window) + ": the windowed search printed\n" + got +
             "\n--- the whole input gives\n" + want);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 8192) return 0;
    static MemFile input;
    Case c{};
    c.kind = data[0] % 8;
    c.term = data[1] % 4;
    c.window = 64 + uint64_t(data[2]) * 5;
    const bool wide = data[3] & 1;
    const unsigned formatChoice = (data[3] >> 1) % 8;
    size_t at = 6;
    const size_t patternLength = std::min<size_t>(data[4] % 32, size - at);
    const std::string pattern(reinterpret_cast<const char*>(data + at), patternLength);
    at += patternLength;
    std::string format;
    if (formatChoice == 7) {
        const size_t n = std::min<size_t>(data[5] % 16, size - at);
        format.assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
    } else {
        format = kFormats[formatChoice];
    }
    std::string contents(reinterpret_cast<const char*>(data + at), size - at);
    c.longLine = (data[3] & 0x90) == 0x90 && !contents.empty();
    if (c.longLine) {
        std::string line;
        while (line.size() < 2048)
            line += contents;
        for (char& ch : line)
            if (ch == '\n' || ch == '\r') ch = ' ';
        contents = line + (data[3] & 0x20 ? "\n" : "");
    }
    if (c.kind <= 5 && pattern.empty()) return 0; // vn refuses an empty pattern
    // Line range: the pattern's first bytes give the first line and the block's length.
    c.first = pattern.empty() ? 0 : uint8_t(pattern[0]) % 16;
    c.last = c.kind == 7 ? ~uint64_t(0) : c.first + (pattern.size() > 1 ? uint8_t(pattern[1]) % 16 : 0);
    const vn::OutputFormat fmt(format);
    // The regular-expression pattern as the switch reader hands it on.
    const stringEx expanded = vn::ExpandRegexAliases(stringEx(pattern.data(), pattern.size()));

    if (!wide) {
        input.Set(contents);
        Search<char>(c, pattern, expanded, fmt, contents, input.Path());
        // The searcher's detection is the library's DetectLineEnding over the same bytes.
        CMemSource src(byteEx(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()));
        const stringEx lib = DetectLineEnding(src, vn::kLineEndSampleBytes);
        const vn::LineTerm<char> mine = vn::DetectTerminator(contents.data(), contents.size());
        if (lib.Length() != mine.n || lib.CStr()[0] != mine.c0 || (mine.n == 2 && lib.CStr()[1] != mine.c1))
            Fail("the detected terminator differs from DetectLineEnding");
        return 0;
    }
    // -unicode: every byte becomes one native wide character; 1 to 3 bytes behind the last whole
    // character are not part of the input.
    std::wstring text, wpattern;
    for (char ch : contents)
        text += fuzzing::Widen(uint8_t(ch));
    for (char ch : pattern)
        wpattern += fuzzing::Widen(uint8_t(ch));
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    bytes.append(size_t(data[5] % 4), 'z');
    input.Set(bytes);
    // The wide regular expression is the expanded pattern widened, as -unicode converts it.
    std::wstring wideExpanded;
    for (uint64_t i = 0; i < expanded.Length(); ++i)
        wideExpanded += fuzzing::Widen(uint8_t(expanded.CStr()[i]));
    const wstringEx wideRegex(wideExpanded.data(), wideExpanded.size());
    Search<wchar_t>(c, wpattern, wideRegex, fmt, text, input.Path());
    return 0;
}
