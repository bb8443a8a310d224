// The byte search (bytesearch::FindBytes and FindBytesFolded, every vector width) against a plain
// comparison at every start. The input makes its own shapes: a header picks the needle's length and
// alphabet, then the text is a unit of the input repeated to up to a few hundred KiB, so that the
// filter's pair may stand in it over and over (long runs of failed candidates); the needle is planted
// where the input asks. Every match is asked for in turn with one plan, as the search command does.
#include "string/byte_search.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Zorv::npos;
namespace bs = Zorv::bytesearch;

namespace {

const bs::FoldTable& Fold() {
    static const bs::FoldTable t = bs::MakeTolowerTable();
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

bool SameAt(const std::string& hay, uint64_t at, const std::string& needle, bool fold) {
    for (size_t i = 0; i < needle.size(); ++i) {
        const unsigned char h = static_cast<unsigned char>(hay[at + i]);
        const unsigned char n = static_cast<unsigned char>(needle[i]);
        if (fold ? Fold().map[h] != Fold().map[n] : h != n) return false;
    }
    return true;
}

[[noreturn]] void Fail(const char* what, uint64_t from, uint64_t want, uint64_t got, unsigned bits) {
    std::fprintf(stderr, "byte_search: %s from %llu: want %llu, got %llu (vector bits %u)\n", what,
                 static_cast<unsigned long long>(from), static_cast<unsigned long long>(want),
                 static_cast<unsigned long long>(got), bits);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t shape = in.Next();
    const bool fold = shape & 1;
    // Alphabets of 3 letters, of program text, of hex numbers' bytes (the "0x" the plan keeps
    // apart), or every byte.
    const unsigned narrow = (shape >> 1) & 3;
    auto byteOf = [&](uint8_t raw) -> char {
        static const char few[] = "isI";
        static const char program[] = "_is tIS(\n;xq";
        static const char hex[] = "0xX0x_G";
        if (narrow == 0) return few[raw % 3];
        if (narrow == 1) return program[raw % 12];
        if (narrow == 3 && raw < 224) return hex[raw % 7];
        return static_cast<char>(raw);
    };
    const size_t m = 2 + in.Next() % 70;
    std::string needle;
    while (needle.size() < m)
        needle += byteOf(in.Next());
    // The unit: up to 64 bytes of the input; the text: the unit over and over, up to 320 KiB.
    std::string unit;
    for (size_t len = 1 + in.Next() % 64; unit.size() < len;)
        unit += byteOf(in.Next());
    const size_t length = (size_t(in.Next()) << 10) + in.Next() * 5;
    std::string hay;
    hay.reserve(length + unit.size());
    while (hay.size() < length)
        hay += unit;
    for (int plants = in.Next() % 8; plants > 0 && hay.size() >= m; --plants) {
        const size_t at = (size_t(in.Next()) << 10 | in.Next()) % (hay.size() - m + 1);
        hay.replace(at, m, needle);
    }
    // Every start, by a plain comparison.
    std::vector<uint64_t> want;
    for (uint64_t k = 0; k + m <= hay.size(); ++k)
        if (SameAt(hay, k, needle, fold)) want.push_back(k);
    std::vector<unsigned char> folded(m);
    for (size_t i = 0; i < m; ++i)
        folded[i] = Fold().map[static_cast<unsigned char>(needle[i])];
    for (const unsigned bits : {512u, 256u, 0u}) {
        Zorv::detail::string::LimitVectorBits(bits);
        const unsigned char* planned =
            fold ? folded.data() : reinterpret_cast<const unsigned char*>(needle.data());
        const bs::NeedlePlan plan = bs::PlanNeedle(planned, m);
        // Two positions of the needle; never both bytes of a "0x" side by side while a third is there.
        const uint64_t lo = plan.a < plan.b ? plan.a : plan.b, hi = plan.a < plan.b ? plan.b : plan.a;
        if (lo == hi || hi >= m) Fail("plan positions", lo, hi, m, bits);
        if (m > 2 && hi == lo + 1 && planned[lo] == '0' && (planned[hi] | 0x20) == 'x')
            Fail("plan on 0x", lo, hi, m, bits);
        size_t next = 0;
        for (uint64_t from = 0; from <= hay.size();) {
            // The first searches read a copy of their own, so that ASan sees a read past the text
            // (the text itself would be as costly to copy for every one of thousands of matches).
            std::vector<char> copy;
            const char* rest = hay.data() + from;
            if (next < 4) {
                copy.assign(hay.begin() + std::ptrdiff_t(from), hay.end());
                rest = copy.data();
            }
            const uint64_t n = hay.size() - from;
            const uint64_t k = fold ? bs::FindBytesFolded(rest, n, folded.data(), m, Fold(), plan)
                                    : bs::FindBytes(rest, n, needle.data(), m, plan);
            const uint64_t expect = next < want.size() ? want[next] : npos;
            if (k == npos) {
                if (expect != npos) Fail("missed", from, expect, npos, bits);
                break;
            }
            if (from + k != expect) Fail("wrong start", from, expect, from + k, bits);
            ++next;
            from += k + 1;
        }
    }
    Zorv::detail::string::LimitVectorBits(512);
    return 0;
}
