// Unescape and escape through (replacement, key) tables, written once over the string class, and
// the wide escape tables.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include "string/escape.h"

#include "string/delim_impl.h"
#include "string/escape_scan.h"

namespace Zorv {
namespace {

using delim::ReadsBlockOf;

// Walking a null table reads this terminator instead: no rows.
template <class S> const TEscapePair<S>* Rows(const TEscapePair<S>* table) {
    // Static storage keeps the returned pointer valid after the call, and because both strings are
    // empty the walks below stop before their first row.
    static constinit const TEscapePair<S> none{};
    return table ? table : &none;
}

template <class S> bool TableReadsBlockOf(const TEscapePair<S>* table, const S& s) {
    // Both strings must be empty to end the table. A row with just one empty string is an ordinary
    // row, and the walk goes on past it.
    for (const TEscapePair<S>* row = table; !row->replacement.IsEmpty() || !row->key.IsEmpty(); ++row)
        if (ReadsBlockOf(row->replacement, s) || ReadsBlockOf(row->key, s)) return true;
    return false;
}

template <class S, class C>
void UnescapeT(S& s, C esc, const TEscapePair<S>* table, bool removeUnknown, bool keepDouble) {
    table = Rows(table);
    using detail::string::EscapeAct;
    using Step = detail::string::EscapeStep<S>;
    // The scanner reads s as it was until the end, so rows that view s stay valid.
    detail::string::RewriteEscapes(s, esc, removeUnknown, keepDouble, [&](uint64_t e) {
        // At least 1 here, since ScanEscapes settles a final escape character without asking this
        // step. Testing k against it first keeps the comparison inside the text.
        const uint64_t rest = s.Length() - e - 1;
        // The first matching row wins, so a key that begins another key must stand after it: with
        // n before nl, the text \nl would match n and leave the l as plain text.
        for (const TEscapePair<S>* row = table; !row->replacement.IsEmpty() || !row->key.IsEmpty(); ++row) {
            const uint64_t k = row->key.Length();
            if (k <= rest && s.CompareRange(e + 1, k, row->key) == 0)
                return Step{EscapeAct::Replace, &row->replacement, k};
        }
        return Step{removeUnknown ? EscapeAct::Drop : EscapeAct::Keep};
    });
}

template <class S, class C> void EscapeT(S& s, C esc, const TEscapePair<S>* table, bool doubleEscape) {
    if (s.IsEmpty()) return;
    table = Rows(table);
    // Taken before the first Replace, while s still has the block that the rows read. Taken later,
    // it would hold the rewritten text instead.
    const S keep = TableReadsBlockOf(table, s) ? s : S();
    const S single(1, esc);
    // Doubling must come before the rows. Done afterwards, it would also double the escape
    // characters that the rows insert.
    if (doubleEscape) s.Replace(single, S(2, esc), 0, true);
    for (const TEscapePair<S>* row = table; !row->replacement.IsEmpty() || !row->key.IsEmpty(); ++row) {
        // There is no occurrence of an empty string to look for. In UnescapeT the same row does
        // count: it deletes the escape character and the key.
        if (row->replacement.IsEmpty()) continue;
        S escaped = single;
        escaped.Append(row->key);
        s.Replace(row->replacement, escaped, 0, true);
    }
}

constexpr wstringEx W(const wchar_t* s) {
    return wstringEx::WrapLiteral(s);
}
// Stays constexpr, as does W, because the constinit tables below must be built without run-time
// code.
constexpr WEscapePair P(const wchar_t* replacement, const wchar_t* key) {
    return {W(replacement), W(key)};
}

} // namespace

void StrUnescape(stringEx& s, char esc, const EscapePair* table, bool removeUnknown, bool keepDouble) {
    UnescapeT(s, esc, table, removeUnknown, keepDouble);
}
void StrUnescape(wstringEx& s, wchar_t esc, const WEscapePair* table, bool removeUnknown, bool keepDouble) {
    UnescapeT(s, esc, table, removeUnknown, keepDouble);
}
void StrEscape(stringEx& s, char esc, const EscapePair* table, bool doubleEscape) {
    EscapeT(s, esc, table, doubleEscape);
}
void StrEscape(wstringEx& s, wchar_t esc, const WEscapePair* table, bool doubleEscape) {
    EscapeT(s, esc, table, doubleEscape);
}
void StrUnescape(byteEx& s, uint8 esc, const BEscapePair* table, bool removeUnknown, bool keepDouble) {
    UnescapeT(s, esc, table, removeUnknown, keepDouble);
}
void StrEscape(byteEx& s, uint8 esc, const BEscapePair* table, bool doubleEscape) {
    EscapeT(s, esc, table, doubleEscape);
}

constinit const wstringEx WRegexDirectorPrefix = W(L"***");

// W and > share one replacement: unescaping accepts both keys, while escaping writes W, whose row
// comes first. A new row needs a larger kRegexAliasRows, or the initialisers no longer fit.
constinit const WEscapePair WRegexAliasTable[kRegexAliasRows + 1] = {
    P(L"[[:alpha:]]", L"a"),
    P(L"[[:lower:]]", L"l"),
    P(L"[[:upper:]]", L"u"),
    P(L"[[:space:]]", L"s"),
    P(L"[[:digit:]]", L"d"),
    P(L"[[:xdigit:]]", L"x"),
    P(L"[[:print:]]", L"p"),
    P(L"[0-7]", L"o"),
    P(L"[^0-7]", L"O"),
    P(L"[[:alnum:]_]", L"w"),
    P(L"[^[:alnum:]_]", L"W"),
    P(L"[^[:alpha:]]", L"A"),
    P(L"[^[:lower:]]", L"L"),
    P(L"[^[:upper:]]", L"U"),
    P(L"[^[:space:]]", L"S"),
    P(L"[^[:digit:]]", L"D"),
    P(L"[^[:xdigit:]]", L"X"),
    P(L"[^[:print:]]", L"P"),
    P(L"[^[:alpha:]_]", L"<"),
    P(L"[^[:alnum:]_]", L">"),
    P(L"\r", L"r"),
    P(L"\n", L"n"),
    P(L"\b", L"b"),
    P(L"\t", L"t"),
    P(L"\v", L"v"),
    P(L"\"", L"\""),
    P(L"'", L"'"),
    {},
};

// Repeats the last seven rows of WRegexAliasTable, so a change to one of these pairs usually
// concerns both tables.
constinit const WEscapePair WEscapeAliasTable[kEscapeAliasRows + 1] = {
    P(L"\r", L"r"), P(L"\n", L"n"),  P(L"\b", L"b"), P(L"\t", L"t"),
    P(L"\v", L"v"), P(L"\"", L"\""), P(L"'", L"'"),  {},
};

} // namespace Zorv
