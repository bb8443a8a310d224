// The matchers of the four search kinds.
#include "matchers.h"

#include <cwchar>
#include <vector>

#include "string/stringEx.h"

namespace vn {
namespace {

// ---- plain ----

class PlainMatcher8 final : public IMatcher<char> {
public:
    explicit PlainMatcher8(std::string p)
        : p_(std::move(p)), plan_(PlanNeedle(reinterpret_cast<const unsigned char*>(p_.data()), p_.size())) {}
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || p_.size() > len - from) return false;
        const uint64_t at = FindBytes(t + from, len - from, p_.data(), p_.size(), plan_);
        if (at == kNotFound) return false;
        off = from + at;
        n = p_.size();
        return true;
    }
    uint64_t Span() const override { return p_.size(); }

private:
    std::string p_;
    NeedlePlan plan_;
};

// wstringEx::Find over the text (borrowed, not copied).
class PlainMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit PlainMatcherWide(std::wstring p) : p_(std::move(p)) {}
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || p_.size() > len - from) return false;
        const uint64_t at = Zorv::wstringEx::WrapMemory(t, len).Find(p_.data(), from, p_.size());
        if (at == Zorv::npos) return false;
        off = at;
        n = p_.size();
        return true;
    }
    uint64_t Span() const override { return p_.size(); }

private:
    std::wstring p_;
};

// ---- without regard to case ----

class NoCaseMatcher8 final : public IMatcher<char> {
public:
    explicit NoCaseMatcher8(const std::string& p) : table_(MakeTolowerTable()), folded_(p.size()) {
        for (size_t i = 0; i < p.size(); ++i)
            folded_[i] = table_.map[static_cast<unsigned char>(p[i])];
        plan_ = PlanNeedle(folded_.data(), folded_.size());
    }
    bool Next(const char* t, uint64_t len, uint64_t from, const LineTerm<char>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || folded_.size() > len - from) return false;
        const uint64_t at =
            FindBytesFolded(t + from, len - from, folded_.data(), folded_.size(), table_, plan_);
        if (at == kNotFound) return false;
        off = from + at;
        n = folded_.size();
        return true;
    }
    uint64_t Span() const override { return folded_.size(); }

private:
    FoldTable table_;
    std::vector<unsigned char> folded_;
    NeedlePlan plan_;
};

// wstringEx::FindNoCase over the text (borrowed, not copied): characters compare after the Unicode
// simple lower-case mapping.
class NoCaseMatcherWide final : public IMatcher<wchar_t> {
public:
    explicit NoCaseMatcherWide(const std::wstring& p) : p_(p.data(), p.size()) {}
    bool Next(const wchar_t* t, uint64_t len, uint64_t from, const LineTerm<wchar_t>&, uint64_t& off,
              uint64_t& n) override {
        if (from >= len || p_.Length() > len - from) return false;
        const uint64_t at = Zorv::wstringEx::WrapMemory(t, len).FindNoCase(p_, from);
        if (at == Zorv::npos) return false;
        off = at;
        n = p_.Length();
        return true;
    }
    uint64_t Span() const override { return p_.Length(); }

private:
    Zorv::wstringEx p_;
};

// ---- line range ----

template <class Ch> class LineRangeMatcher final : public IMatcher<Ch> {
public:
    LineRangeMatcher(uint64_t first, uint64_t last) : first_(first), last_(last < first ? first : last) {}
    bool SingleMatch() const override { return true; }
    bool LineRange(uint64_t& first, uint64_t& last) const override {
        first = first_;
        last = last_;
        return true;
    }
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
