// Bracket items and character sets: collating-element names, equivalence classes, named classes,
// ranges and case forms turned into arcs through the colour map; the word-character state of the
// word constraints; the case-insensitive comparison of back references.
#pragma once

#include <atomic>
#include <clocale>
#include <cstring>

#include "regex/are_lexer.h"
#include "regex/are_uniclass.h"

namespace Zorv::detail::regex {

struct AreCharName {
    const char* name;
    int32_t c;
};

// Collating-element names, searched in this order.
inline constexpr AreCharName kAreCharNames[] = {
    {"NUL", 0},
    {"SOH", 1},
    {"STX", 2},
    {"ETX", 3},
    {"EOT", 4},
    {"ENQ", 5},
    {"ACK", 6},
    {"BEL", 7},
    {"alert", 7},
    {"BS", 8},
    {"backspace", 8},
    {"HT", 9},
    {"tab", 9},
    {"LF", 10},
    {"newline", 10},
    {"VT", 11},
    {"vertical-tab", 11},
    {"FF", 12},
    {"form-feed", 12},
    {"CR", 13},
    {"carriage-return", 13},
    {"SO", 14},
    {"SI", 15},
    {"DLE", 16},
    {"DC1", 17},
    {"DC2", 18},
    {"DC3", 19},
    {"DC4", 20},
    {"NAK", 21},
    {"SYN", 22},
    {"ETB", 23},
    {"CAN", 24},
    {"EM", 25},
    {"SUB", 26},
    {"ESC", 27},
    {"IS4", 28},
    {"FS", 28},
    {"IS3", 29},
    {"GS", 29},
    {"IS2", 30},
    {"RS", 30},
    {"IS1", 31},
    {"US", 31},
    {"space", 32},
    {"exclamation-mark", 33},
    {"quotation-mark", 34},
    {"number-sign", 35},
    {"dollar-sign", 36},
    {"percent-sign", 37},
    {"ampersand", 38},
    {"apostrophe", 39},
    {"left-parenthesis", 40},
    {"right-parenthesis", 41},
    {"asterisk", 42},
    {"plus-sign", 43},
    {"comma", 44},
    {"hyphen", 45},
    {"hyphen-minus", 45},
    {"period", 46},
    {"full-stop", 46},
    {"slash", 47},
    {"solidus", 47},
    {"zero", 48},
    {"one", 49},
    {"two", 50},
    {"three", 51},
    {"four", 52},
    {"five", 53},
    {"six", 54},
    {"seven", 55},
    {"eight", 56},
    {"nine", 57},
    {"colon", 58},
    {"semicolon", 59},
    {"less-than-sign", 60},
    {"equals-sign", 61},
    {"greater-than-sign", 62},
    {"question-mark", 63},
    {"commercial-at", 64},
    {"left-square-bracket", 91},
    {"backslash", 92},
    {"reverse-solidus", 92},
    {"right-square-bracket", 93},
    {"circumflex", 94},
    {"circumflex-accent", 94},
    {"underscore", 95},
    {"low-line", 95},
    {"grave-accent", 96},
    {"left-brace", 123},
    {"left-curly-bracket", 123},
    {"vertical-line", 124},
    {"right-brace", 125},
    {"right-curly-bracket", 125},
    {"tilde", 126},
    {"DEL", 127},
};

// Classes of the 8-bit instance: members in the "C" locale as inclusive ranges, and the C library
// classification used in any other locale.
struct AreClassEntry {
    const char* name;
    const char* ranges; // pairs of characters
    int (*fn)(int);
};

inline constexpr AreClassEntry kAreClassTable[] = {
    {"alnum", "AZaz09", isalnum},   {"alpha", "AZaz", isalpha},
    {"blank", "  \t\t", nullptr},   {"cntrl", "\x01\x1f\x7f\x7f", iscntrl},
    {"digit", "09", isdigit},       {"graph", "!~", isgraph},
    {"lower", "az", islower},       {"print", " ~", isprint},
    {"punct", "!/:@[`{~", ispunct}, {"space", "\t\r  ", isspace},
    {"upper", "AZ", isupper},       {"xdigit", "09AFaf", isxdigit},
};

// Whether a set of characters that is a whole colour takes that colour as it is (below); tests turn
// it off to compare with splitting every colour.
inline std::atomic<bool> gAreWholeColors{true};

// The colour whose characters are exactly the vector's (a few single characters), when no open
// sub-colour splits it; ARE_COLORLESS otherwise. Splitting such a set off its colour would move the
// whole colour to a new one, and the commit would then relabel every earlier arc of the colour: a
// case-insensitive literal finds its case forms alone in their colour from its second occurrence
// on, and relabelling there made the work grow with the square of the pattern's length.
template <class T> AreColor AreWholeColorOf(AreParser<T>* v, const AreCharVector* cv) {
    constexpr int32_t kFew = 4;
    if (!gAreWholeColors.load(std::memory_order_relaxed)) return ARE_COLORLESS;
    if (cv->nranges != 0 || cv->nchrs == 0 || cv->nchrs > kFew) return ARE_COLORLESS;
    const AreColor co = v->cm->ColorOf(T::ColorIndex(cv->chrs[0]));
    if (v->cm->cd[co].sub != ARE_COLORLESS) return ARE_COLORLESS;
    int64_t distinct = 0;
    for (int32_t i = 0; i < cv->nchrs; i++) {
        const uint32_t c = T::ColorIndex(cv->chrs[i]);
        if (v->cm->ColorOf(c) != co) return ARE_COLORLESS;
        bool again = false;
        for (int32_t j = 0; j < i; j++)
            again = again || T::ColorIndex(cv->chrs[j]) == c;
        if (!again) distinct++;
    }
    return v->cm->cd[co].nchrs == distinct ? co : ARE_COLORLESS;
}

template <class T>
void AreCharVectorToArcs(AreParser<T>* v, const AreCharVector* cv, AreState* from, AreState* to) {
    if (v->Failed()) return;
    // Taking the colour as it is gives the automaton that splitting it would, but for the colour's
    // number.
    if (const AreColor whole = AreWholeColorOf(v, cv); whole != ARE_COLORLESS) {
        AreArcAdd(v->nfa, ARE_ARC_PLAIN, whole, from, to);
        return;
    }
    for (int32_t i = 0; i < cv->nchrs && !v->Failed(); i++) {
        AreColor co = AreSplitColor(v->cm, T::ColorIndex(cv->chrs[i]));
        if (co == ARE_COLORLESS) return;
        AreArcAdd(v->nfa, ARE_ARC_PLAIN, co, from, to);
    }
    for (int32_t i = 0; i < cv->nranges && !v->Failed(); i++)
        AreColorRange(v->nfa, v->cm, cv->ranges[2 * i], cv->ranges[2 * i + 1], from, to);
}

// The case forms of c: lower, then upper when it differs; a title-case form that differs from the
// upper case comes first.
template <class T> AreCharVector* AreCaseVariants(AreParser<T>* v, int32_t c) {
    AreCharVector* cv = v->Vector(3, 0);
    if (!cv) return nullptr;
    int32_t lower = T::ToLower(c);
    int32_t upper = T::ToUpper(c);
    int32_t title = T::ToTitle(c);
    if (title != upper) cv->AddChr(title);
    cv->AddChr(lower);
    if (upper != lower) cv->AddChr(upper);
    return cv;
}

// The range a..b; under ignore case also every case form of its members. The range is kept whole
// and only the forms that differ are listed, which matches the same characters as listing every
// member with its forms and keeps a wide range small.
template <class T> AreCharVector* AreCharRangeSet(AreParser<T>* v, int32_t a, int32_t b, bool icase) {
    if (a != b && a > b) {
        v->Fail(ARE_ERR_RANGE);
        return nullptr;
    }
    int32_t lo = a > T::kCasedFirst ? a : T::kCasedFirst;
    int32_t hi = b < T::kCasedLast ? b : T::kCasedLast;
    int64_t n = (icase && lo <= hi) ? static_cast<int64_t>(hi) - lo + 1 : 0;
    AreCharVector* cv = v->Vector(static_cast<int32_t>(n * 3), 1);
    if (!cv) return nullptr;
    cv->AddRange(a, b);
    for (int64_t i = lo; i <= hi && n > 0; i++) {
        auto c = static_cast<int32_t>(i);
        int32_t lower = T::ToLower(c);
        int32_t upper = T::ToUpper(c);
        int32_t title = T::ToTitle(c);
        if (lower != c) cv->AddChr(lower);
        if (upper != c) cv->AddChr(upper);
        if (title != c && title != upper) cv->AddChr(title);
    }
    return cv;
}

template <class T>
AreCharVector* AreClassSet(AreParser<T>* v, const typename T::Char* name, size_t len, bool icase) {
    char ascii[8];
    if (len >= sizeof(ascii)) {
        v->Fail(ARE_ERR_CLASS);
        return nullptr;
    }
    for (size_t i = 0; i < len; i++) {
        int32_t c = T::Value(name[i]);
        if (c <= 0 || c >= 128) {
            v->Fail(ARE_ERR_CLASS);
            return nullptr;
        }
        ascii[i] = static_cast<char>(c);
    }
    ascii[len] = '\0';
    if (icase && (std::strcmp(ascii, "lower") == 0 || std::strcmp(ascii, "upper") == 0))
        std::strcpy(ascii, "alpha");
    if constexpr (T::kUnicodeClasses) {
        AreRangeList list = AreWideClass(ascii);
        if (list.count < 0) {
            v->Fail(ARE_ERR_NO_MEMORY);
            return nullptr;
        }
        if (!list.pairs) {
            v->Fail(ARE_ERR_CLASS);
            return nullptr;
        }
        AreCharVector* cv = v->Vector(0, list.count);
        if (!cv) return nullptr;
        for (int32_t i = 0; i < list.count; i++)
            cv->AddRange(list.pairs[2 * i], list.pairs[2 * i + 1]);
        return cv;
    }
    const AreClassEntry* entry = nullptr;
    for (const auto& e : kAreClassTable)
        if (std::strcmp(e.name, ascii) == 0) entry = &e;
    if (!entry) {
        v->Fail(ARE_ERR_CLASS);
        return nullptr;
    }
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (entry->fn && locale && std::strcmp(locale, "C") != 0) {
        AreCharVector* cv = v->Vector(256, 0);
        if (!cv) return nullptr;
        for (int b = 0; b < 256; b++)
            if (entry->fn(b)) cv->AddChr(T::Wrap(static_cast<uint64_t>(b)));
        return cv;
    }
    AreCharVector* cv = v->Vector(0, 4);
    if (!cv) return nullptr;
    for (const char* r = entry->ranges; *r; r += 2)
        cv->AddRange(r[0], r[1]);
    return cv;
}

// Reads the name of a collating element, equivalence class or class whose opening token is
// current: the text up to its closing item end, which is consumed together with one more token.
template <class T> size_t AreReadItemName(AreParser<T>* v, const typename T::Char** name) {
    const typename T::Char* start = v->now;
    const typename T::Char* end = start;
    while (AreScanToken(v) && v->kind == ARE_TK_CHAR)
        end = v->now;
    AreScanToken(v);
    *name = start;
    return static_cast<size_t>(end - start);
}

// Resolves a collating-element name to its character; -1 (after recording ARE_ERR_COLLATE) when
// the name is empty or unknown.
template <class T>
bool AreResolveName(AreParser<T>* v, const typename T::Char* name, size_t len, int32_t* c) {
    if (v->Failed()) return false;
    if (len == 0) {
        v->Fail(ARE_ERR_COLLATE);
        return false;
    }
    if (len == 1) {
        *c = T::Value(name[0]);
        return true;
    }
    v->Info(ARE_INFO_LOCALE);
    for (const auto& cn : kAreCharNames) {
        if (std::strlen(cn.name) != len) continue;
        size_t i = 0;
        while (i < len && T::Value(name[i]) == static_cast<unsigned char>(cn.name[i]))
            i++;
        if (i == len) {
            *c = cn.c;
            return true;
        }
    }
    v->Fail(ARE_ERR_COLLATE);
    return false;
}

// One item of a bracket expression; its arcs go from `from` to `to`.
template <class T> void AreBracketItem(AreParser<T>* v, AreState* from, AreState* to) {
    bool icase = (v->flags & ARE_IGNORE_CASE) != 0;
    int32_t first = 0;
    const typename T::Char* name;
    switch (v->kind) {
    case ARE_TK_RANGE:
        v->Fail(ARE_ERR_RANGE);
        return;
    case ARE_TK_CHAR:
        first = v->value;
        AreScanToken(v);
        if (v->kind != ARE_TK_RANGE) {
            if (icase) {
                AreCharVector* cv = AreCaseVariants(v, first);
                if (cv) AreCharVectorToArcs(v, cv, from, to);
            } else {
                AreColor co = AreSplitColor(v->cm, T::ColorIndex(first));
                if (co != ARE_COLORLESS) AreArcAdd(v->nfa, ARE_ARC_PLAIN, co, from, to);
            }
            return;
        }
        break;
    case ARE_TK_COLLATING: {
        size_t len = AreReadItemName(v, &name);
        if (!AreResolveName(v, name, len, &first)) return;
        break;
    }
    case ARE_TK_EQUIVALENCE: {
        size_t len = AreReadItemName(v, &name);
        int32_t c;
        if (!AreResolveName(v, name, len, &c)) return;
        AreCharVector* cv;
        if ((v->flags & ARE_TEST_EQUIVALENCE) && c == 'x') {
            cv = v->Vector(4, 0);
            if (!cv) return;
            cv->AddChr('x');
            cv->AddChr('y');
            if (icase) {
                cv->AddChr('X');
                cv->AddChr('Y');
            }
        } else if (icase) {
            cv = AreCaseVariants(v, c);
        } else {
            cv = v->Vector(1, 0);
            if (cv) cv->AddChr(c);
        }
        if (cv) AreCharVectorToArcs(v, cv, from, to);
        return;
    }
    case ARE_TK_CLASS: {
        size_t len = AreReadItemName(v, &name);
        if (v->Failed()) return;
        if (len == 0) {
            v->Fail(ARE_ERR_CLASS);
            return;
        }
        AreCharVector* cv = AreClassSet(v, name, len, icase);
        if (cv) AreCharVectorToArcs(v, cv, from, to);
        return;
    }
    default:
        v->Fail(ARE_ERR_INTERNAL);
        return;
    }
    // A range, or a collating element standing alone.
    int32_t last = first;
    if (v->kind == ARE_TK_RANGE) {
        AreScanToken(v);
        if (v->kind == ARE_TK_CHAR || v->kind == ARE_TK_RANGE) {
            last = v->value;
            AreScanToken(v);
        } else if (v->kind == ARE_TK_COLLATING) {
            size_t len = AreReadItemName(v, &name);
            if (!AreResolveName(v, name, len, &last)) return;
        } else {
            v->Fail(ARE_ERR_RANGE);
            return;
        }
        if (last != first) v->Info(ARE_INFO_UNPORTABLE);
    }
    if (v->Failed()) return;
    AreCharVector* cv = AreCharRangeSet(v, first, last, icase);
    if (cv) AreCharVectorToArcs(v, cv, from, to);
}

// Makes sure the word-character state exists, then reads the next token.
template <class T> void AreWordCharState(AreParser<T>* v) {
    if (v->wordState) {
        AreScanToken(v);
        return;
    }
    AreState* left = AreStateCreate(v->nfa);
    AreState* right = left ? AreStateCreate(v->nfa) : nullptr;
    if (!right) return;
    AreNestScan(v, AreTexts<T>::kWord);
    AreScanToken(v);
    AreScanToken(v);
    while (v->kind != ']' && v->kind != ARE_TK_END)
        AreBracketItem(v, left, right);
    AreCommitSubcolors(v->nfa, v->cm);
    AreScanToken(v);
    if (!v->Failed()) v->wordState = left;
}

template <class T> int AreCompareExact(const typename T::Char* a, const typename T::Char* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(typename T::Char));
}

template <class T>
int AreCaseInsensitiveCompare(const typename T::Char* a, const typename T::Char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int32_t x = T::Value(a[i]);
        int32_t y = T::Value(b[i]);
        if (x != y && T::ToLower(x) != T::ToLower(y)) return 1;
    }
    return 0;
}

} // namespace Zorv::detail::regex
