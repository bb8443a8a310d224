// The regular-expression engine on arbitrary patterns, flags and texts, in both character
// instances. Oracle: every call ends with a result number of the engine; a match lies inside the
// text with every group inside the match; a second search with the same program (meeting the DFAs
// the thread kept), a search under ARE_SMALL_CACHE, a search asking for the whole match alone and a
// search of the program compiled to want details (which always scans the whole text) give the same
// answer; the wide instance gives the answer of the 8-bit one on ASCII input; with every automaton's
// constraints resolved by carrying colours instead of moved (the way costly moves are left for), the
// pattern compiles where it compiled and gives the same answer; and without regard to case, with every
// colour split for each literal and bracket item (instead of taken whole where a set of characters
// is one), or with every character built by the piece parser, likewise. Where the pattern is one the tests'
// reference matcher reads (advanced syntax, with or without case folding, ASCII, a text of at most
// 10 characters), the match begins where the reference's leftmost one does and ends where the
// reference allows (at its longest one, where no quantifier prefers the shortest), and "no match"
// is one for it too.
//
// Lists of plain words are built straight into their automaton: a pattern that is one compiles and
// answers as the parser's build of it does.
//
// Input: byte 0 the compile flags, byte 1 the exec flags and how the wide text is made, byte 2 the
// pattern length; the pattern follows, the text is the rest. Flags with both the literal and the
// expanded bit (which the literal one drops) ask for a word list instead: the extended syntax with
// the other bits, the pattern's bytes made letters, digits, '_' and (one in six) '|'. In the wide run, bytes
// 0xF0 and above become characters above U+FFFF (U+10041 and relatives of the ASCII letters among them).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/regex/are_reference_matcher.h"
#include "regex/are.h"
#include "regex/are_bracket.h"
#include "regex/are_constraint_closure.h"
#include "regex/are_parser.h"
#include "regex/are_word_list.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const char* what, int a, int b) {
    std::fprintf(stderr, "regex_compile_exec: %s (%d, %d)\n", what, a, b);
    std::abort();
}

struct Answer {
    int rc = ARE_NO_MATCH;
    std::vector<AreMatch> slots;
};

bool Known(int rc) {
    return rc == ARE_OK || rc == ARE_NO_MATCH || rc == ARE_ERR_NO_MEMORY;
}

// filled: false for a program compiled to answer only whether it matches (it leaves the slots alone).
template <class Char>
Answer Search(const AreRegex& re, const std::basic_string<Char>& text, size_t nslots, int32_t eflags,
              bool filled) {
    Answer a;
    a.slots.assign(nslots, AreMatch{-7, -7});
    a.rc = AreExec(&re, text.data(), text.size(), nullptr, nslots, a.slots.data(), eflags);
    if (!Known(a.rc)) Fail("unexpected exec result", a.rc, 0);
    if (a.rc != ARE_OK || !filled) return a;
    const auto len = static_cast<int64_t>(text.size());
    if (nslots > 0) {
        const AreMatch& m = a.slots[0];
        if (m.start < 0 || m.start > m.end || m.end > len)
            Fail("match outside the text", int(m.start), int(m.end));
        for (size_t i = 1; i < nslots; i++) {
            const AreMatch& g = a.slots[i];
            if (g.start == -1 && g.end == -1) continue;
            if (g.start < m.start || g.start > g.end || g.end > m.end)
                Fail("group outside the match", int(i), 0);
        }
    }
    return a;
}

bool Same(const Answer& x, const Answer& y, bool slotsToo) {
    if (x.rc == ARE_ERR_NO_MEMORY || y.rc == ARE_ERR_NO_MEMORY) return true; // a budget ran out
    if (x.rc != y.rc) return false;
    if (x.rc != ARE_OK) return true;
    size_t n = slotsToo ? std::min(x.slots.size(), y.slots.size()) : std::min<size_t>(1, x.slots.size());
    for (size_t i = 0; i < n; i++)
        if (x.slots[i].start != y.slots[i].start || x.slots[i].end != y.slots[i].end) return false;
    return true;
}

