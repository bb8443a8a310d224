// Helpers of the delimiter-family tests: build 8-bit or wide strings from ASCII literals and read
// them back as std::string, so one table of cases serves both widths.
#pragma once

#include <string>

#include "string/stringEx.h"

namespace delimtest {

template <class S> S Make(const char* s) {
    if constexpr (std::is_same_v<S, Zorv::stringEx>) {
        return S(s);
    } else {
        S w;
        for (; *s; ++s)
            w.PushBack(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
        return w;
    }
}

inline std::string Str(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}
inline std::string Str(const Zorv::wstringEx& s) {
    std::string out;
    for (uint64_t i = 0; i < s.Length(); ++i)
        out.push_back(static_cast<char>(s[i]));
    return out;
}

// A borrowed view must point into the source's text (or be the source's own block).
template <class S> bool PointsInto(const S& view, const S& src) {
    if (view.Length() == 0) return true;
    return view.Data() >= src.CStr() && view.Data() + view.Length() <= src.CStr() + src.Length();
}

} // namespace delimtest
