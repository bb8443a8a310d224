// Wildcard matching of 8-bit and wide strings, every member form, against a reference matcher
// written here: a depth-first search that lets each many-wildcard take as few elements as it can
// (memoising the states that failed), which finds the same match as the library's backtracking to
// the last many-wildcard. The position forms report where the pattern's trailing run of wildcards
// began in that match, or the text's last element when the pattern ends in a literal; the plain
// and position forms agree, and the 8-bit and wide forms agree on ASCII text.
//
// Input: byte 0 holds the flags (ignore case, escape, the wildcard characters' choice), byte 1 the
// offset (mod 8), byte 2 the pattern's length; then the pattern and the text. Bytes 0xE0..0xFF of
// the wide text stand for Greek letters (lower case, then upper case) so that wide folding is seen.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oracle.h"
#include "string/chartraits.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("wildcard", what);
}

struct Settings {
    int32_t one, many, escape;
    bool useEscape, ignoreCase;
};

template <class C> int32_t Fold(C c, bool ignoreCase) {
    if (!ignoreCase) return int32_t(c);
    if constexpr (sizeof(C) == 1) {
        // The C locale: only ASCII letters have a lower case.
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + 32 : int32_t(c);
    } else {
        return int32_t(WCharToLower(uint32_t(c)));
    }
}

template <class C> bool Is(C c, int32_t v) {
    if constexpr (sizeof(C) == 1)
        return c == static_cast<C>(v);
    else
        return int32_t(c) == v;
}

// One pattern element after parsing: a literal, the one-wildcard, the many-wildcard, or a lone
// escape at the end of the pattern (which matches nothing).
enum class Kind { Literal, One, Many, Dead };
template <class C> struct Element {
    Kind kind;
    C c;
};

template <class C> std::vector<Element<C>> Elements(const std::basic_string<C>& p, const Settings& s) {
    std::vector<Element<C>> out;
    for (size_t i = 0; i < p.size(); ++i) {
        const C c = p[i];
        if (Is(c, s.many))
            out.push_back({Kind::Many, c});
        else if (s.useEscape && Is(c, s.escape)) {
            if (i + 1 < p.size())
                out.push_back({Kind::Literal, p[++i]});
            else
                out.push_back({Kind::Dead, c});
        } else if (Is(c, s.one))
            out.push_back({Kind::One, c});
        else
            out.push_back({Kind::Literal, c});
    }
    return out;
}

// The reference: text t (already cut at its NUL) from offset ti, elements from pi. On success
// `starts` holds, for each element, the text index where it was taken.
template <class C> class Reference {
public:
    Reference(const std::basic_string<C>& t, std::vector<Element<C>> e, bool ignoreCase)
        : m_t(t), m_e(std::move(e)), m_ignoreCase(ignoreCase),
          m_failed((t.size() + 1) * (m_e.size() + 1), false), m_starts(m_e.size()) {}

    bool Run(size_t ti, size_t pi) {
        if (pi == m_e.size()) return ti == m_t.size();
        const size_t key = ti * (m_e.size() + 1) + pi;
        if (m_failed[key]) return false;
        const Element<C>& el = m_e[pi];
        m_starts[pi] = ti;
        bool ok = false;
        if (el.kind == Kind::Many) {
            for (size_t k = ti; k <= m_t.size() && !ok; ++k) {
                m_starts[pi] = ti;
                ok = Run(k, pi + 1);
            }
        } else if (ti < m_t.size()) {
            if (el.kind == Kind::One)
                ok = Run(ti + 1, pi + 1);
            else if (el.kind == Kind::Literal && Fold(el.c, m_ignoreCase) == Fold(m_t[ti], m_ignoreCase))
                ok = Run(ti + 1, pi + 1);
        }
        if (!ok) m_failed[key] = true;
        return ok;
    }
    size_t StartOf(size_t pi) const { return m_starts[pi]; }
    const std::vector<Element<C>>& Elements() const { return m_e; }

private:
    const std::basic_string<C>& m_t;
    std::vector<Element<C>> m_e;
    bool m_ignoreCase;
    std::vector<bool> m_failed;
    std::vector<size_t> m_starts;
};

