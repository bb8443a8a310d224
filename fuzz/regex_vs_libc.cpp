// The regular-expression engine against the C library's regexec on extended patterns over a small
// alphabet, where the two dialects agree: the input drives a generator of patterns (groups,
// alternation, repetition, brackets, anchors) and texts over "abcd" and the newline. Oracle: where
// both compile the pattern, the whole match (or its absence) is the same; the wide instance gives
// the 8-bit answer; ARE_SMALL_CACHE changes nothing. A pattern the C library takes and the engine
// refuses, for any reason, is a finding.
#include <regex.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "regex/are.h"

using namespace Zorv;

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Once the input is used up every choice is the last one, which ends every loop of the
    // generator and nests no further.
    int Pick(int n) { return pos_ < size_ ? data_[pos_++] % n : n - 1; }
    bool More() const { return pos_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The grammar the two dialects read alike. Anchors are not repeated (the C library mishandles an
// anchor inside a repeated group), and texts of patterns with anchors hold no newline (there "^"
// and "$" match next to a newline even without REG_NEWLINE).
class Gen {
public:
    explicit Gen(Reader& r) : r_(r) {}
    bool anchored = false;

    std::string Alternatives(int depth) {
        std::string s = Sequence(depth);
        while (depth < 4 && r_.Pick(5) == 0)
            s += "|" + Sequence(depth);
        return s;
    }

private:
    std::string Sequence(int depth) {
        std::string s;
        int n = 1 + r_.Pick(4);
        for (int i = 0; i < n; i++)
            s += Piece(depth);
        return s;
    }

    std::string Piece(int depth) {
        int k = r_.Pick(20);
        if (k < 2) {
            anchored = true;
            anchors_++;
            return k == 0 ? "^" : "$";
        }
        int before = anchors_;
        std::string atom = Atom(depth);
        if (anchors_ != before) return atom;
        switch (r_.Pick(10)) {
        case 0:
            return atom + "*";
        case 1:
            return atom + "+";
        case 2:
            return atom + "?";
        case 3:
            return atom + "{" + std::to_string(r_.Pick(3)) + "}";
        case 4:
            return atom + "{" + std::to_string(r_.Pick(3)) + ",}";
        case 5: {
            int m = r_.Pick(3);
            return atom + "{" + std::to_string(m) + "," + std::to_string(m + r_.Pick(3)) + "}";
        }
        default:
            return atom;
        }
    }

    std::string Atom(int depth) {
        static const char* const kBrackets[] = {"[ab]", "[^a]", "[a-c]", "[^bc]", "[]a]", "[b-]", "[^\n]"};
        int k = r_.Pick(depth < 3 ? 12 : 9);
        if (k < 5) return std::string(1, "abcd\n"[r_.Pick(5)]);
        if (k < 6) return ".";
        if (k < 9) return kBrackets[r_.Pick(7)];
        return "(" + Alternatives(depth + 1) + ")";
    }

    Reader& r_;
    int anchors_ = 0;
};

// How many pieces of the pattern may match nothing ("?", "*", "{0,..}"). The C library's compiler
// takes time that grows steeply with them when they nest (a 230-character pattern of about thirty
// optional pieces in repeated groups kept it busy for over a minute), so such inputs are passed over.
int OptionalPieces(const std::string& p) {
    int n = 0;
    for (size_t i = 0; i < p.size(); i++)
        if (p[i] == '?' || p[i] == '*' || (p[i] == '{' && i + 1 < p.size() && p[i + 1] == '0')) n++;
    return n;
}

[[noreturn]] void Fail(const std::string& what, const std::string& pattern, const std::string& text) {
    std::fprintf(stderr, "regex_vs_libc: %s; pattern /%s/ text \"%s\"\n", what.c_str(), pattern.c_str(),
                 text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Gen gen(r);
    const std::string pattern = gen.Alternatives(0);
    if (pattern.size() > 300 || OptionalPieces(pattern) > 16) return 0; // bounded time per input
    std::string text;
    const int letters = gen.anchored ? 6 : 7;
    while (r.More() && text.size() < 64)
        text += "aabbcd\n"[r.Pick(letters)];

    regex_t oracle;
    if (regcomp(&oracle, pattern.c_str(), REG_EXTENDED) != 0) return 0;
    regmatch_t pm[1];
    const bool want = regexec(&oracle, text.c_str(), 1, pm, 0) == 0;
    regfree(&oracle);

    AreRegex re;
    const int crc = AreCompile(&re, pattern.data(), pattern.size(), ARE_EXTENDED);
    if (crc != ARE_OK)
        Fail("the engine refused a pattern the C library took (error " + std::to_string(crc) + ")", pattern,
             text);
    for (int32_t eflags : {0, int32_t{ARE_SMALL_CACHE}}) {
        AreMatch m{-1, -1};
        int rc = AreExec(&re, text.data(), text.size(), nullptr, 1, &m, eflags);
        if (rc != (want ? ARE_OK : ARE_NO_MATCH)) Fail("match or no match differs", pattern, text);
        if (want && (m.start != pm[0].rm_so || m.end != pm[0].rm_eo))
            Fail("match (" + std::to_string(m.start) + "," + std::to_string(m.end) + ") against (" +
                     std::to_string(pm[0].rm_so) + "," + std::to_string(pm[0].rm_eo) + ")",
                 pattern, text);
    }
    AreFree(&re);

    const std::wstring wpattern(pattern.begin(), pattern.end());
    const std::wstring wtext(text.begin(), text.end());
    AreRegex wide;
    if (AreCompile(&wide, wpattern.data(), wpattern.size(), ARE_EXTENDED) != ARE_OK)
        Fail("the wide instance refused the pattern", pattern, text);
    AreMatch wm{-1, -1};
    int wrc = AreExec(&wide, wtext.data(), wtext.size(), nullptr, 1, &wm, 0);
    if (wrc != (want ? ARE_OK : ARE_NO_MATCH) || (want && (wm.start != pm[0].rm_so || wm.end != pm[0].rm_eo)))
        Fail("the wide instance differs", pattern, text);
    AreFree(&wide);
    return 0;
}
