// Text conversion through the C library's current locale, with the library's byte fallbacks.
#include "text_seam.h"

#include <climits>
#include <cwchar>

namespace vn::textseam {

// Both directions convert one character at a time from a fresh shift state and, at the first
// failure, drop what the call has produced and redo the whole input byte-wise, so one result never
// mixes the two methods.
std::wstring SysToWide(const char* p, uint64_t n) {
    std::wstring out;
    out.reserve(n);
    std::mbstate_t st{};
    uint64_t i = 0;
    while (i < n) {
        wchar_t wc;
        size_t r = std::mbrtowc(&wc, p + i, n - i, &st);
        if (r == size_t(-1) || r == size_t(-2)) {
            out.clear();
            for (uint64_t k = 0; k < n; ++k)
                out.push_back(wchar_t(static_cast<signed char>(p[k])));
            return out;
        }
        out.push_back(wc);
        // A NUL gives 0 but still counts as one input byte; without the 1 the loop would not
        // advance.
        i += r == 0 ? 1 : r;
    }
    return out;
}

void WideToSys(const wchar_t* p, uint64_t n, std::string& out) {
    const size_t mark = out.size();
    std::mbstate_t st{};
    char buf[MB_LEN_MAX];
    for (uint64_t i = 0; i < n; ++i) {
        size_t r = std::wcrtomb(buf, p[i], &st);
        if (r == size_t(-1)) {
            // Keeps the caller's earlier text in `out`.
            out.resize(mark);
            for (uint64_t k = 0; k < n; ++k)
                out.push_back(static_cast<char>(p[k]));
            return;
        }
        out.append(buf, r);
    }
}

} // namespace vn::textseam
