// The matchers of the four search kinds.
#include "matchers.h"

#include "string/chartraits.h"

#include <cwchar>
#include <vector>

namespace vn {
namespace {

// ---- plain ----

class PlainMatcher8 final : public IMatcher<char> {
public:
    explicit PlainMatcher8(std::string p) : p_(std::move(p)) {}
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || p_.size() > len - from) return false;
        const uint64_t at = FindBytes(t + from, len - from, p_.data(), p_.size());
        if (at == kNotFound) return false;
        off = from + at;
        n = p_.size();
        return true;
    }

private:
    std::string p_;
};

// Replaced by wstringEx::Find when the wide string operations land: the same search, first
// character located with wmemchr, the rest compared whole.
class PlainMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit PlainMatcherWide(std::wstring p) : p_(std::move(p)) {}
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        const uint64_t m = p_.size();
        if (from >= len || m > len - from) return false;
        const uint64_t last = len - m;
        for (uint64_t k = from; k <= last;) {
            const wchar_t* hit = std::wmemchr(t + k, p_[0], last - k + 1);
            if (!hit) return false;
            k = uint64_t(hit - t);
            if (std::wmemcmp(t + k, p_.data(), m) == 0) {
                off = k;
                n = m;
                return true;
            }
            ++k;
        }
        return false;
    }

private:
    std::wstring p_;
};

// ---- without regard to case ----

class NoCaseMatcher8 final : public IMatcher<char> {
public:
    explicit NoCaseMatcher8(const std::string& p) : table_(MakeTolowerTable()), folded_(p.size()) {
        for (size_t i = 0; i < p.size(); ++i)
            folded_[i] = table_.map[static_cast<unsigned char>(p[i])];
    }
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || folded_.size() > len - from) return false;
        const uint64_t at = FindBytesFolded(t + from, len - from, folded_.data(), folded_.size(), table_);
        if (at == kNotFound) return false;
        off = from + at;
        n = folded_.size();
        return true;
    }

private:
    FoldTable table_;
    std::vector<unsigned char> folded_;
};

// Characters compare after the library's wide case folding (Zorv::WideFolder: the Unicode simple
// lower-case mapping). Replaced by wstringEx::FindNoCase when the wide string operations land.
class NoCaseMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit NoCaseMatcherWide(const std::wstring& p) : folded_(p) {
        for (auto& c : folded_)
            c = Lower(c);
    }
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        const uint64_t m = folded_.size();
        if (from >= len || m > len - from) return false;
        for (uint64_t k = from; k + m <= len; ++k) {
            uint64_t i = 0;
            while (i < m && Lower(t[k + i]) == folded_[i])
                ++i;
            if (i == m) {
                off = k;
                n = m;
                return true;
            }
        }
        return false;
    }

private:
    static wchar_t Lower(wchar_t c) { return wchar_t(Zorv::WideFolder()(c)); }
    std::wstring folded_;
};

// ---- line range ----

template <class Ch> class LineRangeMatcher final : public IMatcher<Ch> {
public:
    LineRangeMatcher(uint64_t first, uint64_t last) : first_(first), last_(last < first ? first : last) {}
    bool SingleMatch() const override { return true; }
    bool Next(const Ch* t, uint64_t len, uint64_t from, const LineTerm<Ch>& term, uint64_t& off,
              uint64_t& n) override {
        if (from != 0) return false;
        // Line i starts behind the i-th terminator (counted from 1) and ends at the (i+1)-th.
        uint64_t start = 0;
        if (first_ > 0) {
            const uint64_t s = FindNthTerm(t, len, 0, term, first_);
            if (s == kNotFound) return false; // fewer lines than the first index
            start = s + term.n;
        }
        uint64_t end = len;
        if (last_ != ~uint64_t(0)) {
            const uint64_t s = FindNthTerm(t, len, start, term, last_ - first_ + 1);
            if (s != kNotFound) end = s;
        }
        off = start;
        n = end - start;
        return true;
    }

private:
    uint64_t first_, last_;
};

} // namespace

template <> std::unique_ptr<IMatcher<char>> MakePlainMatcher<char>(std::string pattern) {
    return std::make_unique<PlainMatcher8>(std::move(pattern));
}
template <> std::unique_ptr<IMatcher<wchar_t>> MakePlainMatcher<wchar_t>(std::wstring pattern) {
    return std::make_unique<PlainMatcherWide>(std::move(pattern));
}
template <> std::unique_ptr<IMatcher<char>> MakeNoCaseMatcher<char>(std::string pattern) {
    return std::make_unique<NoCaseMatcher8>(pattern);
}
template <> std::unique_ptr<IMatcher<wchar_t>> MakeNoCaseMatcher<wchar_t>(std::wstring pattern) {
    return std::make_unique<NoCaseMatcherWide>(pattern);
}
template <class Ch> std::unique_ptr<IMatcher<Ch>> MakeLineRangeMatcher(uint64_t first, uint64_t last) {
    return std::make_unique<LineRangeMatcher<Ch>>(first, last);
}
template std::unique_ptr<IMatcher<char>> MakeLineRangeMatcher<char>(uint64_t, uint64_t);
template std::unique_ptr<IMatcher<wchar_t>> MakeLineRangeMatcher<wchar_t>(uint64_t, uint64_t);

template <class Ch>
std::unique_ptr<IMatcher<Ch>> MakeRegexMatcher(std::basic_string<Ch>, const RegexOptions&) {
    // The search step of the regular-expression kinds plugs in here (stringEx::RegexFind and
    // wstringEx::RegexFind); until the engine exists such a search is refused, never silently empty.
    throw FatalError{"regular expression search is not available in this build!\n"};
}
template std::unique_ptr<IMatcher<char>> MakeRegexMatcher<char>(std::string, const RegexOptions&);
template std::unique_ptr<IMatcher<wchar_t>> MakeRegexMatcher<wchar_t>(std::wstring, const RegexOptions&);

} // namespace vn
