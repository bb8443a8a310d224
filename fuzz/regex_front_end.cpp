// The regular-expression front end against itself. One input gives the flags, a pattern (which may
// use the alias shortcuts and directors), a text and a replacement template. The cached search
// (RegexFind) and the search with a compiled handle (RegexExec) must find the same n-th matches,
// RegexTest must agree with them, the replace-all forms over a handle and over the pattern text must
// give the same texts and counts, and an output the replace-all filled from empty must hold no more
// room than its text needs; where the pattern holds no line or text start, replace-all replaces the
// matches that the successive searches list. The wide twins run over the widened input and must
// give the 8-bit answers where the input is ASCII.
//
// Input: byte 0 holds the flags (ignore case, newline, extended, convert, not-BOL, not-EOL, context),
// byte 1 the start offset; the rest is pattern, text and template separated by NUL bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "regex/are.h"
#include "regex/regex_handle.h"
#include "string/escape.h"
#include "string/split.h"
#include "string/stringEx.h"

using namespace Zorv;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& pattern, const std::string& text) {
    std::fprintf(stderr, "regex_front_end: %s\n  pattern: %s\n  text: %s\n", what, pattern.c_str(),
                 text.c_str());
    std::abort();
}

std::string Part(const uint8_t*& p, const uint8_t* end, size_t limit) {
    const uint8_t* q = p;
    while (q < end && *q != 0)
        ++q;
    std::string s(reinterpret_cast<const char*>(p), q - p > static_cast<long>(limit) ? limit : size_t(q - p));
    p = q < end ? q + 1 : q;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const bool ignoreCase = flags & 1, newline = flags & 2, extended = flags & 4, convert = flags & 8;
    const bool notBol = flags & 16, notEol = flags & 32, context = flags & 64;
    const uint64_t start = data[1] % 16;
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    // Short parts keep every input fast; the engine's own limits bound the rest.
    const std::string pattern = Part(p, end, 48), text = Part(p, end, 256), tmpl = Part(p, end, 32);
    const stringEx pat(pattern.data(), pattern.size()), txt(text.data(), text.size()),
        tpl(tmpl.data(), tmpl.size());

    const RegexHandle h = stringEx::RegexCompile(pat, ignoreCase, newline, extended, convert);
    std::vector<TextRange> cached, byHandle;
    std::vector<std::vector<TextRange>> narrowFound;
    for (uint64_t nth = 0; nth < 3; ++nth) {
        const bool a = txt.RegexFind(cached, pat, nth, start, ignoreCase, newline, extended, notBol, notEol,
                                     convert, context);
        const bool b = txt.RegexExec(byHandle, h, nth, start, notBol, notEol, context);
        if (a != b || cached != byHandle) Fail("RegexFind and RegexExec differ", pattern, text);
        narrowFound.push_back(cached);
        if (!a) break;
        for (const TextRange& r : cached)
            if (r.offset != ~uint64_t(0) && r.offset + r.length > txt.Length())
                Fail("a range beyond the text", pattern, text);
        if (cached.size() > 10) Fail("more than ten ranges", pattern, text);
    }
    int64_t s = -1, e = -1;
    const bool tested = txt.RegexTest(h, s, e, notBol, notEol);
    if (tested != txt.RegexTest(h, notBol, notEol)) Fail("the two RegexTest forms differ", pattern, text);
    if (tested && (s < 0 || e < s || uint64_t(e) > txt.Length())) Fail("RegexTest's range", pattern, text);
    if (!h && tested) Fail("a null handle matched", pattern, text);

    stringEx inPlace = txt, inPlace2 = txt, into, into2;
    const int64_t n1 = inPlace.RegexReplaceAll(h, tpl, notBol, notEol, convert);
    const int64_t n2 =
        inPlace2.RegexReplaceAll(pat, tpl, ignoreCase, newline, extended, notBol, notEol, convert);
    if (n1 != n2 || !(inPlace == inPlace2)) Fail("in-place replace-all forms differ", pattern, text);
    const int64_t n3 = txt.RegexReplaceAll(into, h, tpl, notBol, notEol, convert);
    const int64_t n4 =
        txt.RegexReplaceAll(into2, pat, tpl, ignoreCase, newline, extended, notBol, notEol, convert);
    if (n3 != n4 || !(into == into2)) Fail("into-output replace-all forms differ", pattern, text);
    if (into.Capacity() > into.Length() + 1) Fail("replace-all reserved more than it needs", pattern, text);
    if (!h && (n1 != 0 || n3 != 0 || !(inPlace == txt) || !into.IsEmpty()))
        Fail("a null handle replaced", pattern, text);
    if (n3 == 0 && h && !(into == txt)) Fail("no replacement but the output differs", pattern, text);
    // Without a line or text start in the pattern, replace-all replaces exactly the matches that the
    // successive searches list, each going on behind the one before: a word constraint behind a
    // replacement reads the original text, whatever the template put there. Searches that spend a
    // work budget (back references, lookahead constraints) may stop early and are left out.
    if (h && pattern.find('^') == std::string::npos && pattern.find("\\A") == std::string::npos &&
        !(h.Get()->regex.info & (ARE_INFO_BACKREF | ARE_INFO_LOOKAHEAD))) {
        stringEx expanded = tpl, want;
        if (convert) expanded.Unescape('\\', EscapeAliasTable, false, true);
        int64_t count = 0;
        uint64_t from = 0, copied = 0;
        std::vector<TextRange> m;
        while (from < txt.Length() && txt.RegexExec(m, h, 0, from, notBol, notEol, true)) {
            want.Append(txt.CStr() + copied, m[0].offset - copied);
            want.Append(txt.RegexExpandTemplate(m, expanded));
            copied = m[0].offset + m[0].length;
            from = copied + (m[0].length == 0 ? 1 : 0);
            ++count;
        }
        want.Append(txt.CStr() + copied, txt.Length() - copied);
        if (n1 != count || n3 != count || !(inPlace == want) || !(into == want))
            Fail("replace-all replaced other matches than the searches list", pattern, text);
    }

    stringEx nth = txt;
    const bool replaced =
        nth.RegexReplace(pat, tpl, 1, start, ignoreCase, newline, extended, notBol, notEol, convert, context);
    if (!replaced && !(nth == txt)) Fail("a failed n-th replacement changed the text", pattern, text);

    // The wide twins over the widened strings must agree with each other and, where every byte is
    // ASCII (the two widths then see the same characters and classes), with the 8-bit answers.
    bool ascii = true;
    for (const std::string* part : {&pattern, &text, &tmpl})
        for (char ch : *part)
            if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    const wstringEx wpat = pat.Widen(), wtxt = txt.Widen(), wtpl = tpl.Widen();
    const RegexHandle wh = wstringEx::RegexCompile(wpat, ignoreCase, newline, extended, convert);
    if (ascii && (!wh != !h)) Fail("the widths compile differently", pattern, text);
    for (uint64_t nth = 0; nth < 3; ++nth) {
        const bool a = wtxt.RegexFind(cached, wpat, nth, start, ignoreCase, newline, extended, notBol, notEol,
                                      convert, context);
        const bool b = wtxt.RegexExec(byHandle, wh, nth, start, notBol, notEol, context);
        if (a != b || cached != byHandle) Fail("wide RegexFind and RegexExec differ", pattern, text);
        if (ascii && (nth >= narrowFound.size() || cached != narrowFound[nth]))
            Fail("the widths find different matches", pattern, text);
        if (!a) break;
    }
    wstringEx wInPlace = wtxt, wInto;
    const int64_t w1 =
        wInPlace.RegexReplaceAll(wpat, wtpl, ignoreCase, newline, extended, notBol, notEol, convert);
    const int64_t w2 = wtxt.RegexReplaceAll(wInto, wh, wtpl, notBol, notEol, convert);
    if (wInto.Capacity() > wInto.Length() + 1)
        Fail("wide replace-all reserved more than it needs", pattern, text);
    if (ascii && (w1 != n1 || w2 != n3 || !(wInPlace == inPlace.Widen()) || !(wInto == into.Widen())))
        Fail("the widths replace differently", pattern, text);
    return 0;
}
