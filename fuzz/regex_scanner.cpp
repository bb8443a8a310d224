// The regex scanner (looking for the strings every match holds, running automata around them or
// forwards, or handing lines to the engine) against the engine's own whole search: every match of
// a pattern in a text, each search beginning where the last match ended as vn's searches do, must
// be the same, and so must "no match" and any failure; also when every search after the first is
// a search of the rest of the text, which may read again what the first learnt of its lookahead
// constraints. Where every match of the pattern has one length, the engine's search that takes the
// match ending first as the one beginning first must find what its full search (from every possible
// beginning) finds; and the same program whose DFAs keep no transition through a lookahead
// constraint must find what it finds. Texts may repeat a piece many times, so that
// matches stand close (the scanner's dense paths) or a line grows long. A search that goes on at
// a position must read the character in front of it as the search from one character earlier reads
// it there (a word constraint at a search's start judges the text before it). Streamed steps over
// the text arriving in pieces (the forward run's steps, its hand-over to the engine's step and back,
// the around mode's steps) must find the same matches, and so must a scanner that finds its matches
// by a run's search alone and gives many at a call, over the whole text and over pieces of it.
//
// With bit 5 of the flags the pattern is a run of byte classes, built from its bytes, and the
// text is made mostly of those classes' bytes, so that the scanner's search for a run of classes
// (its vector blocks, runs straddling them, sets that come back; a run that a match goes on behind,
// at the start of every match) is met often; with bit 6 the text
// stands behind up to 130 bytes of padding. With bit 7 the pattern is one of the shapes below,
// built from its bytes, and bits 2 and 5 pick which: without either, one byte out of a set, the
// recipe's bytes, written as a bracket or as an alternation of single bytes, the text made mostly
// of the set's bytes (the search for the set alone, with no automaton), or, with a first recipe
// byte of 0xc0 or more, a few counted classes before `$` (matches that end at the text's end alone,
// or at line ends in the newline mode, read back from there, and their neighbours; now and then `.*` in
// front of them beside a branch that begins with a semicolon, on long lines with a semicolon every few
// bytes, which a second pass of searches of the rest reads again from the start), the text made
// of their bytes, semicolons and line ends; with bit 2 and not bit 5,
// one to three short strings followed by a tail, so that the strings stand at the start of every
// match (the search from their occurrences alone), the text made of the strings' and the tail's
// bytes; with bit 5, an alternation of 65 to 96 words (now and then of thousands) over a few letters
// in a frame or bare (more strings than the vector search for the strings a match begins with
// takes: the automaton over them), the text made of those words, cut short, in upper case, or
// single letters, as its bytes ask; with bit 2 and not bit 5 and a first recipe byte of 0xc0 or more, a class
// of a few capitals behind a constraint on the byte in front (`\y`, `\m`, `^`) and a tail, so that a match
// begins only at a few pairs of bytes (the forward run's search for those pairs), or, with bit 5 of that
// byte, a class of all but a few capitals and the lower-case letters there (a match may begin at most bytes:
// the forward run's one table), the text made of capitals, lower-case letters, digits, blanks and line ends.
// (Every built shape is in the advanced syntax whatever bit 2 says.)
//
// Input: byte 0 the flags (bit 0 ignore case, bit 1 the newline mode, bit 2 the advanced syntax,
// bit 3 not-EOL at the text's end, bit 4 a text that does not begin the input, bit 5 a run of
// classes, bit 6 padding, bit 7 a built shape); then a byte for the pattern's length (mod 48) and
// the pattern, a byte for how many times the text repeats (mod 64, at least once), with bit 6 a
// byte for the padding's length (mod 131), and the text.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// The matches of streamed steps over the text arriving `piece` characters at a time, each step handed
// the input from where the step before said a match may still begin (resumed there, or afresh where
// that was its own start), as vn's search of a pipe goes; written as AllMatches writes them, without
// the last line's result. Empty with `failed` set where a step fails.
std::string Steps(const RegexHandle& h, const std::string& text, size_t piece, bool& failed) {
    RegexScanner scan(h);
    std::string out;
    uint64_t from = 0, resumeAt = ~uint64_t(0), fed = 0;
    for (;;) {
        fed = text.size() - fed < piece ? text.size() : fed + piece;
        const bool atEnd = fed == text.size();
        while (from < fed) {
            const bool resumed = from == resumeAt;
            const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
            AreMatch m{-1, -1};
            uint64_t live = 0;
            const int r = scan.SearchStep(text.data() + from, fed - from, before, resumed, !atEnd, m, live);
            if (r == ARE_NO_MATCH) {
                if (live > fed - from) return "bad live start";
                const uint64_t p = from + live;
                resumeAt = atEnd || (p == from && !resumed) ? ~uint64_t(0) : p;
                from = p;
                break;
            }
            if (r != ARE_OK) {
                failed = true;
                return "";
            }
            if (m.start < 0 || m.end < m.start || uint64_t(m.end) > fed - from) return "bad range";
            resumeAt = ~uint64_t(0);
            const uint64_t s = from + uint64_t(m.start), e = from + uint64_t(m.end);
            out += std::to_string(s) + "-" + std::to_string(e) + " ";
            from = e > s ? e : s + 1;
        }
        if (atEnd) return out;
    }
}

