// Escapes, unescapes and the expansion drivers on any text, in their three flavours (8-bit, wide,
// bytes). Oracles:
// - the three flavours give the same elements for the same input, table, command and flags;
// - with the library's own tables, doubling on and keep-double off, unescaping an escaped text
//   gives the text back;
// - the escape drivers into an output and in place give the same text; the copying delimited
//   driver gives the same whether its output is a separate string or the source itself.
//
// Input: byte 0 flags, byte 1 the escape character's choice, byte 2 the table's choice; with a table
// from the input, byte 3 its row count (mod 4) and then each row as two length-prefixed strings;
// then, for the delimited drivers, two length-prefixed delimiters; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oracle.h"
#include "string/escape.h"
#include "string/expand.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fuzzing::OracleFailed("escape_expand", what);
}

using fuzzing::Input;

// The three flavours, each made from and read back into bytes (a wide element holds one byte value).
template <class S> S Make(const std::string& s);
template <> stringEx Make<stringEx>(const std::string& s) {
    return stringEx(s.data(), s.size());
}
template <> wstringEx Make<wstringEx>(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s)
        w += wchar_t(c);
    return wstringEx(w.data(), w.size());
}
template <> byteEx Make<byteEx>(const std::string& s) {
    return byteEx(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

template <class S> std::string Bytes(const S& s) {
    std::string out;
    for (uint64_t i = 0; i < s.Length(); ++i) {
        const auto v = static_cast<uint32_t>(s.Data()[i]);
        if constexpr (sizeof(s.Data()[0]) == 1)
            out += char(v & 0xFF);
        else {
            if (v > 0xFF) Fail("a wide result holds an element no input had");
            out += char(v);
        }
    }
    return out;
}

template <class S> auto Unit(char c) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<S>().Data()[0])>>;
    return static_cast<T>(static_cast<unsigned char>(c));
}

using Rows = std::vector<std::pair<std::string, std::string>>; // (replacement, key)

template <class S> std::vector<TEscapePair<S>> Table(const Rows& rows) {
    std::vector<TEscapePair<S>> t;
    for (const auto& [replacement, key] : rows)
        t.push_back({Make<S>(replacement), Make<S>(key)});
    t.push_back({S(), S()});
    return t;
}

Rows RowsOf(const EscapePair* table) {
    Rows rows;
    for (uint64_t i = 0; table[i].replacement.Length() || table[i].key.Length(); ++i)
        rows.emplace_back(std::string(table[i].replacement.CStr(), table[i].replacement.Length()),
                          std::string(table[i].key.CStr(), table[i].key.Length()));
    return rows;
}

// A command over names: the text must begin with (escape drivers) or be (delimited drivers) one of a
// few names; "Q" stops the expansion. Replacements differ in length from their names.
template <class S> class NameCmd : public IStrMatchCmd<S> {
public:
    explicit NameCmd(bool whole) : m_whole(whole) {}
    int32 Match(const S& text, S& result) override {
        const std::string t = Bytes(text);
        static const char* const kNames[][2] = {
            {"ab", "<AB>"}, {"a", "1"}, {"xyz", ""}, {"%", "%%"}, {"e", "e\\e"}};
        for (const auto& [name, replacement] : kNames) {
            const std::string n = name;
            if (m_whole ? t == n : t.compare(0, n.size(), n) == 0) {
                result = Make<S>(replacement);
                m_length = n.size();
                return 1;
            }
        }
        if (!t.empty() && t[0] == 'Q') return 2;
        return 0;
    }
    uint64_t GetMatchLength() const override { return m_length; }

private:
    bool m_whole;
    uint64_t m_length = 0;
};

struct Settings {
    char esc;
    Rows rows;
    bool removeUnknown, keepDouble, doubleEscape, dropTrailing;
    std::string open, close, text;
};

