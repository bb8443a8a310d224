// Conversions of the command's text through the system encoding.
#include "sys_text.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "TextConv/text_conv.h"

namespace vn {
namespace {

bool AllAscii(const Zorv::wstringEx& s) {
    const wchar_t* p = s.CStr();
    uint32_t acc = 0;
    for (uint64_t i = 0, n = s.Length(); i < n; ++i)
        acc |= static_cast<uint32_t>(p[i]);
    return acc < 0x80;
}

// Runs convert; a failure of the converter other than running out of memory gives fallback() instead.
template <class Convert, class Fallback> void ConvertOrFall(Convert convert, Fallback fallback) {
    try {
        convert();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        fallback();
    }
}

uint64_t QuestionMarks(const char* p, uint64_t n) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i)
        count += p[i] == '?';
    return count;
}

uint64_t QuestionMarks(const Zorv::wstringEx& s) {
    const wchar_t* p = s.CStr();
    uint64_t count = 0;
    for (uint64_t i = 0, n = s.Length(); i < n; ++i)
        count += p[i] == L'?';
    return count;
}

// The thread's system converter on bytes [p, p + n) (the byte fallback when it fails).
void ConvertSys(Zorv::wstringEx& out, const char* p, uint64_t n) {
    const Zorv::stringEx in = Zorv::stringEx::WrapMemory(p, n);
    ConvertOrFall([&] { Zorv::TTextConv::GetThreadSysConv()->MBtoWC(out, in); },
                  [&] { Zorv::TTextConv::WidenBytes(out, in); });
}

// In an encoding whose ASCII bytes stand for themselves and switch nothing, a character begins after
// every ASCII byte but a digit: the four-byte forms of GB18030 hold digits as their second and fourth
// bytes, and the other ASCII bytes end a character wherever they stand (alone, or as the last byte of
// a two-byte form).
bool EndsCharacter(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && (b < '0' || b > '9');
}

// The longest byte form of one character that is tried.
constexpr uint64_t kLongestCharacter = 4;
// Stretches of about this many bytes are converted whole; only one that holds a byte the converter
// cannot convert is taken character by character.
constexpr uint64_t kStretch = 256;

// The character that bytes [p, p + k) (the first one not ASCII) make, or -1 when they make none or
// more than one. Answers are kept: in a stateless encoding they never change, and text that holds
// bytes the converter cannot convert holds the same few characters again and again (forms of one and
// two bytes in a table, longer ones in a cache where a form takes the place of an earlier one).
int32_t OneCharacter(const char* p, uint64_t k, Zorv::wstringEx& scratch) {
    constexpr int32_t kUnknown = -2;
    struct LongForm {
        uint64_t key; // the length in the top byte, then the bytes; 0 when free
        int32_t made;
    };
    constexpr int kLongFormBits = 14;
    static thread_local std::vector<int32_t> shortForms;
    static thread_local std::vector<LongForm> longForms;
    int32_t* slot = nullptr;
    LongForm* entry = nullptr;
    uint64_t key = k << 56;
    if (k <= 2) {
        if (shortForms.empty()) shortForms.assign(128 + 128 * 256, kUnknown);
        const unsigned lead = static_cast<unsigned char>(p[0]) - 0x80;
        slot = &shortForms[k == 1 ? lead : 128 + lead * 256 + static_cast<unsigned char>(p[1])];
        if (*slot != kUnknown) return *slot;
    } else {
        if (longForms.empty()) longForms.assign(size_t(1) << kLongFormBits, LongForm{0, 0});
        for (uint64_t i = 0; i < k; ++i)
            key |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        entry = &longForms[(key * 0x9E3779B97F4A7C15u) >> (64 - kLongFormBits)];
        if (entry->key == key) return entry->made;
    }
    ConvertSys(scratch, p, k);
    const int32_t c = scratch.Length() == 1 && scratch.CStr()[0] != L'?' ? int32_t(scratch.CStr()[0]) : -1;
    if (slot) *slot = c;
    if (entry) *entry = LongForm{key, c};
    return c;
}