// The matches a scanner that finds them by a run's search alone gives many at a call, `room` at a
// time, over the text arriving `piece` bytes at a time (each piece searched open, the next call
// going on where the last said), written as AllMatches writes them; a call out of its contract
// says so instead.
std::string Ahead(const RegexHandle& h, const std::string& text, bool notEol, bool atStart, size_t room,
                  size_t piece) {
    RegexScanner scan(h);
    std::vector<AreMatch> buf(room);
    std::string out;
    uint64_t from = 0, fed = 0;
    for (;;) {
        fed = text.size() - fed < piece ? text.size() : fed + piece;
        const bool atEnd = fed == text.size();
        for (;;) {
            const int64_t before =
                from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
            size_t found = 0;
            uint64_t resume = 0;
            const int r = scan.Matches(text.data() + from, fed - from, before, !atEnd, atEnd && notEol,
                                       buf.data(), room, found, resume);
            if (r != ARE_OK) return out + "rc " + std::to_string(r);
            if (found > room || resume > fed - from) return "count or resume out of range";
            uint64_t last = 0;
            for (size_t i = 0; i < found; ++i) {
                const AreMatch& m = buf[i];
                if (m.start < int64_t(last) || m.end <= m.start || uint64_t(m.end) > fed - from)
                    return "bad range";
                out += std::to_string(from + uint64_t(m.start)) + "-" +
                       std::to_string(from + uint64_t(m.end)) + " ";
                last = uint64_t(m.end);
            }
            if (resume < last || (found == room && resume != last)) return "resumes out of place";
            from += resume;
            if (found < room) break;
        }
        if (atEnd) return from == text.size() ? out + "rc " + std::to_string(ARE_NO_MATCH) : "stops short";
    }
}

// A search that goes on at `from` reads the character in front as one search of the whole text would:
// the search that starts one character earlier finds, when its match does not begin there, the same
// match (or none) as the search from `from`. Empty when every search agrees, else the first that
// does not.
std::string EarlierAgrees(const RegexHandle& h, const std::string& text, bool notEol, bool atStart) {
    auto first = [&](uint64_t from, AreMatch& m) {
        const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : (atStart ? -1 : 'x');
        return RegexSearchFirst(h, text.data() + from, text.size() - from, before, notEol, m);
    };
    for (uint64_t from = 1; from <= text.size(); ++from) {
        AreMatch here{-1, -1}, earlier{-1, -1};
        const int r = first(from, here), e = first(from - 1, earlier);
        if (r != ARE_OK && r != ARE_NO_MATCH) return "";
        if (e != ARE_OK && e != ARE_NO_MATCH) return "";
        if (e == ARE_OK && earlier.start == 0) continue;
        const bool same =
            e == r && (r != ARE_OK || (earlier.start - 1 == here.start && earlier.end - 1 == here.end));
        if (!same)
            return "from " + std::to_string(from) + ": " +
                   (r == ARE_OK ? std::to_string(here.start) + "-" + std::to_string(here.end) : "none") +
                   ", one earlier: " +
                   (e == ARE_OK ? std::to_string(earlier.start - 1) + "-" + std::to_string(earlier.end - 1)
                                : "none");
    }
    return "";
}

// A class as a pattern writes it, and a few of its bytes.
struct Atom {
    const char* re;
    const char* bytes;
};