// Every operation of one flavour, each result as bytes.
template <class S> std::vector<std::string> Run(const Settings& st) {
    std::vector<std::string> out;
    const auto esc = Unit<S>(st.esc);
    const std::vector<TEscapePair<S>> table = Table<S>(st.rows);
    const S text = Make<S>(st.text);

    S u = Make<S>(st.text);
    StrUnescape(u, esc, table.data(), st.removeUnknown, st.keepDouble);
    out.push_back(Bytes(u));
    S e = Make<S>(st.text);
    StrEscape(e, esc, table.data(), st.doubleEscape);
    out.push_back(Bytes(e));

    NameCmd<S> cmd(false);
    S expanded;
    StrExpandEscapes(text, expanded, esc, cmd, st.dropTrailing, st.keepDouble);
    S inPlace = Make<S>(st.text);
    StrExpandEscapeChar(inPlace, esc, cmd, st.dropTrailing, st.keepDouble);
    if (Bytes(expanded) != Bytes(inPlace)) Fail("the escape drivers into an output and in place differ");
    out.push_back(Bytes(expanded));

    NameCmd<S> whole(true);
    const S open = Make<S>(st.open), close = Make<S>(st.close);
    S delimited = Make<S>(st.text);
    StrExpandDelimited(delimited, open, close, whole, st.keepDouble);
    out.push_back(Bytes(delimited));
    S to;
    StrExpandDelimitedTo(text, to, open, close, whole, st.keepDouble);
    S self = Make<S>(st.text);
    StrExpandDelimitedTo(self, self, open, close, whole, st.keepDouble);
    if (Bytes(to) != Bytes(self)) Fail("the copying delimited driver differs when its output is its source");
    out.push_back(Bytes(to));
    return out;
}

// Escape, then unescape, with a library table: the text comes back.
template <class S> void RoundTrip(const std::string& text, const Rows& rows, bool removeUnknown) {
    const std::vector<TEscapePair<S>> table = Table<S>(rows);
    S s = Make<S>(text);
    StrEscape(s, Unit<S>('\\'), table.data(), true);
    const std::string escaped = Bytes(s);
    StrUnescape(s, Unit<S>('\\'), table.data(), removeUnknown, false);
    if (Bytes(s) != text) Fail("escape then unescape did not give the text back; escaped: " + escaped);
}

// The wide library tables hold the rows of the 8-bit ones.
void CheckWideTable(const EscapePair* narrow, const WEscapePair* wide) {
    const Rows rows = RowsOf(narrow);
    for (size_t i = 0; i <= rows.size(); ++i) {
        const std::string r = i < rows.size() ? rows[i].first : "", k = i < rows.size() ? rows[i].second : "";
        if (Bytes(wide[i].replacement) != r || Bytes(wide[i].key) != k) Fail("a wide library table differs");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool tablesChecked = [] {
        CheckWideTable(EscapeAliasTable, WEscapeAliasTable);
        CheckWideTable(RegexAliasTable, WRegexAliasTable);
        return true;
    }();
    (void)tablesChecked;
    if (size > 512) return 0;
    Input in(data, size);
    const uint8_t flags = in.Byte();
    Settings st;
    st.removeUnknown = flags & 1;
    st.keepDouble = flags & 2;
    st.doubleEscape = flags & 4;
    st.dropTrailing = flags & 8;
    const uint8_t escChoice = in.Byte();
    static const char kEscapes[] = {'\\', '%', '$', '\0'};
    st.esc = escChoice < 4 ? kEscapes[escChoice] : char(escChoice);
    const uint8_t tableChoice = in.Byte() % 3;
    if (tableChoice == 0)
        st.rows = RowsOf(EscapeAliasTable);
    else if (tableChoice == 1)
        st.rows = RowsOf(RegexAliasTable);
    else {
        const int n = in.Byte() % 4;
        for (int i = 0; i < n; ++i) {
            std::string replacement = in.Counted(8);
            std::string key = in.Counted(4);
            if (replacement.empty() && key.empty()) key = "k"; // that pair would end the table
            st.rows.emplace_back(replacement, key);
        }
    }
    st.open = in.Counted(4);
    st.close = in.Counted(4);
    st.text = in.Rest();

    const std::vector<std::string> narrow = Run<stringEx>(st);
    if (Run<wstringEx>(st) != narrow) Fail("the wide flavour differs from the 8-bit one");
    if (Run<byteEx>(st) != narrow) Fail("the byte flavour differs from the 8-bit one");

    if (tableChoice < 2) {
        RoundTrip<stringEx>(st.text, st.rows, st.removeUnknown);
        RoundTrip<wstringEx>(st.text, st.rows, st.removeUnknown);
        RoundTrip<byteEx>(st.text, st.rows, st.removeUnknown);
    }
    return 0;
}
