// Pattern lexer: turns pattern characters into tokens for the parser in basic, extended, advanced
// and literal syntax, inside repetition counts and inside bracket expressions, and records in the
// regex's info which non-portable or non-POSIX features the pattern uses. Class-shorthand escapes
// are read by scanning a fixed text in place of the pattern (a nested scan).
#pragma once

#include <algorithm>
#include <initializer_list>

#include "regex/are_state.h"

namespace Zorv::detail::regex {

// A fixed ASCII text in the character type of an instance.
template <class Char, size_t N> struct AreBuiltinText {
    // N counts the literal's closing NUL, which is not kept: "[[:digit:]]" has N = 12 and 11
    // characters here. A scan over the text therefore ends at its last visible character.
    Char text[N - 1];
    // Each character is widened or converted on its own, so one plain literal serves every
    // character type, and all of it happens at compile time.
    constexpr AreBuiltinText(const char (&s)[N]) : text{} {
        for (size_t i = 0; i + 1 < N; i++)
            text[i] = static_cast<Char>(s[i]);
    }
    static constexpr size_t size() { return N - 1; }
};

// What each class shorthand stands for, written as pattern text. The first six are whole bracket
// expressions, for a shorthand outside brackets. The kBr ones lack the outer brackets because they
// are read inside an expression that is already open. The sizes include the NUL and must equal the
// literal's exactly, or the constructor does not accept it.
template <class T> struct AreTexts {
    using Char = typename T::Char;
    static constexpr AreBuiltinText<Char, 12> kDigit{"[[:digit:]]"};
    static constexpr AreBuiltinText<Char, 13> kNotDigit{"[^[:digit:]]"};
    static constexpr AreBuiltinText<Char, 12> kSpace{"[[:space:]]"};
    static constexpr AreBuiltinText<Char, 13> kNotSpace{"[^[:space:]]"};
    static constexpr AreBuiltinText<Char, 13> kWord{"[[:alnum:]_]"};
    static constexpr AreBuiltinText<Char, 14> kNotWord{"[^[:alnum:]_]"};
    static constexpr AreBuiltinText<Char, 10> kBrDigit{"[:digit:]"};
    static constexpr AreBuiltinText<Char, 10> kBrSpace{"[:space:]"};
    static constexpr AreBuiltinText<Char, 11> kBrWord{"[:alnum:]_"};
};

// The range test has to come first: std::isspace is undefined for values that fit neither unsigned
// char nor EOF, and a pattern character may be well above that.
inline bool AreIsAsciiSpace(int32_t c) {
    return c >= 0 && c < 128 && std::isspace(c);
}
inline bool AreIsAsciiDigit(int32_t c) {
    return c >= '0' && c <= '9';
}
inline bool AreIsAsciiAlnum(int32_t c) {
    return c >= 0 && c < 128 && std::isalnum(c);
}

// Leaves v->now just after the shorthand in the saved pair and points the scan at the text. There
// is one saved pair, so a nested scan must not start another; the texts hold no backslash, so none
// does. A non-null savedNow marks the scan as nested, and AreScanToken goes back to the pattern
// once the text is used up. The text is pointed to, not copied, so it has to outlive the scan, as
// the static ones do.
template <class T, size_t N>
void AreNestScan(AreParser<T>* v, const AreBuiltinText<typename T::Char, N>& text) {
    v->savedNow = v->now;
    v->savedStop = v->stop;
    v->now = text.text;
    v->stop = text.text + text.size();
}

// During a nested scan, stop is the end of the built-in text, so this tells nothing about the
// pattern that follows it.
template <class T> bool AreMore(const AreParser<T>* v) {
    return v->now < v->stop;
}

// Looks at the next character without taking it, and is false at the end, so callers need no
// separate end test.
template <class T> bool AreNextIs(const AreParser<T>* v, int32_t c) {
    return v->now < v->stop && T::Value(*v->now) == c;
}

// Skips white space and comments of the expanded syntax.
template <class T> void AreSkipWhite(AreParser<T>* v) {
    bool skipped = false;
    while (v->now < v->stop) {
        int32_t c = T::Value(*v->now);
        if (AreIsAsciiSpace(c)) {
            v->now++;
            skipped = true;
        } else if (c == '#') {
            // The newline that ends a comment is left in place, and the next turn of the outer
            // loop takes it as white space. A comment on the last line simply runs to the end.
            while (v->now < v->stop && T::Value(*v->now) != '\n')
                v->now++;
            skipped = true;
        } else {
            break;
        }
    }
    if (skipped) v->Info(ARE_INFO_NONPOSIX);
}

// The 99 for a character that is no digit is above every base in use, so the caller's single test
// d >= base stops at it as well as at a digit too large for the base, such as 8 in octal.
inline int AreDigitValue(int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Reads minDigits..maxDigits digits of the base; the value is kept in a character of the instance.
template <class T> int32_t AreScanDigits(AreParser<T>* v, int base, int minDigits, int maxDigits) {
    uint64_t n = 0;
    int len = 0;
    while (len < maxDigits && v->now < v->stop) {
        int d = AreDigitValue(T::Value(*v->now));
        if (d >= base) break;
        v->now++;
        len++;
        // Masking at each step keeps n small however many digits follow (\x allows 255), so the
        // 64-bit sum cannot overflow and the low bits win. With a mask of 0xFF, the hexadecimal
        // digits 141 go 0x1, 0x14, 0x41.
        n = (n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d)) & T::kValueMask;
    }
    if (len < minDigits) v->Fail(ARE_ERR_ESCAPE);
    return T::Wrap(n);
}

// A token read after an error is recorded stays the end token: an escape that failed half-way
// (such as "\x" without digits inside brackets) must not hand the parser a character to loop on.
template <class T> void AreSetToken(AreParser<T>* v, int32_t kind, int32_t value) {
    if (v->Failed()) {
        v->kind = ARE_TK_END;
        return;
    }
    v->kind = kind;
    v->value = value;
}

// \1 to \9: a back reference when the digit run is one digit long or names an opened group,
// otherwise an octal escape. The run is compared as a whole number, never wrapped to a character.
template <class T> void AreScanBackrefOrOctal(AreParser<T>* v) {
    // The caller has already taken the first digit; stepping back makes it part of the run, and
    // gives the octal reading below the same place to start from.
    const typename T::Char* first = v->now - 1;
    v->now = first;
    uint64_t n = 0;
    int len = 0;
    while (len < 255 && v->now < v->stop && AreIsAsciiDigit(T::Value(*v->now))) {
        // From 2^40 on, further digits are taken but no longer added, so a long run can neither
        // overflow n nor wrap round to a small number that looks like a group.
        if (n < (uint64_t{1} << 40)) n = n * 10 + static_cast<uint64_t>(T::Value(*v->now) - '0');
        v->now++;
        len++;
    }
    // With 3 groups opened so far, \12 is not a back reference (two digits, 12 > 3) and is read
    // again as octal 12, character 10; with 12 groups it refers to group 12. A single digit is a
    // back reference even when no such group is open yet.
    if (len == 1 || n <= static_cast<uint64_t>(v->groupCount)) {
        AreSetToken(v, ARE_TK_BACKREF, static_cast<int32_t>(n));
        v->Info(ARE_INFO_BACKREF);
        return;
    }
    // The whole run was consumed while counting, so the scan starts over at its first digit. At
    // most three octal digits are taken and the rest stay in the pattern: \1234 gives character 83
    // and then an ordinary 4. A run starting with 8 or 9 has no octal digit and fails.
    v->now = first;
    v->Info(ARE_INFO_UNPORTABLE);
    AreSetToken(v, ARE_TK_CHAR, AreScanDigits(v, 8, 1, 3));
}

// Reads the character after a backslash in advanced syntax (the caller made sure one follows).
template <class T> void AreScanEscape(AreParser<T>* v) {
    int32_t e = T::Value(*v->now++);
    // Anything but an ASCII letter or digit stands for itself after a backslash, characters above
    // 127 included, and is not recorded as non-POSIX.
    if (!AreIsAsciiAlnum(e)) {
        AreSetToken(v, ARE_TK_CHAR, e);
        return;
    }
    v->Info(ARE_INFO_NONPOSIX);
    switch (e) {
    case 'a':
        AreSetToken(v, ARE_TK_CHAR, 7);
        v->Info(ARE_INFO_LOCALE);
        break;
    // In this syntax \b is the backspace character; the word boundary is \y.
    case 'b':
        AreSetToken(v, ARE_TK_CHAR, 8);
        break;
    case 'B':
        AreSetToken(v, ARE_TK_CHAR, '\\');
        break;
    case 'c':
        v->Info(ARE_INFO_UNPORTABLE);
        if (!AreMore(v)) {
            v->Fail(ARE_ERR_ESCAPE);
            return;
        }
        // Keeps the low five bits, so case makes no difference: \cA (0x41) and \ca (0x61) both
        // give character 1.
        AreSetToken(v, ARE_TK_CHAR, T::Value(*v->now++) & 037);
        break;
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
        // This token is only a marker for AreScanToken, which replaces it by a nested scan or
        // rejects it; the letter in value selects the text.
        AreSetToken(v, ARE_TK_CLASS, e);
        v->Info(ARE_INFO_LOCALE);
        break;
    case 'e':
        AreSetToken(v, ARE_TK_CHAR, 27);
        v->Info(ARE_INFO_UNPORTABLE | ARE_INFO_LOCALE);
        break;
    case 'f':
        AreSetToken(v, ARE_TK_CHAR, 12);
        break;
    case 'n':
        AreSetToken(v, ARE_TK_CHAR, 10);
        break;
    case 'r':
        AreSetToken(v, ARE_TK_CHAR, 13);
        break;
    case 't':
        AreSetToken(v, ARE_TK_CHAR, 9);
        break;
    case 'v':
        AreSetToken(v, ARE_TK_CHAR, 11);
        break;
    case 'm':
        // Passing v->value back leaves the value as it was, since these constraint tokens are told
        // apart by kind alone. Going through AreSetToken still keeps the end token after an error.
        // \m and \M give the same kinds as [[:<:]] and [[:>:]].
        AreSetToken(v, '<', v->value);
        break;
    case 'M':
        AreSetToken(v, '>', v->value);
        break;
    case 'u':
        AreSetToken(v, ARE_TK_CHAR, AreScanDigits(v, 16, 4, 4));
        break;
    case 'U':
        AreSetToken(v, ARE_TK_CHAR, AreScanDigits(v, 16, 8, 8));
        break;
    case 'x':
        v->Info(ARE_INFO_UNPORTABLE);
        // Takes every hexadecimal digit that follows, up to 255 of them, so a letter meant as text
        // can be swallowed: \x41b is one character made from 41b, not "A" and "b".
        AreSetToken(v, ARE_TK_CHAR, AreScanDigits(v, 16, 1, 255));
        break;
    case 'y':
        AreSetToken(v, ARE_TK_WORD_BOUNDARY, v->value);
        v->Info(ARE_INFO_LOCALE);
        break;
    case 'Y':
        AreSetToken(v, ARE_TK_NOT_WORD_BOUNDARY, v->value);
        v->Info(ARE_INFO_LOCALE);
        break;
    case 'A':
        AreSetToken(v, ARE_TK_TEXT_START, v->value);
        break;
    case 'Z':
        AreSetToken(v, ARE_TK_TEXT_END, v->value);
        break;
    case '0':
        // The 0 is put back so that it counts as one of the up to three octal digits: \0 alone is
        // character 0, \012 is character 10.
        v->now--;
        v->Info(ARE_INFO_UNPORTABLE);
        AreSetToken(v, ARE_TK_CHAR, AreScanDigits(v, 8, 1, 3));
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        AreScanBackrefOrOctal(v);
        break;
    default:
        v->Fail(ARE_ERR_ESCAPE);
        break;
    }
}

// "[" outside brackets: a word-boundary item, or the start of a bracket expression.
template <class T> void AreBracketStart(AreParser<T>* v) {
    static constexpr AreBuiltinText<typename T::Char, 8> kStart{"[[:<:]]"};
    static constexpr AreBuiltinText<typename T::Char, 8> kEnd{"[[:>:]]"};
    // The opening "[" is already consumed, and the word-boundary texts are compared from it on.
    const typename T::Char* from = v->now - 1;
    // std::equal is given no end for the pattern, so the seven characters it may read must be
    // known to exist.
    if (v->stop - from >= 7) {
        for (const auto* t : {&kStart, &kEnd}) {
            if (std::equal(t->text, t->text + 7, from)) {
                // The item is taken whole and lexCon is left alone, so the scan goes on outside
                // brackets.
                v->now = from + 7;
                v->kind = (t == &kStart) ? '<' : '>';
                v->Info(ARE_INFO_NONPOSIX);
                return;
            }
        }
    }
    // From the next token on, the bracket rules apply until the closing "]" sets lexCon back.
    v->lexCon = ARE_LEX_BRACKET;
    if (AreNextIs(v, '^')) {
        v->now++;
        // Value 0 marks a complemented set and 1 a plain one. A "^" is special only here, straight
        // after the "["; later in the brackets it arrives as an ordinary character.
        AreSetToken(v, '[', 0);
    } else {
        AreSetToken(v, '[', 1);
    }
}

// Reads the next token into kind and value; false once an error is recorded.
template <class T> bool AreScanToken(AreParser<T>* v) {
    using Texts = AreTexts<T>;
    if (v->error) return false;
    // Several characters depend on the token before them ("*" and "^" in basic syntax, "]" and "-"
    // in brackets), so the last kind is kept. It is set once per call: a comment or shorthand
    // passed over in the loop below does not change it.
    v->prevKind = v->kind;
    // The start constraint is handed out as the first token, before a character of the pattern is
    // read. It depends on kind being ARE_TK_NONE at the first call, and by the second call kind
    // has changed.
    if (v->prevKind == ARE_TK_NONE && (v->flags & ARE_TEXT_START_ONLY)) {
        AreSetToken(v, ARE_TK_TEXT_START, 0);
        return true;
    }
    // Goes round again when what was read gives no token of its own: a (?#...) comment, or a class
    // shorthand whose replacement text is to be read next.
    for (;;) {
        // This has to come before the end test below, or the end of a built-in text would be taken
        // for the end of the pattern. Clearing savedNow makes the next end the real one.
        if (v->savedNow && v->now == v->stop) {
            v->now = v->savedNow;
            v->stop = v->savedStop;
            v->savedNow = v->savedStop = nullptr;
        }
        int32_t con = v->lexCon;
        // White space is dropped between tokens and inside repetition counts, but not in brackets
        // or literal patterns, where it is an ordinary character.
        if ((v->flags & ARE_EXPANDED) && (con == ARE_LEX_EXTENDED || con == ARE_LEX_BASIC ||
                                          con == ARE_LEX_EXT_COUNT || con == ARE_LEX_BASIC_COUNT))
            AreSkipWhite(v);
        // Running out of characters is a normal end only between tokens. Inside a count the brace
        // is unclosed; in the remaining contexts a bracket is.
        if (!AreMore(v)) {
            switch (con) {
            case ARE_LEX_EXTENDED:
            case ARE_LEX_BASIC:
            case ARE_LEX_LITERAL:
                v->kind = ARE_TK_END;
                return true;
            case ARE_LEX_EXT_COUNT:
            case ARE_LEX_BASIC_COUNT:
                v->Fail(ARE_ERR_BRACE);
                return false;
            default:
                v->Fail(ARE_ERR_BRACKET);
                return false;
            }
        }
        // The character is consumed here, so in all the cases below v->now is already at the one
        // after it.
        int32_t c = T::Value(*v->now++);
        switch (con) {
        case ARE_LEX_LITERAL:
            AreSetToken(v, ARE_TK_CHAR, c);
            return true;

        case ARE_LEX_EXTENDED:
            switch (c) {
            case '|':
                v->kind = '|';
                return true;
            case '*':
            case '+':
            case '?':
                // A "?" after the repetition makes it non-greedy, shown by value 0 instead of 1:
                // a*? gives one token '*' with value 0. Without the advanced features the "?"
                // stays and is read as a token of its own.
                if ((v->flags & ARE_ADVANCED_FEATURES) && AreNextIs(v, '?')) {
                    v->now++;
                    AreSetToken(v, c, 0);
                    v->Info(ARE_INFO_NONPOSIX);
                } else {
                    AreSetToken(v, c, 1);
                }
                return true;
            case '{':
                if (v->flags & ARE_EXPANDED) AreSkipWhite(v);
                // Only a digit makes this a count, and it is left unread so that it becomes the
                // count's first token. Otherwise, as in a{x, the brace is an ordinary character.
                if (AreMore(v) && AreIsAsciiDigit(T::Value(*v->now))) {
                    v->kind = '{';
                    v->lexCon = ARE_LEX_EXT_COUNT;
                    v->Info(ARE_INFO_BOUNDS);
                } else {
                    AreSetToken(v, ARE_TK_CHAR, '{');
                    v->Info(ARE_INFO_BRACES | ARE_INFO_UNSPECIFIED);
                }
                return true;
            case '(':
                if ((v->flags & ARE_ADVANCED_FEATURES) && AreNextIs(v, '?')) {
                    v->Info(ARE_INFO_NONPOSIX);
                    v->now++;
                    if (!AreMore(v)) {
                        v->Fail(ARE_ERR_BAD_REPEAT);
                        return false;
                    }
                    switch (T::Value(*v->now++)) {
                    case ':':
                        AreSetToken(v, '(', 0);
                        return true;
                    case '#':
                        // The comment ends at the first ")", with no nesting and no escapes. One
                        // that is never closed runs to the end of the pattern without an error.
                        while (AreMore(v) && T::Value(*v->now) != ')')
                            v->now++;
                        if (AreMore(v)) v->now++;
                        continue;
                    case '=':
                        AreSetToken(v, ARE_TK_LOOKAHEAD, 1);
                        v->Info(ARE_INFO_LOOKAHEAD);
                        return true;
                    case '!':
                        AreSetToken(v, ARE_TK_LOOKAHEAD, 0);
                        v->Info(ARE_INFO_LOOKAHEAD);
                        return true;
                    default:
                        v->Fail(ARE_ERR_BAD_REPEAT);
                        return false;
                    }
                }
                // The value tells whether the group captures; with ARE_NO_SUBMATCH a plain "("
                // gives the same token as "(?:".
                AreSetToken(v, '(', (v->flags & ARE_NO_SUBMATCH) ? 0 : 1);
                return true;
            case ')':
                if (v->prevKind == '(') v->Info(ARE_INFO_UNSPECIFIED);
                AreSetToken(v, ')', ')');
                return true;
            case '[':
                AreBracketStart(v);
                return true;
            case '.':
            case '^':
            case '$':
                v->kind = c;
                return true;
            case '\\':
                if (!AreMore(v)) {
                    v->Fail(ARE_ERR_ESCAPE);
                    return false;
                }
                if (v->flags & ARE_ADVANCED_FEATURES) {
                    AreScanEscape(v);
                    if (v->error) return false;
                    // For \d the scan moves to "[[:digit:]]" and the parser sees what it would for
                    // that text: '[' with value 1, the class opening, the letters of the name, the
                    // item end, then ']'. The next call finds the text used up and returns to the
                    // character after \d.
                    if (v->kind == ARE_TK_CLASS) {
                        switch (v->value) {
                        case 'd':
                            AreNestScan(v, Texts::kDigit);
                            break;
                        case 'D':
                            AreNestScan(v, Texts::kNotDigit);
                            break;
                        case 's':
                            AreNestScan(v, Texts::kSpace);
                            break;
                        case 'S':
                            AreNestScan(v, Texts::kNotSpace);
                            break;
                        case 'w':
                            AreNestScan(v, Texts::kWord);
                            break;
                        case 'W':
                            AreNestScan(v, Texts::kNotWord);
                            break;
                        default:
                            v->Fail(ARE_ERR_INTERNAL);
                            return false;
                        }
                        // AreScanEscape left the marker in kind; putting the earlier kind back
                        // hides it, as if the escape had not been read.
                        v->kind = v->prevKind;
                        continue;
                    }
                    return true;
                }
                c = T::Value(*v->now++);
                if (AreIsAsciiAlnum(c)) v->Info(ARE_INFO_ALNUM_ESCAPE | ARE_INFO_UNSPECIFIED);
                AreSetToken(v, ARE_TK_CHAR, c);
                return true;
            default:
                AreSetToken(v, ARE_TK_CHAR, c);
                return true;
            }

        case ARE_LEX_BASIC:
            switch (c) {
            case '*':
                // A "*" with nothing before it to repeat is an ordinary character: at the start of
                // the pattern, after \( or after an anchoring "^". A "^" that is itself ordinary
                // has the kind ARE_TK_CHAR, so a star after it does repeat.
                if (v->prevKind == ARE_TK_NONE || v->prevKind == '(' || v->prevKind == '^')
                    AreSetToken(v, ARE_TK_CHAR, '*');
                else
                    AreSetToken(v, '*', 1);
                return true;
            case '[':
                AreBracketStart(v);
                return true;
            case '.':
                v->kind = '.';
                return true;
            case '^':
                if (v->prevKind == ARE_TK_NONE) {
                    v->kind = '^';
                } else if (v->prevKind == '(') {
                    v->kind = '^';
                    v->Info(ARE_INFO_UNSPECIFIED);
                } else {
                    AreSetToken(v, ARE_TK_CHAR, '^');
                }
                return true;
            case '$':
                // White space after the "$" is skipped first, so that it does not hide that the
                // "$" is last. It anchors only at the end or before \), so in a$b it is an
                // ordinary character.
                if (v->flags & ARE_EXPANDED) AreSkipWhite(v);
                if (!AreMore(v)) {
                    v->kind = '$';
                } else if (v->stop - v->now >= 2 && T::Value(v->now[0]) == '\\' &&
                           T::Value(v->now[1]) == ')') {
                    v->kind = '$';
                    v->Info(ARE_INFO_UNSPECIFIED);
                } else {
                    AreSetToken(v, ARE_TK_CHAR, '$');
                }
                return true;
            case '\\': {
                if (!AreMore(v)) {
                    v->Fail(ARE_ERR_ESCAPE);
                    return false;
                }
                int32_t d = T::Value(*v->now++);
                switch (d) {
                case '{':
                    // Unlike "{" in extended syntax, \{ opens a count whatever follows; a
                    // character that cannot belong to a count then fails at the next token.
                    v->kind = '{';
                    v->lexCon = ARE_LEX_BASIC_COUNT;
                    v->Info(ARE_INFO_BOUNDS);
                    return true;
                case '(':
                    AreSetToken(v, '(', 1);
                    return true;
                case ')':
                    AreSetToken(v, ')', ')');
                    return true;
                case '<':
                case '>':
                    v->kind = d;
                    v->Info(ARE_INFO_NONPOSIX);
                    return true;
                default:
                    // One digit only in basic syntax: \12 is a back reference to group 1 followed
                    // by an ordinary 2.
                    if (d >= '1' && d <= '9') {
                        AreSetToken(v, ARE_TK_BACKREF, d - '0');
                        v->Info(ARE_INFO_BACKREF);
                        return true;
                    }
                    if (AreIsAsciiAlnum(d)) v->Info(ARE_INFO_ALNUM_ESCAPE | ARE_INFO_UNSPECIFIED);
                    AreSetToken(v, ARE_TK_CHAR, d);
                    return true;
                }
            }
            default:
                AreSetToken(v, ARE_TK_CHAR, c);
                return true;
            }

        case ARE_LEX_EXT_COUNT:
        case ARE_LEX_BASIC_COUNT:
            // Digits are handed over one at a time and the parser has to put the number together:
            // {12,} gives 1, 2, the comma and the closing brace.
            if (AreIsAsciiDigit(c)) {
                AreSetToken(v, ARE_TK_DIGIT, c - '0');
                return true;
            }
            if (c == ',') {
                v->kind = ',';
                return true;
            }
            if (con == ARE_LEX_EXT_COUNT && c == '}') {
                // The context is set back before looking for the non-greedy "?", which belongs to
                // this token: a{2}? ends with '}' and value 0.
                v->lexCon = ARE_LEX_EXTENDED;
                if ((v->flags & ARE_ADVANCED_FEATURES) && AreNextIs(v, '?')) {
                    v->now++;
                    AreSetToken(v, '}', 0);
                    v->Info(ARE_INFO_NONPOSIX);
                } else {
                    AreSetToken(v, '}', 1);
                }
                return true;
            }
            if (con == ARE_LEX_BASIC_COUNT && c == '\\' && AreNextIs(v, '}')) {
                v->now++;
                v->lexCon = ARE_LEX_BASIC;
                AreSetToken(v, '}', 1);
                return true;
            }
            v->Fail(ARE_ERR_BAD_COUNT);
            return false;

        case ARE_LEX_BRACKET:
            switch (c) {
            case ']':
                // A "]" straight after the opening is a member of the set, as in []a] and [^]a],
                // since both openings give the kind '['. A "[" inside the brackets never has that
                // kind, so it cannot cause this.
                if (v->prevKind == '[') {
                    AreSetToken(v, ARE_TK_CHAR, ']');
                } else {
                    v->kind = ']';
                    // The context outside is not saved anywhere, so it is worked out again from
                    // the flags.
                    v->lexCon = (v->flags & ARE_EXTENDED) ? ARE_LEX_EXTENDED : ARE_LEX_BASIC;
                }
                return true;
            case '-':
                // First or last in the brackets, "-" is an ordinary member, as in [-a] and [a-];
                // elsewhere it makes a range.
                if (v->prevKind == '[' || AreNextIs(v, ']'))
                    AreSetToken(v, ARE_TK_CHAR, '-');
                else
                    AreSetToken(v, ARE_TK_RANGE, '-');
                return true;
            case '[':
                if (!AreMore(v)) {
                    v->Fail(ARE_ERR_BRACKET);
                    return false;
                }
                switch (T::Value(*v->now)) {
                case '.':
                    v->now++;
                    v->kind = ARE_TK_COLLATING;
                    v->lexCon = ARE_LEX_COLLATING;
                    return true;
                case ':':
                    v->now++;
                    v->kind = ARE_TK_CLASS;
                    v->lexCon = ARE_LEX_CLASS;
                    v->Info(ARE_INFO_LOCALE);
                    return true;
                case '=':
                    v->now++;
                    v->kind = ARE_TK_EQUIVALENCE;
                    v->lexCon = ARE_LEX_EQUIVALENCE;
                    v->Info(ARE_INFO_LOCALE);
                    return true;
                default:
                    // The character after this "[" was only looked at, so it is still there for
                    // the next token.
                    AreSetToken(v, ARE_TK_CHAR, '[');
                    return true;
                }
            case '\\':
                v->Info(ARE_INFO_BRACKET_ESCAPE);
                if (!(v->flags & ARE_ADVANCED_FEATURES)) {
                    AreSetToken(v, ARE_TK_CHAR, '\\');
                    return true;
                }
                v->Info(ARE_INFO_NONPOSIX);
                if (!AreMore(v)) {
                    v->Fail(ARE_ERR_ESCAPE);
                    return false;
                }
                AreScanEscape(v);
                if (v->error) return false;
                // Inside brackets only an escape for a single character or one of \d, \s and \w
                // can be used. The complemented classes, constraints and back references end in
                // the error below.
                if (v->kind == ARE_TK_CHAR) return true;
                if (v->kind == ARE_TK_CLASS && (v->value == 'd' || v->value == 's' || v->value == 'w')) {
                    switch (v->value) {
                    case 'd':
                        AreNestScan(v, Texts::kBrDigit);
                        break;
                    case 's':
                        AreNestScan(v, Texts::kBrSpace);
                        break;
                    default:
                        AreNestScan(v, Texts::kBrWord);
                        break;
                    }
                    // With the marker hidden, the next pass reads the text's "[:" in the bracket
                    // context, as though it had been typed there. For \w the "_" then follows as
                    // one more member.
                    v->kind = v->prevKind;
                    continue;
                }
                v->Fail(ARE_ERR_ESCAPE);
                return false;
            default:
                AreSetToken(v, ARE_TK_CHAR, c);
                return true;
            }

        case ARE_LEX_COLLATING:
        case ARE_LEX_EQUIVALENCE:
        case ARE_LEX_CLASS: {
            int32_t closer = con == ARE_LEX_COLLATING ? '.' : con == ARE_LEX_EQUIVALENCE ? '=' : ':';
            // The closing mark counts only with "]" right after it, so the mark itself can be the
            // item: in [...] the middle dot is followed by a dot and is a character, and the last
            // one ends the item.
            if (c == closer && AreNextIs(v, ']')) {
                v->now++;
                AreSetToken(v, ARE_TK_ITEM_END, closer);
                // These items occur only inside a bracket expression, so that is the context to
                // return to.
                v->lexCon = ARE_LEX_BRACKET;
            } else {
                AreSetToken(v, ARE_TK_CHAR, c);
            }
            return true;
        }
        default:
            v->Fail(ARE_ERR_INTERNAL);
            return false;
        }
    }
}

} // namespace Zorv::detail::regex
