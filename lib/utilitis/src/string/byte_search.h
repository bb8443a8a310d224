// Searching raw 8-bit text: a byte string found exactly or through a case-folding table, and bytes
// counted. The one engine behind stringEx::Find, stringEx::FindNoCase and the search command. Every
// offset and count is 64-bit; the vector forms are picked at run time from what the CPU offers and
// always give the same results as plain loops. The searches filter candidates by two needle bytes
// at once and check each candidate whole; once those checks cost more than the text they passed
// (a periodic needle in periodic text), the rest of the text goes through the Two-Way scan, so the
// time stays linear in text plus needle.
#pragma once
#include <cstdint>

#include "string/npos.h"

namespace Zorv::bytesearch {

// The two needle positions whose bytes filter the candidates (those rarest in ordinary text).
// Searching many times for one needle, plan once and pass the plan.
struct NeedlePlan {
    uint64_t a = 0, b = 0;
};
NeedlePlan PlanNeedle(const unsigned char* needle, uint64_t m);

// Exact search: the first offset where `needle` (m bytes) occurs in hay[0, n); 0 for m == 0.
uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m);
uint64_t FindBytes(const char* hay, uint64_t n, const char* needle, uint64_t m, const NeedlePlan& plan);

// A table mapping every byte to its folded form: two bytes map to the same byte exactly when they
// fold alike.
struct FoldTable {
    unsigned char map[256];
    bool asciiOnly; // map folds exactly 'A'..'Z' to 'a'..'z' and leaves every other byte alone
};

// The table of the library's 8-bit case folding (ByteFolder: the C library's tolower in the current
// locale). Each class of bytes that fold alike is named by its member that folds to itself (the
// lower-case letter), or else by its smallest member.
FoldTable MakeTolowerTable();

// Search without regard to case: the first offset where map[hay[i + k]] == folded[k] for every k.
// `folded` must already be mapped through the same table; 0 for m == 0.
uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table);
uint64_t FindBytesFolded(const char* hay, uint64_t n, const unsigned char* folded, uint64_t m,
                         const FoldTable& table, const NeedlePlan& plan);

// Number of bytes equal to c in p[0, n).
uint64_t CountByte(const char* p, uint64_t n, char c);

// Number of positions i with p[i] == a and p[i + 1] == b in p[0, n).
uint64_t CountBytePair(const char* p, uint64_t n, char a, char b);

// Offset of the k-th (k >= 1) byte equal to c in p[0, n); npos when there are fewer.
uint64_t FindNthByte(const char* p, uint64_t n, char c, uint64_t k);

} // namespace Zorv::bytesearch

namespace Zorv::detail::string {

// The widest vector instructions the byte searches may use: 512, 256 or 0 (plain loops), never more
// than the CPU offers (the default: all it offers). For tests that check every form on one machine.
void LimitVectorBits(unsigned bits);

} // namespace Zorv::detail::string