template <class S, class C>
void Check(const std::basic_string<C>& text, const std::basic_string<C>& pattern, size_t offset,
           const Settings& s, bool& matched, uint64_t& position) {
    const S t(text.data(), text.size()), p(pattern.data(), pattern.size());
    uint64_t pos = ~uint64_t(0) - 7;
    bool a, b;
    if (s.useEscape) {
        a = t.WildcardMatchEsc(p, offset, s.one, s.many, s.escape, s.ignoreCase);
        b = t.WildcardMatchEscPos(p, pos, offset, s.one, s.many, s.escape, s.ignoreCase);
    } else {
        a = t.WildcardMatch(p, offset, s.one, s.many, s.ignoreCase);
        b = t.WildcardMatchPos(p, pos, offset, s.one, s.many, s.ignoreCase);
    }
    if (a != b) Fail("the plain and the position form disagree");
    if (!b && pos != ~uint64_t(0) - 7) Fail("a failed match wrote the position");

    // The reference, over the text from the offset to its next NUL and the pattern to its first NUL.
    bool want = false;
    uint64_t wantPos = 0;
    if (offset < text.size()) {
        // The text runs from the offset to the first NUL behind it.
        std::basic_string<C> rest = text.substr(offset);
        rest = rest.substr(0, rest.find(C()));
        const std::basic_string<C> cutPattern = pattern.substr(0, pattern.find(C()));
        Reference<C> ref(rest, Elements(cutPattern, s), s.ignoreCase);
        want = ref.Run(0, 0);
        if (want) {
            // The trailing run of wildcard elements, and where its first element was taken.
            const auto& e = ref.Elements();
            size_t first = e.size();
            while (first > 0 && (e[first - 1].kind == Kind::One || e[first - 1].kind == Kind::Many))
                --first;
            wantPos = first < e.size() ? offset + ref.StartOf(first) : offset + rest.size() - 1;
        }
    }
    if (a != want)
        Fail(std::string("match result ") + (a ? "true" : "false") + ", the reference says the opposite");
    if (a && pos != wantPos)
        Fail("position " + std::to_string(pos) + ", the reference says " + std::to_string(wantPos));
    matched = a;
    position = pos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 300) return 0;
    const uint8_t flags = data[0];
    const size_t offset = data[1] % 8;
    const size_t patternLength = std::min<size_t>(data[2], size - 3);
    const std::string pattern(reinterpret_cast<const char*>(data + 3), patternLength);
    const std::string text(reinterpret_cast<const char*>(data + 3 + patternLength), size - 3 - patternLength);

    Settings s{'?', '*', '!', (flags & 2) != 0, (flags & 1) != 0};
    // Other wildcard characters now and then, ones that clash with each other included.
    if (flags & 4) s.one = pattern.empty() ? 'a' : static_cast<unsigned char>(pattern[0]);
    if (flags & 8) s.many = '#';
    if (flags & 16) s.escape = flags & 32 ? '*' : '\\';
    // Which of two equal special characters wins is the library's choice: the reference checks only
    // distinct ones.
    const bool distinct = s.one != s.many && (!s.useEscape || (s.escape != s.one && s.escape != s.many));
    if (!distinct) {
        const stringEx t(text.data(), text.size()), p(pattern.data(), pattern.size());
        uint64_t pos = 0;
        if (t.WildcardMatchEscPos(p, pos, offset, char(s.one), char(s.many), char(s.escape), s.ignoreCase) !=
            t.WildcardMatchEsc(p, offset, char(s.one), char(s.many), char(s.escape), s.ignoreCase))
            Fail("the plain and the position form disagree");
        return 0;
    }

    // 8-bit: wildcard characters are chars.
    Settings narrow = s;
    narrow.one = static_cast<char>(s.one);
    bool matched8 = false;
    uint64_t pos8 = 0;
    Check<stringEx>(text, pattern, offset, narrow, matched8, pos8);

    std::wstring wtext, wpattern;
    for (char c : text)
        wtext += fuzzing::Widen(static_cast<uint8_t>(c));
    for (char c : pattern)
        wpattern += fuzzing::Widen(static_cast<uint8_t>(c));
    Settings wide = s;
    wide.one = int32_t(fuzzing::Widen(uint8_t(s.one)));
    bool matchedW = false;
    uint64_t posW = 0;
    Check<wstringEx>(wtext, wpattern, offset, wide, matchedW, posW);

    // On ASCII the two widths are the same match.
    bool ascii = true;
    for (uint8_t b : text + pattern)
        ascii = ascii && b < 0x80;
    if (ascii && (matched8 != matchedW || (matched8 && pos8 != posW)))
        Fail("the 8-bit and wide forms disagree");
    return 0;
}