// One instance: compile, check the program's answers against each other. Returns the first answer
// (rc -1 when the pattern did not compile) and the compile result.
template <class Char>
Answer RunInstance(const std::basic_string<Char>& pattern, int32_t cflags,
                   const std::basic_string<Char>& text, int32_t eflags, int* compileRc) {
    AreRegex re;
    *compileRc = AreCompile(&re, pattern.data(), pattern.size(), cflags);
    if (*compileRc != ARE_OK) {
        if (re.magic != 0) Fail("failed compile left the record holding a program", *compileRc, 0);
        return Answer{-1, {}};
    }
    const size_t nslots = re.groupCount + 1 < 12 ? re.groupCount + 1 : 12;
    const bool filled = !(cflags & ARE_NO_SUBMATCH);
    Answer first = Search(re, text, nslots, eflags, filled);
    Answer again = Search(re, text, nslots, eflags, filled);
    if (!Same(first, again, true)) Fail("second search differs", first.rc, again.rc);
    Answer small = Search(re, text, nslots, eflags | ARE_SMALL_CACHE, filled);
    if (!Same(first, small, true)) Fail("small cache differs", first.rc, small.rc);
    // Asked for the whole match alone, a search with back references answers from its walk of the
    // beginnings without placing the groups.
    Answer whole = Search(re, text, 1, eflags, filled);
    if (!Same(first, whole, false)) Fail("whole match alone differs", first.rc, whole.rc);
    AreFree(&re);
    if (!(cflags & ARE_WANT_DETAILS)) {
        AreRegex whole;
        if (AreCompile(&whole, pattern.data(), pattern.size(), cflags | ARE_WANT_DETAILS) != ARE_OK)
            Fail("compile with details failed", 0, 0);
        AreDetails details{};
        AreMatch m{-7, -7};
        int rc = AreExec(&whole, text.data(), text.size(), &details, 1, &m, eflags);
        Answer w{rc, {m}};
        if (!Known(rc)) Fail("unexpected exec result", rc, 1);
        if (!Same(first, w, false)) Fail("search of the whole text differs", first.rc, rc);
        // A program that can never match answers before it looks at the text or the details.
        if (rc != ARE_ERR_NO_MEMORY && !(whole.info & ARE_INFO_IMPOSSIBLE) &&
            details.textLength != static_cast<int64_t>(text.size()))
            Fail("details length", int(details.textLength), int(text.size()));
        AreFree(&whole);
    }
    return first;
}

wchar_t WideOf(uint8_t b, int mode) {
    if (b < 0xF0) return static_cast<wchar_t>(b);
    switch (mode) {
    case 0:
        return static_cast<wchar_t>(0x10041 + (b & 0x0F)); // same low 16 bits as "A".."P"
    case 1:
        return static_cast<wchar_t>(0x4E00 + (b & 0x0F));
    default:
        return static_cast<wchar_t>(0xFFFFFFF0u + (b & 0x0F));
    }
}

