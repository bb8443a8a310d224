// WideVsnprintf: the library's wide printf. Plain units are copied; each conversion is rebuilt as an
// 8-bit directive, formatted by snprintf and widened.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <climits>
#include <cstdio>
#include <memory>

#include "string/format.h"

namespace Zorv {

namespace {

// The destination: every store first checks the room, so nothing is ever written past n units.
class WideOut {
public:
    // dest must have room for n units and outlive this object, which keeps only the pointer and
    // neither allocates nor frees.
    WideOut(wchar_t* dest, std::size_t n) noexcept : m_dest(dest), m_n(n) {}

    bool Put(wchar_t unit) noexcept {
        // A refused store leaves the count alone, so the units stored so far stay in place and Run
        // can turn the false into its -1.
        if (m_count >= m_n) return false;
        m_dest[m_count++] = unit;
        return true;
    }
    // Bytes widened one per unit, each taken as a signed 8-bit value.
    bool PutBytes(const char* bytes, std::size_t length) noexcept {
        for (std::size_t i = 0; i < length; ++i)
            if (!Put(static_cast<wchar_t>(static_cast<signed char>(bytes[i])))) return false;
        return true;
    }
    // Copies the half-open range [from, to). Run uses it to put back the source text of a
    // directive that it does not format.
    bool PutUnits(const wchar_t* from, const wchar_t* to) noexcept {
        for (; from != to; ++from)
            if (!Put(*from)) return false;
        return true;
    }
    std::size_t Count() const noexcept { return m_count; }
    // Cannot wrap below zero, because Put never lets m_count pass m_n.
    std::size_t Room() const noexcept { return m_n - m_count; }

private:
    wchar_t* m_dest;
    std::size_t m_n;
    std::size_t m_count = 0;
};

// The 8-bit conversion directive, bounded like the destination.
class Spec {
public:
    bool Add(char c) noexcept {
        // The extra one keeps a byte for the terminator, so 71 characters fit into the 72-byte
        // array. A refused character leaves the text as it was, still terminated.
        if (m_length + 1 >= sizeof m_text) return false;
        m_text[m_length++] = c;
        m_text[m_length] = '\0';
        return true;
    }
    // Writes the value in decimal. A negative width brings its minus sign along, which printf then
    // reads as the left-justify flag: -5 after "%" gives "%-5". The longest 32-bit value,
    // -2147483648, takes 11 characters and so fits into digits.
    bool AddInt(int value) noexcept {
        char digits[16];
        int count = std::snprintf(digits, sizeof digits, "%d", value);
        for (int i = 0; i < count; ++i)
            if (!Add(digits[i])) return false;
        return true;
    }
    const char* Text() const noexcept { return m_text; }

private:
    char m_text[72] = {};
    std::size_t m_length = 0;
};

// The length modifiers as parsed. L means long double for the floating conversions and is treated
// like ll for the integer ones.
enum class Length { None, hh, h, l, ll, j, z, t, L };

// Accepts the ten ASCII digits only, whatever the locale, so the casts to char in Run lose
// nothing.
bool IsDigit(wchar_t c) noexcept {
    return c >= L'0' && c <= L'9';
}

// Formats one value with the 8-bit directive and stores the result. Results longer than the local
// buffer are formatted again into a heap buffer sized to what can still be stored.
enum class Stored { Ok, Full, Error };

// The value goes through snprintf's variable arguments, so Value must be exactly the type that the
// directive in spec names. The compiler cannot check this for a text built at run time; the
// switches in FormatSigned, FormatUnsigned and Run must keep the two in step.
template <class Value> Stored FormatOne(WideOut& out, const Spec& spec, Value value) {
    char local[256];
    // snprintf returns the full length of the result even when it had to cut it, which is how a
    // too small local buffer is noticed.
    const int length = std::snprintf(local, sizeof local, spec.Text(), value);
    if (length < 0) return Stored::Error;
    const std::size_t total = static_cast<std::size_t>(length);
    // A result of 255 characters still fits beside its terminator; one of 256 was cut and has to
    // be formatted again.
    if (total < sizeof local) return out.PutBytes(local, total) ? Stored::Ok : Stored::Full;
    // Only the part that can still be stored is needed; one more byte tells that it did not fit.
    const std::size_t keep = total <= out.Room() ? total : out.Room() + 1;
    // With total 300 and room for 1000 units, keep is 300 and everything is stored. With room for
    // 10, keep is 11: ten bytes are stored and the eleventh makes PutBytes fail, without a buffer
    // for the whole result. A failed allocation throws through Run to WideVsnprintf.
    std::unique_ptr<char[]> large(new char[keep + 1]);
    if (std::snprintf(large.get(), keep + 1, spec.Text(), value) < 0) return Stored::Error;
    return out.PutBytes(large.get(), keep) ? Stored::Ok : Stored::Full;
}

// Reads one argument at the width the modifier names and formats it. args is a reference so that
// the caller's list moves on; a wrong type here would also misplace every later argument.
Stored FormatSigned(WideOut& out, Spec& spec, Length length, va_list& args) {
    switch (length) {
    case Length::None:
        return FormatOne(out, spec, va_arg(args, int));
    case Length::hh:
        // Arguments narrower than int arrive promoted to int, so they are read as int and then
        // cut: 300 becomes 44.
        return FormatOne(out, spec, static_cast<int>(static_cast<signed char>(va_arg(args, int))));
    case Length::h:
        // The same for short: 70000 becomes 4464.
        return FormatOne(out, spec, static_cast<int>(static_cast<short>(va_arg(args, int))));
    case Length::l:
        return FormatOne(out, spec, va_arg(args, long));
    case Length::ll:
    case Length::L:
        return FormatOne(out, spec, va_arg(args, long long));
    case Length::j:
        return FormatOne(out, spec, va_arg(args, intmax_t));
    case Length::z:
        return FormatOne(out, spec, va_arg(args, ssize_t));
    case Length::t:
        return FormatOne(out, spec, va_arg(args, ptrdiff_t));
    }
    // Reached only by a value that is none of the enumerators.
    return Stored::Error;
}

// The counterpart of FormatSigned for o, u, x and X. The cuts here leave no sign: -1 passed with
// hh prints as 255 under u.
Stored FormatUnsigned(WideOut& out, Spec& spec, Length length, va_list& args) {
    switch (length) {
    case Length::None:
        return FormatOne(out, spec, va_arg(args, unsigned));
    case Length::hh:
        return FormatOne(out, spec,
                         static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))));
    case Length::h:
        return FormatOne(out, spec,
                         static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
    case Length::l:
        return FormatOne(out, spec, va_arg(args, unsigned long));
    case Length::ll:
    case Length::L:
        return FormatOne(out, spec, va_arg(args, unsigned long long));
    case Length::j:
        return FormatOne(out, spec, va_arg(args, uintmax_t));
    case Length::z:
        return FormatOne(out, spec, va_arg(args, size_t));
    case Length::t:
        // Read as the signed type the caller passed, then converted, so a negative difference
        // prints as a large unsigned number.
        return FormatOne(out, spec, static_cast<size_t>(va_arg(args, ptrdiff_t)));
    }
    return Stored::Error;
}

