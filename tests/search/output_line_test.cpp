// The output line builder: every format key in the 8-bit and the wide flavour, literal text, the
// name keys and their order, matches at line ends and at terminators.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "output_line.h"
#include "sys_text.h"
#include "vn_test_util.h"

namespace {

// Runs the builder over one text and returns what it wrote.
template <class Ch> class Capture {
public:
    std::string Lines(const std::string& format, const std::basic_string<Ch>& text,
                      const vn::LineTerm<Ch>& term,
                      std::initializer_list<std::pair<uint64_t, uint64_t>> matches,
                      const std::string& name = "/base/dir/file.txt",
                      const std::string& rel = "dir/file.txt") {
        vn::OutputFormat fmt(format);
        vn::MatchLineWriter<Ch> w(fmt, m_out.Sink());
        w.BeginInput(text.data(), text.size(), term, name, rel);
        for (auto [off, len] : matches)
            w.FormatMatchLine(off, len);
        return m_out.Text();
    }

private:
    vntest::SinkCapture m_out{64};
};

const std::string kText = "first line\nsecond match here\nthird";

TEST(OutputLine, EveryKeyInTheEightBitFlavour) {
    // The match "match" starts at offset 18: line 2, which starts at 11, so line offset 8.
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"f:l:c", "dir/file.txt:2:second match here\n"},
        {"[F]:[l]:[o]nc", "[/base/dir/file.txt]:[2]:[8]\nsecond match here\n"},
        {"k", "match\n"},
        {"o O b B", "8 18 8 18\n"},
        {"x X", "8 12\n"},
        {"s S", "5 5\n"},
        {"rnt", "\r\n\t\n"},
        {"", "\n"},
        {"@:-", "@:-\n"},                  // no key letters: copied as they are
        {"file:l", "dir/file.txti2e:2\n"}, // every key letter is replaced
        {"fF", "dir/file.txtdir/file.txt\n"},
        {"Ff", "/base/dir/file.txtdir/file.txt\n"},
        {"C", "first line\nsecond match here\nthird\n"},
    };
    for (const Case& c : cases) {
        Capture<char> cap;
        EXPECT_EQ(c.want, cap.Lines(c.format, kText, vn::LineTerm<char>::Lf(), {{18, 5}})) << c.format;
    }
}

TEST(OutputLine, EveryKeyInTheWideFlavour) {
    const std::wstring text(kText.begin(), kText.end());
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"f:l:c", "dir/file.txt:2:second match here\n"},
        {"k|o|O|b|B|x|X|s|S", "match|8|18|32|72|8|12|5|20\n"},
        {"F", "/base/dir/file.txt\n"},
        {"C", "first line\nsecond match here\nthird\n"},
    };
    for (const Case& c : cases) {
        Capture<wchar_t> cap;
        EXPECT_EQ(c.want, cap.Lines(c.format, text, vn::LineTerm<wchar_t>::Lf(), {{18, 5}})) << c.format;
    }
}

TEST(OutputLine, LinesOfSeveralMatches) {
    Capture<char> cap;
    // At the very start, at the last character, past the end (nothing), and with length 0.
    EXPECT_EQ("1:1:first line\n3:5:third\n3:3::\n",
              cap.Lines("l:o:c", kText, vn::LineTerm<char>::Lf(), {{0, 5}, {kText.size() - 1, 1}}) +
                  Capture<char>().Lines("l:o:k:", kText, vn::LineTerm<char>::Lf(), {{31, 0}, {99, 1}}));
}

TEST(OutputLine, MatchesAtTerminators) {
    // A match that starts at a terminator belongs to the next line; its line offset is 0.
    const std::string crlf = "ab\r\ncd\r\n";
    Capture<char> a;
    EXPECT_EQ("2:0:cd\n2:0:cd\n2:1:cd\n",
              a.Lines("l:o:c", crlf, vn::LineTerm<char>::CrLf(), {{2, 1}, {3, 1}, {4, 1}}));
    Capture<char> b;
    EXPECT_EQ("2:0:cd\n", b.Lines("l:o:c", std::string("ab\ncd"), vn::LineTerm<char>::Lf(), {{2, 1}}));
    // CR line ends.
    Capture<char> c;
    EXPECT_EQ("3:1:z\n", c.Lines("l:o:c", std::string("x\ry\rz"), vn::LineTerm<char>::Cr(), {{4, 1}}));
}

// A wide line longer than a piece is written piece by piece; what comes out is the line narrowed
// whole, wherever the pieces end: in ASCII, in dense and sparse other text, with characters right at
// the pieces' edges, and with units that are no characters.
TEST(OutputLine, LongWideLineComesOutAsTheWholeLineNarrowed) {
    setenv("LC_ALL", "C.UTF-8", 1); // before the first conversion of this process
    constexpr size_t kPiece = vn::MatchLineWriter<wchar_t>::kWidePiece;
    const auto asciiRun = [](size_t n) {
        std::wstring t;
        for (size_t i = 0; i < n; ++i)
            t += wchar_t('a' + i % 26);
        return t;
    };
    const auto dense = [](size_t n) {
        const std::wstring mix = L"\u00e9\u4e2d\U0001F600x\u00df";
        std::wstring t;
        for (size_t i = 0; i < n; ++i)
            t += mix[i % mix.size()];
        return t;
    };
    std::wstring edges = asciiRun(3 * kPiece);
    for (size_t at : {kPiece - 1, kPiece, 2 * kPiece - 20, 2 * kPiece + 1})
        edges[at] = L'\u4e2d';
    std::wstring broken = asciiRun(2 * kPiece + 5);
    broken[kPiece + 2] = wchar_t(0xD800);   // a lone surrogate
    broken[kPiece + 9] = wchar_t(0x110000); // beyond Unicode
    const struct {
        const char* name;
        std::wstring line;
    } cases[] = {
        {"ascii", asciiRun(2 * kPiece + 777)},
        {"dense", dense(2 * kPiece + 3)},
        {"sparse", asciiRun(kPiece + 10) + L"\u00e9" + asciiRun(kPiece)},
        {"at the edges", edges},
        {"no characters", broken},
        {"one piece", dense(kPiece)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The match is the line less its first 5 characters; the name, the numbers and the literals
        // stand before and between the long texts.
        const std::wstring text = L"head\n" + c.line + L"\ntail";
        const uint64_t off = 5 + 5, len = c.line.size() - 5;
        Capture<wchar_t> cap;
        const std::string got =
            cap.Lines("F:l:o<c>[k]s", text, vn::LineTerm<wchar_t>::Lf(), {{off, len}}, "/d/\xc3\xa9.txt");
        Zorv::wstringEx name;
        vn::SysToWideChecked(name, Zorv::stringEx("/d/\xc3\xa9.txt"));
        const std::wstring whole = std::wstring(name.CStr(), name.Length()) + L":2:6<" + c.line + L">[" +
                                   c.line.substr(5) + L"]" + std::to_wstring(len) + L"\n";
        Zorv::stringEx narrowed;
        vn::WideToSysChecked(narrowed, Zorv::wstringEx(whole.data(), whole.size()));
        EXPECT_TRUE(got == std::string(narrowed.CStr(), narrowed.Length()))
            << got.size() << " bytes against " << narrowed.Length();
    }
}

} // namespace