// The 8-bit answer judged by the reference matcher, where it reads the pattern.
void CheckAgainstReference(const std::string& pattern, int32_t cflags, const std::string& text,
                           int32_t eflags, const Answer& narrow) {
    if ((cflags & ~ARE_IGNORE_CASE) != ARE_ADVANCED || eflags != 0 || text.size() > 10) return;
    if (narrow.rc != ARE_OK && narrow.rc != ARE_NO_MATCH) return;
    for (unsigned char c : pattern + text)
        if (c >= 0x80) return;
    const are_test::ReferenceMatcher ref(pattern, (cflags & ARE_IGNORE_CASE) != 0);
    if (!ref.Ok()) return;
    std::vector<bool> ends;
    int begin = -1;
    if (!ref.Leftmost(text, begin, ends, 100000)) return;
    if (begin < 0) {
        if (narrow.rc == ARE_OK) Fail("a match where the reference has none", int(narrow.slots[0].start), 0);
        return;
    }
    int longest = -1;
    for (int e = 0; e < static_cast<int>(ends.size()); e++)
        if (ends[static_cast<size_t>(e)]) longest = e;
    if (narrow.rc != ARE_OK) Fail("no match where the reference has one", begin, longest);
    const AreMatch& m = narrow.slots[0];
    if (m.start != begin)
        Fail("the match does not begin where the reference's leftmost one does", int(m.start), begin);
    if (!ends[static_cast<size_t>(m.end)])
        Fail("the match is none of the reference's", int(m.start), int(m.end));
    if (!ref.HasLazy() && m.end != longest)
        Fail("the match is not the reference's longest", int(m.end), longest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int32_t kFlagBits[] = {ARE_EXTENDED,     ARE_ADVANCED_FEATURES, ARE_LITERAL,
                                        ARE_IGNORE_CASE,  ARE_NO_SUBMATCH,       ARE_EXPANDED,
                                        ARE_NEWLINE_STOP, ARE_NEWLINE_ANCHOR};
    int32_t cflags = 0;
    for (int i = 0; i < 8; i++)
        if (data[0] & (1 << i)) cflags |= kFlagBits[i];
    const bool wordList = (cflags & (ARE_LITERAL | ARE_EXPANDED)) == (ARE_LITERAL | ARE_EXPANDED);
    if (wordList) cflags = (cflags & ~(ARE_LITERAL | ARE_EXPANDED)) | ARE_EXTENDED;
    if (cflags & ARE_LITERAL)
        cflags &= ~(ARE_EXTENDED | ARE_ADVANCED_FEATURES | ARE_EXPANDED | ARE_NEWLINE_SENSITIVE);
    if ((cflags & ARE_ADVANCED_FEATURES) && !(cflags & ARE_EXTENDED)) cflags &= ~ARE_ADVANCED_FEATURES;
    const int32_t eflags = data[1] & (ARE_NOT_BOL | ARE_NOT_EOL);
    const int wideMode = (data[1] >> 2) % 3;
    size_t plen = data[2];
    data += 3;
    size -= 3;
    if (plen > size) plen = size;
    // Bounded time per input: short texts (the engine's own budgets bound the rest).
    size_t tlen = size - plen < 512 ? size - plen : 512;
    std::string pattern(reinterpret_cast<const char*>(data), plen);
    if (wordList) {
        static const char kWordBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        for (char& c : pattern) {
            const auto b = static_cast<unsigned char>(c);
            c = b % 6 == 0 ? '|' : kWordBytes[b % (sizeof(kWordBytes) - 1)];
        }
    }
    const std::string text(reinterpret_cast<const char*>(data + plen), tlen);

    int narrowRc = 0;
    Answer narrow = RunInstance(pattern, cflags, text, eflags, &narrowRc);
    if (narrowRc == ARE_OK && !(cflags & ARE_NO_SUBMATCH) && !narrow.slots.empty())
        CheckAgainstReference(pattern, cflags, text, eflags, narrow);
    // The pattern compiled again with one of the engine's knobs turned: it compiles and answers alike.
    auto again = [&](auto& knob, auto value, const char* refused, const char* differs) {
        const auto saved = knob.exchange(value);
        AreRegex re;
        const int rc = AreCompile(&re, pattern.data(), pattern.size(), cflags);
        knob.store(saved);
        if (rc != ARE_OK) Fail(refused, rc, 0);
        const Answer other = Search(re, text, narrow.slots.size(), eflags, !(cflags & ARE_NO_SUBMATCH));
        AreFree(&re);
        if (!Same(narrow, other, true)) Fail(differs, narrow.rc, other.rc);
    };
    if (narrowRc == ARE_OK)
        again(detail::regex::gAreConstraintMoveWork, int64_t{1},
              "resolving the constraints refused what moving them compiled",
              "resolved constraints match differently");
    if (narrowRc == ARE_OK && (cflags & ARE_IGNORE_CASE))
        again(detail::regex::gAreWholeColors, false,
              "splitting every colour refused what taking whole ones compiled",
              "splitting every colour matches differently");
    if (narrowRc == ARE_OK)
        again(detail::regex::gAreWordListsDirect, false,
              "the parser refused a word list the direct build compiled",
              "the parser's build of a word list matches differently");
    if (narrowRc == ARE_OK)
        again(detail::regex::gArePlainRuns, false,
              "the piece parser refused what the short path for plain characters compiled",
              "the piece parser's pattern matches differently");

    std::wstring wpattern, wtext;
    bool ascii = true;
    for (size_t i = 0; i < pattern.size(); i++) {
        auto c = static_cast<unsigned char>(pattern[i]);
        wpattern += WideOf(c, wideMode);
        ascii = ascii && c < 0x80;
        // Where the instances differ by design: escapes that give a character by its number (the
        // 8-bit instance keeps the low byte) and the classes whose Unicode members differ on ASCII.
        if (c == '\\' && i + 1 < pattern.size() && std::strchr("0123456789xuU", pattern[i + 1]))
            ascii = false;
    }
    for (const char* cls : {"punct", "cntrl", "ascii"})
        if (pattern.find(cls) != std::string::npos) ascii = false;
    for (unsigned char c : text) {
        wtext += WideOf(c, wideMode);
        ascii = ascii && c < 0x80;
    }
    int wideRc = 0;
    Answer wide = RunInstance(wpattern, cflags, wtext, eflags, &wideRc);
    if (ascii) {
        if (narrowRc != wideRc) Fail("instances compile differently", narrowRc, wideRc);
        if (!Same(narrow, wide, true)) Fail("instances match differently", narrow.rc, wide.rc);
    }
    return 0;
}
