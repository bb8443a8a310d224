// The searches for a set of byte strings (bytesearch::MultiLiteral, vector and plain forms, and
// bytesearch::LiteralAutomaton, which also takes sets too large for the other) against a comparison
// at every position. The input makes its own shapes: a header picks how many strings (up to
// thousands),
// their lengths, which fold and how narrow their alphabet is (so that they share beginnings and
// overlap), then the text is built from the rest of the input, with strings planted where it asks.
#include "string/multi_literal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "string/literal_automaton.h"

using Zorv::npos;
using Zorv::bytesearch::LiteralAutomaton;
using Zorv::bytesearch::MultiLiteral;
using Zorv::bytesearch::SetString;

namespace {

const Zorv::bytesearch::FoldTable& Fold() {
    static const Zorv::bytesearch::FoldTable t = Zorv::bytesearch::MakeTolowerTable();
    return t;
}

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

[[noreturn]] void Fail(const char* what, uint64_t from, uint64_t want, uint64_t got, bool vector) {
    std::fprintf(stderr, "multi_literal: %s from %llu: want %llu, got %llu (vector %d)\n", what,
                 static_cast<unsigned long long>(from), static_cast<unsigned long long>(want),
                 static_cast<unsigned long long>(got), vector ? 1 : 0);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t shape = in.Next();
    // Alphabets of 2, 4 or 16 letters with their upper cases, or every byte.
    const unsigned narrow = shape & 3;
    auto byteOf = [&](uint8_t raw) -> char {
        static const char letters[] = "abAB";
        static const char more[] = "abcdABCDxyXY_ \n\xe9";
        if (narrow == 0) return letters[raw % 4];
        if (narrow == 1) return more[raw % 16];
        if (narrow == 2) return static_cast<char>('a' + raw % 8);
        return static_cast<char>(raw);
    };
    // With bit 3 of the shape, up to 512 strings: more than the vector search takes; with bit 4 as
    // well, thousands (as alternations of thousands of words give), drawn from a generator the
    // input seeds.
    const bool thousands = (shape & 24) == 24;
    const size_t count = thousands          ? 1000 + (size_t(in.Next()) << 5)
                         : (shape & 8) != 0 ? 1 + (size_t(in.Next()) << 1 | (in.Next() & 1))
                                            : 1 + in.Next() % MultiLiteral::kMaxStrings;
    // (Thousands of strings fold all or none: a folded string stands for every mix of cases that
    // exact strings tell apart, which would take the automaton past its bounds.)
    const uint8_t seed = in.Next();
    std::minstd_rand rng(seed + 1u);
    std::vector<SetString> set;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t head = thousands ? static_cast<uint8_t>((rng() & 7) | (seed & 8)) : in.Next();
        SetString s;
        for (size_t len = 1 + (head & 7); s.bytes.size() < len;)
            s.bytes += byteOf(thousands ? static_cast<uint8_t>(rng()) : in.Next());
        if (head & 8) {
            s.folded = true;
            for (char& c : s.bytes)
                c = static_cast<char>(Fold().map[static_cast<unsigned char>(c)]);
        }
        set.push_back(s);
    }
    // The text: a byte of the alphabet, or (on a marker) one of the strings planted whole, with its
    // case turned where it folds.
    std::string text;
    while (in.n > 0 && text.size() < (thousands ? 1024u : 4096u)) {
        const uint8_t b = in.Next();
        if ((b & 0xe0) == 0xe0 && (shape & 4) == 0) {
            const SetString& s = set[b % set.size()];
            std::string w = s.bytes;
            if (s.folded && (b & 1))
                for (char& c : w)
                    c = static_cast<char>(Fold().map[static_cast<unsigned char>(c)] ==
                                                  static_cast<unsigned char>(c)
                                              ? toupper(static_cast<unsigned char>(c))
                                              : c);
            text += w;
        } else {
            text += byteOf(b);
        }
    }
    // Where each string occurs, compared a byte at a time; next[p]: the first occurrence at p or later.
    const size_t n = text.size();
    std::vector<uint64_t> next(n + 1, npos);
    for (size_t p = n; p-- > 0;) {
        bool at = false;
        for (const SetString& s : set) {
            if (s.bytes.size() > n - p) continue;
            bool all = true;
            for (size_t k = 0; k < s.bytes.size() && all; ++k) {
                const auto h = static_cast<unsigned char>(text[p + k]);
                const auto c = static_cast<unsigned char>(s.bytes[k]);
                all = s.folded ? Fold().map[h] == c : h == c;
            }
            if (all) {
                at = true;
                break;
            }
        }
        next[p] = at ? p : next[p + 1];
    }
    auto check = [&](const auto& search, bool vector) {
        // Each occurrence in turn, and starts a step either side of the vector blocks.
        for (uint64_t from = 0; from <= n;) {
            const uint64_t got = search.Find(text.data(), n, from);
            if (got != next[from]) Fail("occurrence", from, next[from], got, vector);
            if (got == npos) break;
            from = got + 1;
        }
        for (uint64_t from = 1; from <= n; from += 31) {
            const uint64_t got = search.Find(text.data(), n, from);
            if (got != next[from]) Fail("start", from, next[from], got, vector);
        }
    };
    // The automaton refuses only sets that need more states than it keeps.
    const LiteralAutomaton automaton(set, Fold());
    if (automaton.Ready()) check(automaton, false);
    if (set.size() > MultiLiteral::kMaxStrings) return 0;
    for (const bool vector : {false, true}) {
        const MultiLiteral ml(set, Fold(), vector);
        if (!ml.Ready()) Fail("refused a set it can search", 0, 0, 0, vector);
        check(ml, vector);
    }
    return 0;
}
