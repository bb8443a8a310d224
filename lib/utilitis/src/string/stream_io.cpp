// Stream insertion and extraction of the string classes (one template for both widths).
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "string/stream_io.h"

#include <cxxabi.h>

#include <istream>
#include <locale>
#include <ostream>

#include "string/int_text.h"

namespace Zorv {

namespace {

// After an exception from the stream buffer: badbit, and the exception itself goes on only when the
// stream's exception mask asks for badbit (the standard library's own string operators do the same).
template <class Stream> void SetBadAfterException(Stream& stream) {
    // Must be called from inside a catch handler: the bare throw below rethrows the exception
    // being handled and would terminate the program if there were none.
    if (stream.exceptions() & std::ios_base::badbit) {
        // With badbit in the mask, setstate throws ios_base::failure itself. Swallowing that one
        // keeps badbit set and leaves the original exception as the one that the throw below
        // passes on.
        try {
            stream.setstate(std::ios_base::badbit);
        } catch (...) {
        }
        throw;
    }
    stream.setstate(std::ios_base::badbit);
}

// Shared by the string and number inserters: pads and writes a counted text directly through the
// stream buffer. Because the length decides, embedded NULs are written like other elements.
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits>& InsertText(std::basic_ostream<CharT, Traits>& os, const CharT* text,
                                              uint64_t length) {
    // The sentry flushes a tied stream and tests the state; if it refuses, nothing is written and
    // the width stays set.
    typename std::basic_ostream<CharT, Traits>::sentry guard(os);
    if (!guard) return os;
    try {
        std::basic_streambuf<CharT, Traits>* buffer = os.rdbuf();
        const std::streamsize width = os.width();
        // Width 8 with 5 elements gives 3 fill characters. The comparison comes before the
        // subtraction because a text longer than the width would wrap the unsigned result.
        const uint64_t pad =
            width > 0 && static_cast<uint64_t>(width) > length ? static_cast<uint64_t>(width) - length : 0;
        // Only an exact left setting pads behind the text; right, internal and no adjustment at
        // all pad in front.
        const bool left = (os.flags() & std::ios_base::adjustfield) == std::ios_base::left;
        bool good = true;
        // The good flag is shared with the text loop, so the first failed write stops both the
        // text and the remaining padding.
        auto fill = [&] {
            const CharT fillChar = os.fill();
            for (uint64_t i = 0; i < pad && good; ++i)
                good = !Traits::eq_int_type(buffer->sputc(fillChar), Traits::eof());
        };
        if (!left) fill();
        // The text goes to the buffer in one call per chunk that streamsize can express.
        for (uint64_t done = 0; good && done < length;) {
            const uint64_t chunk = length - done > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : length - done;
            const std::streamsize put = buffer->sputn(text + done, static_cast<std::streamsize>(chunk));
            good = put == static_cast<std::streamsize>(chunk);
            done += chunk;
        }
        if (left) fill();
        os.width(0);
        // If the mask makes this throw, the catch-all below receives the failure and
        // SetBadAfterException passes it on.
        if (!good) os.setstate(std::ios_base::badbit);
    } catch (abi::__forced_unwind&) {
        // Thread cancellation in glibc unwinds with this exception and must not be swallowed, so
        // it is caught ahead of the catch-all and always rethrown.
        os.setstate(std::ios_base::badbit);
        throw;
    } catch (...) {
        SetBadAfterException(os);
    }
    return os;
}

template <class CharT, class Traits, class S>
std::basic_istream<CharT, Traits>& Extract(std::basic_istream<CharT, Traits>& is, S& s) {
    using Stream = std::basic_istream<CharT, Traits>;
    std::ios_base::iostate state = std::ios_base::goodbit;
    uint64_t extracted = 0;
    // With false the sentry skips leading whitespace, provided the stream's skipws flag is set. If
    // only whitespace remains it fails, and s is not cleared.
    typename Stream::sentry guard(is, false);
    if (guard) {
        try {
            s.Clear();
            const std::streamsize width = is.width();
            // A width of 4 on "abcdef" reads "abcd" and leaves "ef" for the next read. Zero,
            // negative or too large widths fall back to kBorrowedMark.
            const uint64_t limit = width > 0 && static_cast<uint64_t>(width) < S::kBorrowedMark
                                       ? static_cast<uint64_t>(width)
                                       : S::kBorrowedMark;
            const std::ctype<CharT>& ctype = std::use_facet<std::ctype<CharT>>(is.getloc());
            std::basic_streambuf<CharT, Traits>* buffer = is.rdbuf();
            while (extracted < limit) {
                // sgetc only peeks, so the whitespace that ends the word stays in the stream.
                const typename Traits::int_type c = buffer->sgetc();
                if (Traits::eq_int_type(c, Traits::eof())) {
                    state |= std::ios_base::eofbit;
                    break;
                }
                const CharT element = Traits::to_char_type(c);
                if (ctype.is(std::ctype_base::space, element)) break;
                // Stored before it is consumed: if PushBack throws, the element is still in the
                // stream.
                s.PushBack(element);
                ++extracted;
                buffer->sbumpc();
            }
            is.width(0);
        } catch (abi::__forced_unwind&) {
            is.setstate(std::ios_base::badbit);
            throw;
        } catch (...) {
            SetBadAfterException(is);
        }
    }
    // Also reached when the sentry failed or when an exception was absorbed before the first
    // element was taken.
    if (extracted == 0) state |= std::ios_base::failbit;
    // The bits are collected and set outside the try block; a failure thrown here because of the
    // mask would otherwise be caught as a buffer error and add badbit.
    if (state) is.setstate(state);
    return is;
}

// Works like Extract, but stops at a delimiter instead of whitespace and neither reads nor resets
// the field width.
template <class CharT, class Traits, class S>
std::basic_istream<CharT, Traits>& ReadLine(std::basic_istream<CharT, Traits>& is, S& s, CharT delimiter) {
    using Stream = std::basic_istream<CharT, Traits>;
    std::ios_base::iostate state = std::ios_base::goodbit;
    uint64_t extracted = 0;
    // Passing true keeps leading whitespace, which belongs to the line.
    typename Stream::sentry guard(is, true);
    if (guard) {
        try {
            s.Clear();
            const typename Traits::int_type delim = Traits::to_int_type(delimiter);
            std::basic_streambuf<CharT, Traits>* buffer = is.rdbuf();
            for (;;) {
                const typename Traits::int_type c = buffer->sgetc();
                if (Traits::eq_int_type(c, Traits::eof())) {
                    // A last line without a delimiter gets eofbit alone and counts as read; the
                    // next call then fails at the sentry, which ends a getline loop.
                    state |= std::ios_base::eofbit;
                    break;
                }
                if (Traits::eq_int_type(c, delim)) {
                    // Counting the delimiter makes an empty line a success: extracted is 1
                    // although s is empty, so failbit stays off.
                    ++extracted;
                    buffer->sbumpc();
                    break;
                }
                // Tested after the delimiter, so a line of exactly kBorrowedMark - 1 elements
                // still succeeds. A longer one stops with failbit and its next element unread.
                if (s.Length() >= S::kBorrowedMark - 1) {
                    state |= std::ios_base::failbit;
                    break;
                }
                s.PushBack(Traits::to_char_type(c));
                ++extracted;
                buffer->sbumpc();
            }
        } catch (abi::__forced_unwind&) {
            is.setstate(std::ios_base::badbit);
            throw;
        } catch (...) {
            SetBadAfterException(is);
        }
    }
    if (extracted == 0) state |= std::ios_base::failbit;
    if (state) is.setstate(state);
    return is;
}

int RadixOf(const std::ostream& os) {
    const std::ios_base::fmtflags base = os.flags() & std::ios_base::basefield;
    // Compared with the whole basefield, so hex and oct set together, or neither, give 10.
    return base == std::ios_base::hex ? 16 : base == std::ios_base::oct ? 8 : 10;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const stringEx& s) {
    return InsertText(os, s.CStr(), s.Length());
}

std::wostream& operator<<(std::wostream& os, const wstringEx& s) {
    return InsertText(os, s.CStr(), s.Length());
}

std::istream& operator>>(std::istream& is, stringEx& s) {
    return Extract(is, s);
}

std::wistream& operator>>(std::wistream& is, wstringEx& s) {
    return Extract(is, s);
}

std::istream& getline(std::istream& is, stringEx& s, char delimiter) {
    return ReadLine(is, s, delimiter);
}

std::wistream& getline(std::wistream& is, wstringEx& s, wchar_t delimiter) {
    return ReadLine(is, s, delimiter);
}

std::ostream& operator<<(std::ostream& os, IntText number) {
    // The digits are made first and padded as plain text, so a sign gets no special place: -5 with
    // width 4 and fill '0' comes out as "00-5", even with internal adjustment.
    const stringEx text = IntToStr(number.value, RadixOf(os));
    return InsertText(os, text.CStr(), text.Length());
}

std::ostream& operator<<(std::ostream& os, UIntText number) {
    // Kept apart from the signed form so that values above INT64_MAX are not taken as negative.
    const stringEx text = UIntToStr(number.value, RadixOf(os));
    return InsertText(os, text.CStr(), text.Length());
}

} // namespace Zorv
