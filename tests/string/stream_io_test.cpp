// Stream insertion and extraction of the string classes, checked against the standard library's own
// std::string operators on identical streams (output, state bits, width, what is left unread).
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "zorv.h"

using Zorv::IntText;
using Zorv::stringEx;
using Zorv::UIntText;
using Zorv::wstringEx;

namespace {

// ---- insertion ----

struct Layout {
    // Applies to the next insertion only, as streams reset it to 0; zero and negative widths ask
    // for no padding.
    std::streamsize width;
    char fill;
    std::ios_base::fmtflags adjust; // 0, left, right or internal
};

template <class CharT> void Apply(std::basic_ostream<CharT>& os, const Layout& layout) {
    os.width(layout.width);
    os.fill(static_cast<CharT>(layout.fill));
    // The mask clears the other adjustment bits before the new one is set. With adjust 0 the
    // stream keeps its default, which pads on the left.
    if (layout.adjust) os.setf(layout.adjust, std::ios_base::adjustfield);
}

TEST(StreamInsert, WidthFillAndAdjustmentAsForStdString) {
    // Each layout is applied to two identical streams, and the std::string result is the expected
    // value, so no padding is worked out by hand here.
    const Layout layouts[] = {
        {0, ' ', {}},
        {5, '*', {}},
        {5, '*', std::ios_base::left},
        {5, '*', std::ios_base::right},
        {5, '*', std::ios_base::internal},
        {2, '*', {}}, // narrower than the text
        {-3, '*', {}},
    };
    for (const char* text : {"ab", "", "abcdef"}) {
        for (const Layout& layout : layouts) {
            std::ostringstream ours, oracle;
            Apply(ours, layout);
            Apply(oracle, layout);
            // The bar shows whether the string used up the width: a width left over would pad the
            // bar instead and make the two outputs differ.
            ours << stringEx(text) << '|';
            oracle << std::string(text) << '|';
            EXPECT_EQ(ours.str(), oracle.str()) << "'" << text << "' width " << layout.width;
            EXPECT_EQ(ours.width(), oracle.width());
            EXPECT_EQ(ours.rdstate(), oracle.rdstate());
        }
    }
    std::ostringstream os;
    os << std::setw(5) << std::setfill('*') << stringEx("ab");
    EXPECT_EQ(os.str(), "***ab");
    EXPECT_EQ(os.width(), 0);
}

TEST(StreamInsert, EmbeddedNulsAndBorrowedViewsGoOutByLength) {
    std::ostringstream os;
    // The explicit length 3 keeps the embedded NUL. SubRef views a temporary, which lives until
    // the end of this statement, and the view "wor" is followed by "ld", so output has to stop at
    // the length and not look for a terminator.
    os << stringEx("a\0b", 3) << stringEx::SubRef(stringEx("hello world"), 6, 3);
    EXPECT_EQ(os.str(), std::string("a\0bwor", 6));
}

TEST(StreamInsert, WideText) {
    std::wostringstream ours, oracle;
    Apply(ours, {6, '.', std::ios_base::left});
    Apply(oracle, {6, '.', std::ios_base::left});
    // Three units in a width of 6, adjusted left, leave three dots after the text.
    ours << wstringEx(L"\u00e9t\u00e9");
    oracle << std::wstring(L"\u00e9t\u00e9");
    EXPECT_EQ(ours.str(), oracle.str());
    EXPECT_EQ(ours.str(), L"\u00e9t\u00e9...");
}

// A buffer that takes `room` characters, then reports end of file (or throws).
class LimitedBuf : public std::streambuf {
public:
    LimitedBuf(std::size_t room, bool throwWhenFull) : room_(room), throw_(throwWhenFull) {}
    std::string taken;

protected:
    // No put area is ever set, so each character written arrives here one at a time and room_ can
    // be counted exactly.
    int_type overflow(int_type c) override {
        // An eof argument carries no character to store. It has to be answered with something
        // other than eof, since eof would signal failure.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (taken.size() >= room_) {
            if (throw_) throw std::runtime_error("device full");
            return traits_type::eof();
        }
        taken += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t room_;
    bool throw_;
};

TEST(StreamInsert, FailingBufferSetsBadbit) {
    // The padded output has six characters, three fills and three letters. Room 0 fails at once, 2
    // fails in the first half, 4 in the second and 7 takes everything; switching the adjustment
    // swaps which half is the padding.
    for (std::size_t room : {0u, 2u, 4u, 7u}) {
        for (bool left : {false, true}) {
            LimitedBuf ourBuf(room, false), oracleBuf(room, false);
            std::ostream ours(&ourBuf), oracle(&oracleBuf);
            const Layout layout{6, '*', left ? std::ios_base::left : std::ios_base::right};
            Apply(ours, layout);
            Apply(oracle, layout);
            ours << stringEx("abc");
            oracle << std::string("abc");
            EXPECT_EQ(ourBuf.taken, oracleBuf.taken) << "room " << room << " left " << left;
            EXPECT_EQ(ours.rdstate(), oracle.rdstate());
            EXPECT_EQ(ours.width(), oracle.width());
        }
    }
}

TEST(StreamInsert, ThrowingBufferTurnsIntoBadbitOrRethrowsWhenAsked) {
    LimitedBuf ourBuf(1, true), oracleBuf(1, true);
    std::ostream ours(&ourBuf), oracle(&oracleBuf);
    // The buffer accepts 'a' and throws on 'b'. With no exception mask set, the operator has to
    // catch this and record badbit, so nothing leaves this statement.
    ours << stringEx("abc");
    oracle << std::string("abc");
    EXPECT_EQ(ours.rdstate(), oracle.rdstate());
    EXPECT_TRUE(ours.bad());

    LimitedBuf maskedBuf(1, true);
    std::ostream masked(&maskedBuf);
    // With badbit in the mask the exception is passed on to the caller, and the state must still
    // show badbit afterwards.
    masked.exceptions(std::ios_base::badbit);
    EXPECT_THROW(masked << stringEx("abc"), std::runtime_error); // the buffer's own exception
    EXPECT_TRUE(masked.bad());
}

TEST(StreamInsert, UnusableStreamWritesNothing) {
    std::ostringstream ours, oracle;
    ours.setstate(std::ios_base::failbit);
    oracle.setstate(std::ios_base::failbit);
    ours.width(5);
    oracle.width(5);
    // A stream that is not good fails its sentry, so the insertion ends before writing and before
    // the step that resets the width. That is why the width is compared with the oracle and not
    // with 0.
    ours << stringEx("ab");
    oracle << std::string("ab");
    EXPECT_EQ(ours.str(), "");
    EXPECT_EQ(ours.rdstate(), oracle.rdstate());
    EXPECT_EQ(ours.width(), oracle.width());
}

TEST(StreamInsert, TiedStreamIsFlushedAndUnitbufFlushes) {
    std::stringbuf tiedBuf;
    std::ostream tied(&tiedBuf);
    std::ostringstream os;
    os.tie(&tied);
    tied << "pending";
    tied.setf(std::ios_base::unitbuf);
    os << stringEx("x");
    EXPECT_EQ(tiedBuf.str(), "pending");
    EXPECT_EQ(os.str(), "x");
}

TEST(StreamInsert, IntegersInTheLibrarysNumberText) {
    struct Case {
        std::ios_base::fmtflags base;
        bool isSigned;
        // Unsigned cases are stored here too and converted when written: -1 becomes 2^64 - 1,
        // which is 18446744073709551615.
        long long value;
        const char* expected;
    };
    // Only decimal output carries a sign. INT64_MIN checks that the magnitude, 2^63, is formed
    // without overflowing the signed type, and empty flags must fall back to decimal.
    const Case cases[] = {
        {std::ios_base::hex, false, 255, "FF"},
        {std::ios_base::dec, true, -255, "-255"},
        {std::ios_base::hex, true, -255, "FF"}, // other radixes write the magnitude
        {std::ios_base::oct, true, -8, "10"},
        {std::ios_base::oct, false, 8, "10"},
        {std::ios_base::dec, true, 0, "0"},
        {std::ios_base::dec, true, INT64_MIN, "-9223372036854775808"},
        {std::ios_base::hex, true, INT64_MIN, "8000000000000000"},
        {std::ios_base::hex, false, -1, "FFFFFFFFFFFFFFFF"},
        {std::ios_base::dec, false, -1, "18446744073709551615"},
        {std::ios_base::fmtflags{}, true, 42, "42"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        // The mask is needed because a new stream already has dec set; without it two base bits
        // could be on at once.
        os.setf(c.base, std::ios_base::basefield);
        if (c.isSigned)
            os << IntText{static_cast<int64_t>(c.value)};
        else
            os << UIntText{static_cast<uint64_t>(c.value)};
        EXPECT_EQ(os.str(), c.expected) << c.value;
    }
    std::ostringstream padded;
    // The fill goes in front of the sign even with std::internal, unlike built-in integers, which
    // would give "-**255". The width has to be set again for the second number, while the fill
    // character stays.
    padded << std::setw(6) << std::setfill('*') << std::internal << IntText{-255} << '|' << std::left
           << std::setw(4) << UIntText{7} << '|';
    EXPECT_EQ(padded.str(), "**-255|7***|");
    EXPECT_EQ(padded.width(), 0);
}

// ---- extraction ----

template <class Target, class Oracle, class Read>
void CompareReads(const std::string& input, std::streamsize width, int calls, Read read) {
    // Runs the same reads on two streams over the same input, one into Target and one into Oracle,
    // and compares text, state and width after each call.
    std::istringstream ours(input), oracle(input);
    // Both strings start with "old", so a failed read that leaves its target alone can be told
    // from one that clears it.
    Target target("old");
    Oracle expected("old");
    for (int i = 0; i < calls; ++i) {
        // Set before every call, because a formatted read resets the width to 0.
        ours.width(width);
        oracle.width(width);
        read(ours, target);
        read(oracle, expected);
        const std::string label =
            "'" + input + "' width " + std::to_string(width) + " call " + std::to_string(i);
        EXPECT_EQ(std::string(target.CStr(), target.Length()), expected) << label;
        EXPECT_EQ(ours.rdstate(), oracle.rdstate()) << label;
        EXPECT_EQ(ours.width(), oracle.width()) << label;
    }
    ours.clear();
    oracle.clear();
    // These iterators take characters directly from the buffer without skipping blanks, so any
    // difference in how much was consumed shows up.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ours), {}),
              std::string(std::istreambuf_iterator<char>(oracle), {}))
        << "left unread of '" << input << "'";
}

TEST(StreamExtract, WordsAsForStdString) {
    // Generic, so that one lambda serves both string types and overload resolution picks the
    // operator for each.
    const auto word = [](std::istream& is, auto& s) { is >> s; };
    for (const char* input : {"  hello world", "hello", "", "   ", "\t\nab\ncd ", "abc def ghi"}) {
        // A positive width caps the characters taken: with 3, "  hello world" is read as "hel",
        // "lo" and "wor". 0 and -1 mean no limit.
        for (std::streamsize width : {0, 3, 5, -1}) {
            CompareReads<stringEx, std::string>(input, width, 3, word);
        }
    }
    std::istringstream is("  hello world");
    stringEx s;
    is >> s;
    EXPECT_STREQ(s.CStr(), "hello");
    is.width(3);
    stringEx t;
    is >> t;
    EXPECT_STREQ(t.CStr(), "wor");
}

TEST(StreamExtract, NothingLeftLeavesTheStringUnchanged) {
    // Skipping blanks reaches the end of the input, which sets eofbit and failbit before the
    // target is touched.
    std::istringstream is("   ");
    stringEx s("kept");
    is >> s;
    EXPECT_STREQ(s.CStr(), "kept");
    EXPECT_TRUE(is.eof());
    EXPECT_TRUE(is.fail());
}

TEST(StreamExtract, LinesAsForStdString) {
    const auto comma = [](std::istream& is, auto& s) {
        // Has to be if constexpr: the discarded branch is not instantiated, and std::getline would
        // not compile with a stringEx.
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(s)>, std::string>)
            std::getline(is, s, ',');
        else
            getline(is, s, ',');
    };
    // The byte 0xFF equals EOF when a signed char is compared directly, so it must not be taken
    // for the end of the input. "a,,b," covers an empty field and a delimiter as the last
    // character.
    for (const char* input : {"a,b", ",x", "", "abc", "a,,b,", "\xFF,z"}) {
        CompareReads<stringEx, std::string>(input, 0, 4, comma);
    }
    std::istringstream is("a,b");
    stringEx s;
    getline(is, s, ',');
    EXPECT_STREQ(s.CStr(), "a");
    // The input ends before another comma appears. Characters were taken, so only eofbit is set
    // and the read counts as a success.
    getline(is, s, ',');
    EXPECT_STREQ(s.CStr(), "b");
    EXPECT_TRUE(is.eof());
    EXPECT_FALSE(is.fail());
    // eofbit is still set from the last read, so this one fails at the sentry and s keeps "b".
    getline(is, s, ',');
    EXPECT_TRUE(is.fail());
    EXPECT_STREQ(s.CStr(), "b");

