// The output line builder: every format key in the 8-bit and the wide flavour, literal text, the
// name keys and their order, matches at line ends and at terminators.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "output_line.h"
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

} // namespace