// The modifier text for the 8-bit directive of an integer conversion.
const char* IntegerModifier(Length length) noexcept {
    // Must agree with the types read in FormatSigned and FormatUnsigned. L therefore maps to "ll",
    // since both read a long long for it.
    switch (length) {
    case Length::hh:
        return "hh";
    case Length::h:
        return "h";
    case Length::l:
        return "l";
    case Length::ll:
    case Length::L:
        return "ll";
    case Length::j:
        return "j";
    case Length::z:
        return "z";
    case Length::t:
        return "t";
    case Length::None:
        break;
    }
    return "";
}

// May stop halfway and leave part of the text in spec, so a caller that gets false has to give the
// directive up.
bool AddText(Spec& spec, const char* text) noexcept {
    for (; *text; ++text)
        if (!spec.Add(*text)) return false;
    return true;
}

// Returns the number of units written without the terminator, -1 when dest is too small, or
// kWideFormatError. Arguments are read from left to right as the directives need them, and output
// stored before a failure stays in dest.
int Run(WideOut& out, const wchar_t* format, va_list& args) {
    const wchar_t* p = format;
    while (*p != L'\0') {
        if (*p != L'%') {
            if (!out.Put(*p++)) return -1;
            continue;
        }
        // Remembers the percent sign, so that an unknown or unfinished directive can be copied as
        // written.
        const wchar_t* start = p++;
        // Only a directly following percent sign is the escape. "%5%" goes through the parser,
        // ends as an unknown conversion and is copied whole.
        if (*p == L'%') {
            if (!out.Put(L'%')) return -1;
            ++p;
            continue;
        }
        Spec spec;
        // Once fits is false, the && below skips further additions and also the reading of further
        // asterisk arguments. That does no harm, because the check after the modifiers then ends
        // the whole call.
        bool fits = spec.Add('%');
        // Flags, with asterisks (the width taken from the arguments) among them.
        for (;; ++p) {
            const wchar_t c = *p;
            if (c == L'0' || c == L'+' || c == L'-' || c == L' ' || c == L'#')
                fits = fits && spec.Add(static_cast<char>(c));
            else if (c == L'*')
                fits = fits && spec.AddInt(va_arg(args, int));
            else
                break;
        }
        // Leading zeros were already taken as flags above, so "%08d" still arrives in spec as
        // "%08".
        for (; IsDigit(*p); ++p)
            fits = fits && spec.Add(static_cast<char>(*p));
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                ++p;
                // A negative precision from the arguments means no precision, as in printf.
                const int precision = va_arg(args, int);
                if (precision >= 0) fits = fits && spec.Add('.') && spec.AddInt(precision);
            } else {
                // A point without digits is kept as it is; printf reads it as precision zero.
                fits = fits && spec.Add('.');
                for (; IsDigit(*p); ++p)
                    fits = fits && spec.Add(static_cast<char>(*p));
            }
        }
        // The modifier is only noted here, not added to spec, because the text it becomes depends
        // on the conversion letter that follows.
        Length length = Length::None;
        if (*p == L'h') {
            ++p;
            length = *p == L'h' ? (++p, Length::hh) : Length::h;
        } else if (*p == L'l') {
            ++p;
            length = *p == L'l' ? (++p, Length::ll) : Length::l;
        } else if (*p == L'j' || *p == L'z' || *p == L't' || *p == L'L') {
            length = *p == L'j' ? Length::j : *p == L'z' ? Length::z : *p == L't' ? Length::t : Length::L;
            ++p;
        }
        if (!fits) return kWideFormatError;

        const wchar_t conversion = *p;
        if (conversion == L'\0') {
            // Cut short by the end of the format: copied as written.
            if (!out.PutUnits(start, p)) return -1;
            break;
        }
        // Stepping over the letter first lets the default branch copy [start, p) with the letter
        // included.
        ++p;
        Stored stored = Stored::Ok;
        switch (conversion) {
        case L'c':
            // Stores exactly one unit; the flags, width, precision and modifier parsed above are
            // not applied. A zero argument stores a NUL that counts towards the result.
            stored = out.Put(static_cast<wchar_t>(va_arg(args, int))) ? Stored::Ok : Stored::Full;
            break;
        case L's': {
            // The argument is wide text with or without a modifier. It must be terminated, since a
            // precision in the directive does not limit the loop.
            const wchar_t* text = va_arg(args, const wchar_t*);
            if (text == nullptr) text = L"(null)";
            for (; *text != L'\0' && stored == Stored::Ok; ++text)
                if (!out.Put(*text)) stored = Stored::Full;
            break;
        }
        case L'p': {
            // Uses a directive of its own, so flags and width from the format have no effect.
            // Eight digits are the minimum: 0x1A2B prints as 00001A2B, and longer addresses print
            // in full. The five characters fit into an empty Spec, so the result of AddText needs
            // no check.
            Spec fixed;
            AddText(fixed, "%08lX");
            stored = FormatOne(out, fixed,
                               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
            break;
        }
        case L'd':
        case L'i':
            // The modifier has to come before the letter: "%-5ld" is rebuilt from "%-5", "l" and
            // "d".
            if (!AddText(spec, IntegerModifier(length)) || !spec.Add(static_cast<char>(conversion)))
                return kWideFormatError;
            stored = FormatSigned(out, spec, length, args);
            break;
        case L'o':
        case L'u':
        case L'x':
        case L'X':
            if (!AddText(spec, IntegerModifier(length)) || !spec.Add(static_cast<char>(conversion)))
                return kWideFormatError;
            stored = FormatUnsigned(out, spec, length, args);
            break;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // long double is a type of its own in the argument list and must be read as such. Any
            // other modifier is dropped and a double is read.
            if (length == Length::L) {
                if (!spec.Add('L') || !spec.Add(static_cast<char>(conversion))) return kWideFormatError;
                stored = FormatOne(out, spec, va_arg(args, long double));
            } else {
                if (!spec.Add(static_cast<char>(conversion))) return kWideFormatError;
                stored = FormatOne(out, spec, va_arg(args, double));
            }
            break;
        case L'n':
            // Writing through an argument pointer is never wanted from a format text.
            return kWideFormatError;
        default:
            // Unknown conversion: copied as written; no argument is read for it.
            stored = out.PutUnits(start, p) ? Stored::Ok : Stored::Full;
            break;
        }
        if (stored == Stored::Full) return -1;
        if (stored == Stored::Error) return kWideFormatError;
    }
    // The terminator needs a unit too: with n = 4, "abc" returns 3 and "abcd" returns -1. It is
    // stored only here, so after an earlier return dest is not terminated by this call.
    if (!out.Put(L'\0')) return -1;
    // Count includes the terminator just stored.
    const std::size_t written = out.Count() - 1;
    return written > static_cast<std::size_t>(INT_MAX) ? kWideFormatError : static_cast<int>(written);
}

} // namespace

// With n = 0 nothing is touched, as there is no room even for the terminator. A null format acts
// as an empty one and gives an empty text with result 0.
int WideVsnprintf(wchar_t* dest, std::size_t n, const wchar_t* format, va_list args) {
    if (n == 0) return -1;
    if (format == nullptr) format = L"";
    WideOut out(dest, n);
    va_list own;
    // Run needs a reference to a real va_list, but where that type is an array the parameter is
    // only a pointer. The copy solves this and also leaves the caller's list where it was.
    va_copy(own, args);
    int result;
    // The heap buffer in FormatOne can throw, and va_end must be reached on that way out as well.
    try {
        result = Run(out, format, own);
    } catch (...) {
        va_end(own);
        throw;
    }
    va_end(own);
    return result;
}

} // namespace Zorv