constexpr Atom kAtoms[] = {
    {"a", "a"},
    {"b", "b"},
    {"-", "-"},
    {"Q", "Q"},
    {"\\t", "\t"},
    {"\\x01", "\x01"},
    {"\\x80", "\x80"},
    {"\\xe9", "\xe9"},
    {"\\xff", "\xff"},
    {"[ab]", "ab"},
    {"[a-f]", "acf"},
    {"[0-9]", "059"},
    {"[\\x80-\\xff]", "\x80\xe9\xff"},
    {"[\\xc0-\\xdf]", "\xc0\xdf"},
    {"[a\\xff]", "a\xff"},
    {"[ \\t]", " \t"},
    {"[^a-c]", "dZ\xe9"},
    {"[^\\x80-\\xff]", "a -"},
    {"[^ab]", "c\xe9 "},
    {"[^\\n]", "a\xe9"},
    {".", "a\xe9-"},
    {"\\d", "07"},
    {"\\s", " \t"},
    {"\\w", "a_Z"},
    {"[[:upper:]]", "AZ"},
    {"[[:lower:]]", "az"},
    {"[Aa]", "Aa"},
    {"_", "_"},
};
// (Any bytes counted in front, or blanks that take the line end, keep the forward run from a run
// that is no match alive past it, to the next match's end.)
constexpr const char* kAround[] = {"\\m", "^",      "x?",  "[a-z]*", "\\M",
                                   "$",   "[0-9]+", "\\y", ".{3,}",  ".{3,}[A-Z_]*\\s+"};

// What a 12th recipe byte lets the run go on with, so that a match is the run followed by more and
// every run may be a match (the search for the run every match begins with).
constexpr const char* kRunOn[] = {"+", "*", "{2,}", "\\w*", "[0-9a-f]*", "?", "(ab|c)*", "[^ ]*"};

// The run the recipe's bytes give, 1 to 10 positions: each byte picks a class (bit 7 set: the class
// of an earlier position, which the run search must read as that position's again), an 11th byte
// something that stands around the run, and a 12th what the run goes on with. The text's bytes below 0x80
// become bytes of the run's positions; the others stay as they are.
std::string ClassRun(const std::string& recipe, std::string& piece) {
    std::vector<const Atom*> run;
    for (size_t i = 0; i < recipe.size() && i < 10; ++i) {
        const auto b = static_cast<uint8_t>(recipe[i]);
        run.push_back((b & 0x80) && !run.empty() ? run[(b & 0x7f) % run.size()]
                                                 : &kAtoms[b % std::size(kAtoms)]);
    }
    if (run.empty()) run.push_back(&kAtoms[0]);
    std::string pattern = "***:";
    for (const Atom* a : run)
        pattern += a->re;
    if (recipe.size() > 11) pattern += kRunOn[static_cast<uint8_t>(recipe[11]) % std::size(kRunOn)];
    if (recipe.size() > 10) {
        const auto b = static_cast<uint8_t>(recipe[10]);
        const char* around = kAround[b % std::size(kAround)];
        pattern = b & 0x80 ? pattern + around : "***:" + std::string(around) + pattern.substr(4);
    }
    for (char& c : piece) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80) continue;
        const std::string bytes = run[b % run.size()]->bytes;
        c = bytes[(b / run.size()) % bytes.size()];
    }
    return pattern;
}

// One byte out of the set of the recipe's bytes (1 to 48 of them; a NUL stands for 'a'): a bracket
// when the recipe's length is odd, else an alternation of the bytes. The text's bytes below 0x80
// become bytes of the set; the others stay as they are.
std::string ByteSet(const std::string& recipe, std::string& piece) {
    std::string bytes = recipe.empty() ? std::string("a") : recipe;
    for (char& c : bytes)
        if (c == '\0') c = 'a';
    const bool bracket = bytes.size() % 2 == 1;
    std::string pattern = bracket ? "***:[" : "***:(";
    for (size_t i = 0; i < bytes.size(); ++i) {
        static const char kHex[] = "0123456789abcdef";
        const auto b = static_cast<uint8_t>(bytes[i]);
        pattern += (!bracket && i > 0 ? "|\\x" : "\\x") + std::string{kHex[b >> 4], kHex[b & 15]};
    }
    pattern += bracket ? "]" : ")";
    for (char& c : piece) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) c = bytes[b % bytes.size()];
    }
    return pattern;
}

