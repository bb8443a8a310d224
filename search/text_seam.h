// Text services of the search command until the library's text conversion and line-end detection
// are in place. Each function has the contract of the library call named beside it; when that call
// lands, the call sites switch to it.
#pragma once
#include <cstdint>
#include <string>

#include "text_lines.h"

namespace vn::textseam {

// Replaced by TTextConv::SysToWide: system-encoded text to wide text; when the conversion fails
// anywhere, every byte is widened (sign-extended) instead.
std::wstring SysToWide(const char* p, uint64_t n);

// Replaced by TTextConv::WideToSys: wide text to the system encoding; when the conversion fails
// anywhere, every character is narrowed to its low byte instead. Appends to `out`.
void WideToSys(const wchar_t* p, uint64_t n, std::string& out);

// Replaced by DetectLineEnding over a CMemSource: decides "\n", "\r\n" or "\r" from the counts of
// LF, CR and CR LF pairs in the first `limit` characters.
template <class Ch> LineTerm<Ch> DetectLineEnding(const Ch* t, uint64_t len, uint64_t limit) {
    if (len > limit) len = limit;
    const uint64_t n = CountChar(t, len, Ch('\n'));
    const uint64_t r = CountChar(t, len, Ch('\r'));
    uint64_t c = 0;
    if (r != 0 && n != 0)
        for (uint64_t s = FindTerm(t, len, 0, LineTerm<Ch>::CrLf()); s != kNotFound;
             s = FindTerm(t, len, s + 2, LineTerm<Ch>::CrLf()))
            ++c;
    if (n == 0 && r == 0) return LineTerm<Ch>::Lf();
    if (n == 0) return LineTerm<Ch>::Cr();
    if (c < n) return (n < r && c < r) ? LineTerm<Ch>::Cr() : LineTerm<Ch>::Lf();
    return c < r ? LineTerm<Ch>::Cr() : LineTerm<Ch>::CrLf();
}

} // namespace vn::textseam