    std::istringstream lines("first\nsecond");
    stringEx line;
    getline(lines, line);
    EXPECT_STREQ(line.CStr(), "first");
}

TEST(StreamExtract, WideWordsAndLines) {
    std::wistringstream is(L"  \u00e9t\u00e9 hiver\nprintemps;\u00e9t\u00e9");
    wstringEx s;
    is >> s;
    EXPECT_EQ(std::wstring(s.CStr()), L"\u00e9t\u00e9");
    is >> std::ws;
    // std::ws has just removed the blank after the first word; getline does not skip blanks and
    // would have kept it.
    getline(is, s);
    EXPECT_EQ(std::wstring(s.CStr()), L"hiver");
    getline(is, s, L';');
    EXPECT_EQ(std::wstring(s.CStr()), L"printemps");
    getline(is, s, L';');
    EXPECT_EQ(std::wstring(s.CStr()), L"\u00e9t\u00e9");
    EXPECT_TRUE(is.eof());
}

// A buffer that yields its text and then throws instead of reporting the end.
class ThrowingSource : public std::streambuf {
public:
    explicit ThrowingSource(std::string text) : text_(std::move(text)) {
        // The get area points into the member text_, which is already initialised here, so the
        // pointers stay valid as long as the buffer lives.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    // Called only when the get area is used up, so the whole text is delivered before the
    // exception.
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string text_;
};

TEST(StreamExtract, BufferExceptionBecomesBadbitAndKeepsWhatWasRead) {
    ThrowingSource ourBuf("abc"), oracleBuf("abc");
    std::istream ours(&ourBuf), oracle(&oracleBuf);
    stringEx s;
    std::string expected;
    // The word has no blank after it, so the read goes on past 'c' into the throwing underflow.
    // The three characters already taken must still end up in s.
    ours >> s;
    oracle >> expected;
    EXPECT_EQ(ours.rdstate(), oracle.rdstate());
    EXPECT_TRUE(ours.bad());
    EXPECT_STREQ(s.CStr(), "abc");

    ThrowingSource lineBuf("xy");
    std::istream line(&lineBuf);
    line.exceptions(std::ios_base::badbit);
    stringEx l;
    // The exception leaves getline this time, and even on that path l must hold what was read
    // before it.
    EXPECT_THROW(getline(line, l), std::runtime_error);
    EXPECT_TRUE(line.bad());
    EXPECT_STREQ(l.CStr(), "xy");
}

} // namespace