// The alternation of many words the recipe seeds, in a frame it picks; the piece's first 64 bytes
// become the words (whole, cut short or in upper case) or letters.
std::string WordAlternation(const std::string& recipe, std::string& piece) {
    uint32_t seed = 1;
    for (char c : recipe)
        seed = seed * 131 + static_cast<uint8_t>(c);
    std::minstd_rand rng(seed);
    const auto head = static_cast<uint8_t>(recipe.empty() ? 0 : recipe[0]);
    const std::string letters = head & 1 ? "abcdxyz" : "abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> words;
    // Now and then thousands of words (the automaton's runs from the occurrences keep their sets as
    // lists of states).
    const size_t many = head % 16 == 14 ? 1200 + rng() % 1000 : 65 + (head >> 1) % 32;
    for (size_t count = many; words.size() < count;) {
        std::string w;
        for (size_t len = 2 + rng() % 6; w.size() < len;)
            w += letters[rng() % letters.size()];
        words.push_back(w);
    }
    static const char* const frames[][2] = {
        {"(", ")"},
        {"***:\\m(", ")\\M"},
        {"(", ")\\w*"},
        {"(", ")$"},
        {"(", ")[0-9]*"},
        {"***:(", ")[a-z]*?x"},
        {"^(", ")"},
        {"***:\\y(", ")"},
        {"(", ")(ab|c)?"},
        // Bare: a plain list, built straight into the automaton and its start strings read off
        // the words.
        {"", ""},
    };
    const auto& frame = frames[rng() % std::size(frames)];
    std::string pattern = frame[0];
    for (size_t i = 0; i < words.size(); ++i)
        pattern += (i ? "|" : "") + words[i];
    pattern += frame[1];
    std::string text;
    for (size_t i = 0; i < piece.size() && i < 64; ++i) {
        const auto b = static_cast<uint8_t>(piece[i]);
        const std::string& w = words[b % words.size()];
        switch (b >> 5) {
        case 0:
        case 1:
            text += w;
            break;
        case 2:
            text += w.substr(0, 1 + b % w.size());
            break;
        case 3:
            for (char x : w)
                text += static_cast<char>(x - 'a' + 'A');
            break;
        case 4:
            text += " \n0x"[b % 4];
            break;
        default:
            text += letters[b % letters.size()];
        }
    }
    piece = text;
    return pattern;
}

constexpr const char* kTails[] = {"[0-9a-f]{3}", "\\M", "[a-z]*",   "(c|d)+e", ".*?y",   "[^x]*x",
                                  "\\w+\\y",     "$",   "(b|cc)?d", "[0-9]*",  "\\y\\d", "(?=a)"};

// The strings the recipe's bytes give (its first byte: how many, 1 to 3; then each string's length,
// 1 to 4, and its letters) and a tail (the last byte) after them, in the advanced syntax; the
// text's bytes below 0x80 become the letters the strings and the tails read.
std::string StringsAndTail(const std::string& recipe, std::string& piece) {
    static const char kLetters[] = "abxy0";
    size_t i = 0;
    auto next = [&] { return i < recipe.size() ? static_cast<uint8_t>(recipe[i++]) : 0; };
    std::string alt;
    for (int count = 1 + next() % 3; count > 0; --count) {
        alt += alt.empty() ? "" : "|";
        for (int len = 1 + next() % 4; len > 0; --len)
            alt += kLetters[next() % 5];
    }
    const uint8_t last = recipe.empty() ? 0 : static_cast<uint8_t>(recipe.back());
    const std::string pattern =
        std::string(last & 0x80 ? "***:\\m(" : "***:(") + alt + ")" + kTails[last % std::size(kTails)];
    static const char kText[] = "abxy0123cdefAXB \n";
    for (char& c : piece)
        if (static_cast<uint8_t>(c) < 0x80) c = kText[static_cast<uint8_t>(c) % (sizeof kText - 1)];
    return pattern;
}

