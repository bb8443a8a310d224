// Environment-reference expansion over the string library's expansion drivers: two match commands
// (the short "$NAME" form and the delimited "${NAME}" form) and the pass driver that bounds the
// work a cycle or a self-doubling value could cause.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "misc/env_expand.h"

#include <type_traits>

#include "misc/environment.h"
#include "string/expand.h"

namespace Zorv {

namespace {

constexpr int kMaxPasses = kEnvExpandMaxPasses;
using Budget = EnvExpandBudget;

// The result a command gives its driver to stop the run.
constexpr int32 kStop = 2;

template <class S> bool IsNameChar(typename S::value_type c) {
    const auto u = static_cast<std::make_unsigned_t<typename S::value_type>>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// "$NAME": the name is the longest run of name characters after the '$'.
template <class S> class CEnvStrAbbrMatchCmd : public IStrMatchCmd<S> {
public:
    explicit CEnvStrAbbrMatchCmd(Budget& budget) : m_budget(budget) {}

    int32 Match(const S& text, S& result) override {
        result = S();
        uint64_t n = 0;
        while (n < text.Length() && IsNameChar<S>(text[n]))
            ++n;
        if (n == 0) return 0;
        result = GetEnv(S::SubRef(text, 0, n));
        if (result.IsEmpty()) return 0;
        if (!m_budget.Take(n + 1, result.Length())) return kStop;
        replaced = true;
        nameLength = n;
        return 1;
    }
    uint64_t GetMatchLength() const override { return nameLength; }

    bool replaced = false;
    uint64_t nameLength = 0;

private:
    Budget& m_budget;
};

// "${NAME}": the name is the whole text between the delimiters, whatever it holds.
template <class S> class CEnvStrRegularMatchCmd : public IStrMatchCmd<S> {
public:
    CEnvStrRegularMatchCmd(Budget& budget, uint64_t delimiterLength)
        : m_budget(budget), m_delimiterLength(delimiterLength) {}

    int32 Match(const S& text, S& result) override {
        result = GetEnv(text);
        if (result.IsEmpty()) return 0;
        if (!m_budget.Take(text.Length() + m_delimiterLength, result.Length())) return kStop;
        replaced = true;
        return 1;
    }

    bool replaced = false;

private:
    Budget& m_budget;
    uint64_t m_delimiterLength;
};

// Every "$$" becomes "$", in one pass over the text.
template <class S> void CollapseDoubled(S& text, typename S::value_type ref) {
    uint64_t i = 0;
    const uint64_t len = text.Length();
    while (i + 1 < len && !(text[i] == ref && text[i + 1] == ref))
        ++i;
    if (i + 1 >= len) return;
    auto* p = text.Begin();
    uint64_t out = i;
    while (i < len) {
        p[out++] = p[i];
        i += (i + 1 < len && p[i] == ref && p[i + 1] == ref) ? 2 : 1;
    }
    text.Resize(out);
}

template <class S> void ExpandPasses(S& result, S& text, int depth, Budget& budget) {
    const auto ref = static_cast<typename S::value_type>(GetEnvRefChar());
    S open, close;
    GetEnvRefDelimiters(open, close);
    // A pass count below 0 would only allow more passes than a fresh start.
    for (int pass = depth < 0 ? 0 : depth;; ++pass) {
        CEnvStrAbbrMatchCmd<S> abbr(budget);
        text.ExpandEscapeChar(ref, abbr, false, true);
        CEnvStrRegularMatchCmd<S> regular(budget, open.Length() + close.Length());
        if (!budget.exhausted) text.ExpandDelimited(open, close, regular, true);
        if (budget.exhausted || pass >= kMaxPasses - 1 || !(abbr.replaced || regular.replaced)) break;
    }
    CollapseDoubled(text, ref);
    result = text;
}

template <class S> S ExpandCopy(const S& text) {
    S copy(text.CStr(), text.Length());
    S result;
    ExpandEnvRefs(result, copy, 0);
    return result;
}

} // namespace

void GetEnvRefDelimiters(stringEx& open, stringEx& close) {
    open = stringEx::WrapLiteral("${");
    close = stringEx::WrapLiteral("}");
}

void GetEnvRefDelimiters(wstringEx& open, wstringEx& close) {
    open = wstringEx::WrapLiteral(L"${");
    close = wstringEx::WrapLiteral(L"}");
}

void ExpandEnvRefs(stringEx& result, stringEx& text, int depth) {
    Budget budget(text.Length());
    ExpandPasses(result, text, depth, budget);
}

void ExpandEnvRefs(wstringEx& result, wstringEx& text, int depth) {
    Budget budget(text.Length());
    ExpandPasses(result, text, depth, budget);
}

stringEx ExpandEnvString(const stringEx& text) {
    return ExpandCopy(text);
}

wstringEx ExpandEnvString(const wstringEx& text) {
    return ExpandCopy(text);
}

} // namespace Zorv
