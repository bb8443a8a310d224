// Fast primitives over raw 8-bit text for the search command: finding a byte string (exactly or
// through a case-folding table) and counting a byte. They run on whole files of any size, so every
// offset and count is 64-bit; the vector forms are picked at run time from what the CPU offers and
// always give the same results as the plain loops.
#pragma once
#include <cstdint>

namespace vn {

inline constexpr uint64_t kNotFound = ~uint64_t(0);

// Exact search: the first offset >= 0 where `needle` (m bytes, m >= 1) occurs in hay[0, n).
uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m);

// The two needle positions whose bytes filter the candidates (those rarest in ordinary text).
// Searching many times for one needle, plan once and pass the plan.
struct NeedlePlan {
    uint64_t a = 0, b = 0;
};
NeedlePlan PlanNeedle(const unsigned char* needle, uint64_t m);
uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m, const NeedlePlan& plan);

// A table mapping every byte to its folded form (such as the platform's tolower for each byte).
struct FoldTable {
    unsigned char map[256];
    bool asciiOnly; // map folds exactly 'A'..'Z' to 'a'..'z' and leaves every other byte alone
};

// Builds the table from the library's 8-bit case folding (Zorv::ByteFolder: the C library's tolower
// in the current locale): two bytes map to the same byte exactly when they fold alike.
FoldTable MakeTolowerTable();

// Search without regard to case: the first offset where fold(hay[i + k]) == folded[k] for every k.
// `folded` must already be folded through the same table; m >= 1.
uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table);
uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table, const NeedlePlan& plan);

// Number of bytes equal to c in p[0, n).
uint64_t CountByte(const char* p, uint64_t n, char c);

// Number of positions i with p[i] == a and p[i + 1] == b in p[0, n).
uint64_t CountBytePair(const char* p, uint64_t n, char a, char b);

// Offset of the k-th (k >= 1) byte equal to c in p[0, n); kNotFound when there are fewer.
uint64_t FindNthByte(const char* p, uint64_t n, char c, uint64_t k);

} // namespace vn