// A few capitals the recipe picks behind a constraint on the byte in front, and a tail (or, with
// bit 5, a class of all but them and the lower-case letters); the text's bytes below 0x80 become
// capitals, lower-case letters, digits, '_', blanks and line ends.
std::string WordStart(const std::string& recipe, std::string& piece) {
    static const char* const kFronts[] = {"\\y", "\\m", "^", "\\y\\m"};
    static const char* const kStartTails[] = {"[a-z]+[A-Z]\\w*", "[a-z]", "\\w*\\y",   "[a-z]*?[A-Z]",
                                              "[a-z0-9]*",       "",      "[A-Z]+\\M", "\\w+(?=\\s)"};
    size_t i = 1;
    auto next = [&] { return i < recipe.size() ? static_cast<uint8_t>(recipe[i++]) : 0; };
    // With bit 5 the class leaves out lower-case letters and the capitals picked, so that a match
    // may begin at most bytes (the forward run reads every character through one table; runs
    // begun at a blank die at the next letter), and the tail is one that keeps to such classes.
    static const char* const kGappedTails[] = {"?[^a-z]{5}\\y", "[^a-z]{1,4}\\y", "[^a-z]*?\\M", "\\w{2}"};
    const uint8_t head = static_cast<uint8_t>(recipe[0]);
    const bool gapped = head & 0x20;
    std::string pattern = std::string("***:") + kFronts[head % 4] + (gapped ? "[^a-z" : "[");
    for (int count = 1 + next() % 4; count > 0; --count)
        pattern += static_cast<char>('A' + next() % 26);
    pattern += std::string("]") + (gapped ? kGappedTails[(head >> 2) % 4] : kStartTails[(head >> 2) % 8]);
    static const char kText[] = "ABCDEFGHQXZabcdefxyz019_ _\n(";
    for (char& c : piece)
        if (static_cast<uint8_t>(c) < 0x80) c = kText[static_cast<uint8_t>(c) % (sizeof kText - 1)];
    return pattern;
}

