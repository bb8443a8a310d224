// The regex scanner (looking for the strings every match holds, running automata around them or
// forwards, or handing lines to the engine) against the engine's own whole search: every match of
// a pattern in a text, each search beginning where the last match ended as vn's searches do, must
// be the same, and so must "no match" and any failure; also when every search after the first is
// a search of the rest of the text, which may read again what the first learnt of its lookahead
// constraints. Where every match of the pattern has one length, the engine's search that takes the
// match ending first as the one beginning first must find what its full search (from every possible
// beginning) finds; and the same program whose DFAs keep no transition through a lookahead
// constraint must find what it finds. Texts may repeat a piece many times, so that
// matches stand close (the scanner's dense paths) or a line grows long.
//
// Input: byte 0 the flags (bit 0 ignore case, bit 1 the newline mode, bit 2 the advanced syntax,
// bit 3 not-EOL at the text's end, bit 4 a text that does not begin the input), byte 1 the pattern's
// length (mod 48), byte 2 how many times the text repeats (mod 64, at least once); then the pattern
// and the text.
#include <cstdint>
#include <string>

#include "oracle.h"
#include "regex/are_state.h"
#include "regex/regex_compile.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

// search(text, length, before, notEol, match, first): `first` for the search from the text's start.
template <class Search>
std::string AllMatches(const std::string& text, bool notEol, bool atStart, Search search) {
    std::string out;
    for (uint64_t from = 0; from <= text.size();) {
        AreMatch m{-1, -1};
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
        const int rc = search(text.data() + from, text.size() - from, before, notEol, m, from == 0);
        if (rc != ARE_OK) {
            out += "rc " + std::to_string(rc);
            break;
        }
        if (m.start < 0 || m.end < m.start || uint64_t(m.end) > text.size() - from) return "bad range";
        const uint64_t s = from + uint64_t(m.start), e = from + uint64_t(m.end);
        out += std::to_string(s) + "-" + std::to_string(e) + " ";
        from = e > s ? e : s + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input in(data, size);
    const uint8_t flags = in.Byte();
    const bool icase = flags & 1, newline = flags & 2, advanced = flags & 4, notEol = flags & 8,
               atStart = !(flags & 16);
    const std::string pattern = (advanced ? "***:" : "") + in.Counted(48);
    const int times = 1 + in.Byte() % 64;
    const std::string piece = in.Take(512);
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;

    int rc = 0;
    const RegexHandle h =
        RegexCompileChecked(stringEx(pattern.data(), pattern.size()), icase, newline, true, true, rc);
    if (!h) return 0;
    RegexScanner scan(h);
    const std::string want = AllMatches(text, notEol, atStart,
                                        [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool) {
                                            return RegexSearchFirst(h, t, n, b, e, m);
                                        });
    const std::string got = AllMatches(text, notEol, atStart,
                                       [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool) {
                                           return scan.SearchFirst(t, n, b, e, m);
                                       });
    const std::string rest = AllMatches(
        text, notEol, atStart, [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool first) {
            return first ? scan.SearchFirst(t, n, b, e, m) : scan.SearchRest(t, n, b, e, m);
        });
    // The same program told that its matches' lengths vary searches from every possible beginning.
    using Program = detail::regex::AreProgram<detail::regex::AreNarrow>;
    std::string plain = want;
    const auto* program = static_cast<const Program*>(h.Get()->regex.program);
    const RegexHandle full =
        program && program->matchLength >= 0
            ? RegexCompileChecked(stringEx(pattern.data(), pattern.size()), icase, newline, true, true, rc)
            : RegexHandle();
    if (full) {
        // The copy search reads the match's length, so a program of varying lengths has no copy shape.
        auto* told = static_cast<Program*>(const_cast<AreRegex&>(full.Get()->regex).program);
        told->matchLength = -1;
        told->copyShape = detail::regex::AreCopyShape{};
        plain = AllMatches(text, notEol, atStart,
                           [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool) {
                               return RegexSearchFirst(full, t, n, b, e, m);
                           });
    }
    // The same program computing every transition through a lookahead constraint afresh, over the
    // rest of the text as the scanner's later searches go (the transitions kept are those of
    // positions its marks answer).
    std::string stepless = rest;
    const RegexHandle afresh =
        program && program->lookaheadCount > 1
            ? RegexCompileChecked(stringEx(pattern.data(), pattern.size()), icase, newline, true, true, rc)
            : RegexHandle();
    if (afresh) {
        static_cast<Program*>(const_cast<AreRegex&>(afresh.Get()->regex).program)->keepLookaheadSteps = false;
        RegexScanner again(afresh);
        stepless =
            AllMatches(text, notEol, atStart,
                       [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool first) {
                           return first ? again.SearchFirst(t, n, b, e, m) : again.SearchRest(t, n, b, e, m);
                       });
    }
    if (got != want || rest != want || plain != want || stepless != want)
        fuzzing::OracleFailed("regex_scanner", "pattern " + pattern + "\n  scanner: " + got.substr(0, 400) +
                                                   "\n  rest:    " + rest.substr(0, 400) +
                                                   "\n  engine:  " + want.substr(0, 400) +
                                                   "\n  full:    " + plain.substr(0, 400) +
                                                   "\n  afresh:  " + stepless.substr(0, 400));
    return 0;
}