// Appends bytes [p, p + n), which begin with a character, converted one character at a time: an ASCII
// byte stands for itself; from any other the converter is given one byte more at a time until they
// make one character (which reaches at most up to the next byte after which a character begins), and
// a byte that begins none is widened. Returns whether a byte was widened.
bool AppendByCharacters(Zorv::wstringEx& out, const char* p, uint64_t n) {
    Zorv::wstringEx scratch;
    bool widened = false;
    for (uint64_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(p[i]);
        wchar_t c = b;
        uint64_t used = 1;
        if (b >= 0x80) {
            uint64_t reach = 1;
            while (i + reach < n && reach < kLongestCharacter && !EndsCharacter(p[i + reach - 1]))
                ++reach;
            bool made = false;
            for (uint64_t k = 1; k <= reach && !made; ++k) {
                const int32_t one = OneCharacter(p + i, k, scratch);
                if (one >= 0) {
                    c = static_cast<wchar_t>(one);
                    used = k;
                    made = true;
                }
            }
            widened = widened || !made;
        }
        out.PushBack(c);
        i += used;
    }
    return widened;
}

} // namespace

bool AllAscii(const char* p, uint64_t n) {
    unsigned char acc = 0;
    for (uint64_t i = 0; i < n; ++i)
        acc |= static_cast<unsigned char>(p[i]);
    return acc < 0x80;
}

bool SysEncodingKeepsAscii() {
    static const bool keeps = Zorv::SysConvKeepsAscii();
    return keeps;
}

void SysToWideChecked(Zorv::wstringEx& out, const Zorv::stringEx& in) {
    if (AllAscii(in.CStr(), in.Length()) && SysEncodingKeepsAscii()) {
        Zorv::TTextConv::WidenBytes(out, in);
        return;
    }
    ConvertOrFall([&] { Zorv::TTextConv::GetThreadSysConv()->MBtoWC(out, in); },
                  [&] { Zorv::TTextConv::WidenBytes(out, in); });
}

void WideToSysChecked(Zorv::stringEx& out, const Zorv::wstringEx& in) {
    if (AllAscii(in) && SysEncodingKeepsAscii()) {
        Zorv::TTextConv::NarrowUnits(out, in);
        return;
    }
    ConvertOrFall([&] { Zorv::TTextConv::GetThreadSysConv()->WCtoMB(out, in); },
                  [&] { Zorv::TTextConv::NarrowUnits(out, in); });
}

void SysToWideKeepingBytes(Zorv::wstringEx& out, const Zorv::stringEx& in) {
    SysToWideChecked(out, in);
    const char* const p = in.CStr();
    const uint64_t n = in.Length();
    // Every '?' the converter put in for a byte it could not convert is one more than the text holds.
    if (!std::wmemchr(out.CStr(), L'?', out.Length()) || QuestionMarks(out) == QuestionMarks(p, n) ||
        !SysEncodingKeepsAscii())
        return;
    Zorv::wstringEx kept, piece;
    kept.ReserveLength(out.Length());
    // After a stretch that held such a byte the next one likely holds one too (text in another
    // encoding): it goes character by character at once, until a stretch is met that holds none.
    bool byCharacters = false;
    for (uint64_t at = 0; at < n;) {
        uint64_t end = std::min(n, at + kStretch);
        while (end < n && !EndsCharacter(p[end - 1]))
            ++end;
        if (!byCharacters) {
            SysToWideChecked(piece, Zorv::stringEx::WrapMemory(p + at, end - at));
            if (QuestionMarks(piece) == QuestionMarks(p + at, end - at)) {
                kept.Append(piece);
                at = end;
                continue;
            }
        }
        byCharacters = AppendByCharacters(kept, p + at, end - at);
        at = end;
    }
    out = std::move(kept);
}

} // namespace vn