// One to three of the classes the recipe's bytes pick (from its second byte on), each counted,
// before `$`; the first byte frames them: as they are, with a `^` in front, in the newline mode
// (`$` at each line's end too: `(?n)`, `(?m)`, `(?w)`, two branches that end there, or one that does
// beside one that ends anywhere), or as one side of an alternation whose other side ends anywhere. Outside
// the newline mode every match ends at the text's end, and the search reads back from there; in it, where no
// class takes a newline, from each line end. The text's bytes below 0x80 become the classes' bytes,
// semicolons and line ends. In the newline mode, now and then the branch that ends at line ends begins
// with `.*` (or `.*?`) beside a branch that begins with a semicolon, and the text is long lines with a
// semicolon every few bytes (a line end only where the text's byte is 0x7f): each search of the rest of
// a line finds a semicolon while a run from each beginning stays alive to the line's end; `longLine`
// says so, and the text is cut to `most` bytes (the engine that judges reads the rest of the line for
// each match).
std::string EndAnchored(const std::string& recipe, std::string& piece, bool& longLine, size_t& most) {
    static const char* const kCounts[] = {"", "{1,4}", "+", "*?", "?", "{2}", "+?", "{0,3}"};
    size_t i = 1;
    auto next = [&] { return i < recipe.size() ? static_cast<uint8_t>(recipe[i++]) : 0; };
    const uint8_t head = static_cast<uint8_t>(recipe[0]);
    std::vector<const Atom*> run;
    std::string body;
    for (int count = 1 + head % 3; count > 0; --count) {
        const uint8_t b = next();
        run.push_back(&kAtoms[b % std::size(kAtoms)]);
        body += std::string(run.back()->re) + kCounts[(b >> 5) % std::size(kCounts)];
    }
    std::string pattern;
    bool spread = false;
    switch ((head >> 2) % 4) {
    case 0:
        pattern = "***:" + body + "$";
        break;
    case 1:
        pattern = "***:^" + body + "$";
        break;
    case 2: {
        // `$` at each line's end too, by each way of asking for it (the last, two branches that
        // both end there): where no class takes a newline every match lies in a line and ends at
        // its end, and the search reads back from each line end.
        static const char* const kModes[] = {"(?n)", "(?m)", "(?w)", "(?n)"};
        const unsigned mode = (head >> 4) & 3;
        pattern = std::string("***:") + kModes[mode] + body + "$";
        if (mode == 3) pattern += std::string("|") + run.back()->re + "{2}$";
        // With the recipe's next byte 1 or 2 (mod 5), one branch ends at line ends and the other
        // anywhere, its matches holding two semicolons: the lines that hold them are run forwards,
        // the others read back. With 4, the other's matches are classes alone (no string: every
        // line is run forwards by the automaton without the line-end ways), counted or not, the
        // last preferring the shortest.
        const uint8_t shape = next() % 5;
        if (shape == 1)
            pattern = std::string("***:") + kModes[mode] + "(" + body + "$|;;" + run[0]->re + ")";
        else if (shape == 2)
            pattern = std::string("***:") + kModes[mode] + body + "$|" + run[0]->re + ";;";
        else if (shape == 3) {
            // A byte more picks the run to the line's end (greedy or not), a word end before `$`,
            // the branch beside it (one semicolon, one and a blank, one and a class, one and what
            // runs to the next semicolon or the line's end) and whether the two stand in a group.
            static const char* const kInner[] = {";", "; ?", ";", ";[^;]*"};
            const uint8_t v = next();
            std::string inner = kInner[(v >> 1) % 4];
            if ((v >> 1) % 4 == 2) inner += run[0]->re;
            const std::string end = std::string(v & 1 ? ".*?" : ".*") + body + (v & 16 ? "\\y$" : "$");
            pattern = std::string("***:") + kModes[mode] +
                      (v & 32 ? "(" + end + "|" + inner + ")" : end + "|" + inner);
            longLine = true;
            most = 2100 + 64 * (v >> 6);
        } else if (shape == 4)
            pattern = std::string("***:") + kModes[mode] + "(" + body + "$|" + run[0]->re + run.back()->re +
                      kCounts[next() % std::size(kCounts)] + ")";
        // Then, with the recipe's next byte odd, each repeat of the text ends in a line of 2,000
        // semicolons: the matches stand that far apart, and the searches go the engine's way
        // after a few, back where a repeat holds several close together.
        spread = shape == 4 && (next() & 1);
        break;
    }
    default:
        // (With bit 4 the other side is a string of two semicolons and a class, in a group: most
        // bytes begin a match that only the text's end lets end.)
        pattern = head & 0x10 ? "***:(" + body + "$|;;" + run[0]->re + ")"
                              : "***:" + body + "$|" + run[0]->re + ";";
    }
    for (char& c : piece) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x80) continue;
        const size_t k = b % (run.size() + 1);
        const std::string bytes = k < run.size() ? run[k]->bytes : longLine ? ";" : ";\n";
        c = longLine && b == 0x7f ? '\n' : bytes[(b / (run.size() + 1)) % bytes.size()];
    }
    if (spread) piece += std::string(2000, ';') + "\n";
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input in(data, size);
    const uint8_t flags = in.Byte();
    const bool icase = flags & 1, newline = flags & 2, advanced = flags & 4, notEol = flags & 8,
               atStart = !(flags & 16), classes = flags & 32, padded = flags & 64, built = flags & 128;
    const std::string recipe = in.Counted(48);
    const int times = 1 + in.Byte() % 64;
    const size_t pad = padded ? in.Byte() % 131 : 0;
    std::string piece = in.Take(512);
    bool longLine = false;
    size_t most = ~size_t(0);
    auto builtShape = [&] {
        if (classes) return WordAlternation(recipe, piece);
        if (advanced && !recipe.empty() && static_cast<uint8_t>(recipe[0]) >= 0xc0)
            return WordStart(recipe, piece);
        if (advanced) return StringsAndTail(recipe, piece);
        if (!recipe.empty() && static_cast<uint8_t>(recipe[0]) >= 0xc0)
            return EndAnchored(recipe, piece, longLine, most);
        return ByteSet(recipe, piece);
    };
    const std::string pattern = built     ? builtShape()
                                : classes ? ClassRun(recipe, piece)
                                          : (advanced ? "***:" : "") + recipe;
    std::string text(pad, 'x');
    for (int i = 0; i < times; ++i)
        text += piece;
    if (text.size() > most) text.resize(most);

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
    // On long lines, a second pass of searches of the rest over the same text: its first begins further
    // back than the searches that learnt of the line it stands in.
    const std::string restAgain =
        longLine ? AllMatches(text, notEol, atStart,
                              [&](const char* t, uint64_t n, int64_t b, bool e, AreMatch& m, bool) {
                                  return scan.SearchRest(t, n, b, e, m);
                              })
                 : rest;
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
    // Streamed steps over the text from the input's start, in small pieces (a short text) and in two: the
    // matches of the whole search, but for an empty one at the very end, which a step at the end of the input
    // never reads (nor does vn's search of a pipe, which reads the last line whole).
    std::string streamed = "same";
    if (atStart && !notEol && want.rfind("rc " + std::to_string(ARE_NO_MATCH)) != std::string::npos) {
        std::string whole = want.substr(0, want.rfind("rc "));
        const std::string atEndEmpty = std::to_string(text.size()) + "-" + std::to_string(text.size()) + " ";
        if (whole.size() >= atEndEmpty.size() &&
            whole.compare(whole.size() - atEndEmpty.size(), atEndEmpty.size(), atEndEmpty) == 0 &&
            (whole.size() == atEndEmpty.size() || whole[whole.size() - atEndEmpty.size() - 1] == ' '))
            whole.resize(whole.size() - atEndEmpty.size());
        // (300: about as far as a step's forward run reads with no match ended before it hands over.)
        for (const size_t piece : {size_t(7), size_t(300), text.size() / 2 + 1}) {
            // (Steps of a few characters over a long text cost an alternation of thousands of words
            // seconds: the engine's step makes its automata again for each.)
            if ((piece == 7 && text.size() > 2048) || (piece == 300 && text.size() > 8192)) continue;
            bool failed = false;
            const std::string steps = Steps(h, text, piece, failed);
            if (!failed && steps != whole) {
                streamed = "pieces of " + std::to_string(piece) + ": " + steps.substr(0, 400);
                break;
            }
        }
    }
    // Many matches at a call, over the whole text and over pieces (the room and the pieces' size
    // from the text's repeats).
    if (scan.FindsMatchesAhead()) {
        for (const auto& [room, piece] :
             {std::pair<size_t, size_t>{size_t(1) + size_t(times) % 5, text.size()},
              {size_t(128), size_t(1) + size_t(pad + times) % 37}}) {
            const std::string ahead = Ahead(h, text, notEol, atStart, room, piece);
            if (ahead != want)
                fuzzing::OracleFailed("regex_scanner",
                                      "pattern " + pattern + "\n  ahead, room " + std::to_string(room) +
                                          ", pieces of " + std::to_string(piece) + ": " +
                                          ahead.substr(0, 400) + "\n  engine:  " + want.substr(0, 400));
        }
    }
    // A pattern whose every match ends at the text's end, read back from there in pieces (their
    // size from the text's repeats): the whole search's first match.
    if (scan.EndsAtTextEnd() && !text.empty()) {
        const int64_t before = atStart ? -1 : 'x';
        AreMatch first{-1, -1};
        const int r = RegexSearchFirst(h, text.data(), text.size(), before, notEol, first);
        const size_t piece = size_t(1) + size_t(pad + times) % 97;
        RegexScanner::BackFromEnd back;
        scan.BeginFromEnd(back, text.size(), notEol);
        while (back.at > 0) {
            const uint64_t n = back.at < piece ? back.at : piece;
            if (!scan.FromEnd(back, text.data() + (back.at - n), n, before)) break;
        }
        const bool same = r == ARE_OK
                              ? uint64_t(first.start) == back.begin && uint64_t(first.end) == text.size()
                              : r == ARE_NO_MATCH && back.begin == npos;
        if (!same)
            fuzzing::OracleFailed("regex_scanner", "pattern " + pattern + "\n  read back in pieces of " +
                                                       std::to_string(piece) + ": begins at " +
                                                       std::to_string(back.begin) + "\n  engine:  rc " +
                                                       std::to_string(r) + " " + std::to_string(first.start) +
                                                       "-" + std::to_string(first.end));
    }
    if (streamed != "same")
        fuzzing::OracleFailed("regex_scanner", "pattern " + pattern + "\n  steps in " + streamed +
                                                   "\n  engine:  " + want.substr(0, 400));
    // Every start, not only those behind matches, for texts short enough that a search from each
    // position stays cheap.
    if (text.size() <= 600) {
        const std::string earlier = EarlierAgrees(h, text, notEol, atStart);
        if (!earlier.empty()) fuzzing::OracleFailed("regex_scanner", "pattern " + pattern + "\n  " + earlier);
    }
    if (got != want || rest != want || restAgain != want || plain != want || stepless != want)
        fuzzing::OracleFailed("regex_scanner", "pattern " + pattern + "\n  scanner: " + got.substr(0, 400) +
                                                   "\n  rest:    " + rest.substr(0, 400) +
                                                   "\n  again:   " + restAgain.substr(0, 400) +
                                                   "\n  engine:  " + want.substr(0, 400) +
                                                   "\n  full:    " + plain.substr(0, 400) +
                                                   "\n  afresh:  " + stepless.substr(0, 400));
    return 0;
}
