// Standard input from a pipe whose writer delivers long lines in small pieces, each read bringing
// one piece: every match, line number, offset, line and block comes out as from the same text read
// from a file, for every search kind, 8-bit and wide; and the work stays linear in the input's
// length: a line that takes many reads to arrive is looked through for its end once, not once per
// read, and no matcher is handed the same characters again round after round.
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "input_window.h"
#include "piped_stdin.h"
#include "searcher.h"
#include "vn_test_util.h"

namespace {

using vntest::PipedStdin;

const std::string kName = "/d/in.txt";

// Passes every call on to a matcher and adds up the characters each search is handed from where it
// may begin: up to the window's end (for a matcher that searches whole lines only, up to the end of
// the window's whole lines, which it must be given rather than look for itself), or up to the end
// of the match it finds.
template <class Ch> class Handed final : public vn::IMatcher<Ch> {
public:
    Handed(std::unique_ptr<vn::IMatcher<Ch>> inner, bool wholeLines)
        : m_inner(std::move(inner)), m_wholeLines(wholeLines) {}
    bool Next(const Ch* text, uint64_t len, uint64_t from, const vn::LineTerm<Ch>& term, uint64_t& offset,
              uint64_t& length) override {
        return m_inner->Next(text, len, from, term, offset, length);
    }
    bool NextIn(const vn::TextWindow<Ch>& w, uint64_t from, const vn::LineTerm<Ch>& term, uint64_t& offset,
                uint64_t& length) override {
        EXPECT_NE(vn::npos, w.linesEnd);
        uint64_t end = m_wholeLines && !w.atEnd ? w.linesEnd : w.End();
        const bool found = m_inner->NextIn(w, from, term, offset, length);
        // A search that finds a match stops at its end.
        if (found && w.base + offset + length < end) end = w.base + offset + length;
        if (end > w.base + from) handed += end - (w.base + from);
        return found;
    }
    bool SingleMatch() const override { return m_inner->SingleMatch(); }
    uint64_t Span() const override { return m_inner->Span(); }
    uint64_t ClearedTo(const vn::TextWindow<Ch>& w, uint64_t start) const override {
        return m_inner->ClearedTo(w, start);
    }
    bool BeginInput(const vn::LineTerm<Ch>& term) override { return m_inner->BeginInput(term); }
    bool LineRange(uint64_t& first, uint64_t& last) const override { return m_inner->LineRange(first, last); }

    uint64_t handed = 0;

private:
    std::unique_ptr<vn::IMatcher<Ch>> m_inner;
    bool m_wholeLines;
};

struct Work {
    uint64_t lineEndLooks = 0; // the searcher's looks for line ends
    uint64_t handed = 0;       // characters handed to the matcher
};

template <class Ch>
std::string Search(vn::IMatcher<Ch>& m, const std::string& format, vn::InputWindow& in, vn::LineTerm<Ch> term,
                   bool detect, uint64_t* lineEndLooks = nullptr) {
    vntest::SinkCapture cap(128);
    const vn::OutputFormat fmt(format);
    vn::RunCounters counters;
    vn::Searcher<Ch> s(m, fmt, cap.Sink(), counters, 0, false);
    const std::string name = kName;
    EXPECT_EQ(vn::SearchOutcome::Searched,
              s.SearchInput(in, term, detect, vn::InputNames{&name, [] { return std::string("in.txt"); }}));
    if (lineEndLooks) *lineEndLooks = s.LineEndLooks();
    return cap.Text();
}

// The search of the text read from a file (8-bit: as it is; wide: as native wide characters).
template <class Ch>
std::string FromFile(vn::IMatcher<Ch>& m, const std::string& format, const std::string& text,
                     vn::LineTerm<Ch> term, bool detect) {
    vntest::TempDir t;
    if constexpr (sizeof(Ch) == 1) {
        t.Write("in", text);
    } else {
        const std::wstring wide(text.begin(), text.end());
        t.Write("in", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)));
    }
    vn::InputWindow in;
    EXPECT_EQ(vn::ReadStatus::Ok, in.OpenFile(t / "in", sizeof(Ch) != 1));
    return Search(m, format, in, term, detect);
}

// The search of the text delivered through standard input in pieces (wide: converted as it comes).
template <class Ch>
std::string FromPipe(Handed<Ch>& m, const std::string& format, const std::string& text, vn::LineTerm<Ch> term,
                     bool detect, size_t piece, Work& work) {
    vn::InputWindow in;
    PipedStdin feed(text, piece);
    in.OpenStandardInput(sizeof(Ch) != 1);
    const std::string out = Search<Ch>(m, format, in, term, detect, &work.lineEndLooks);
    in.Close();
    work.handed = m.handed;
    return out;
}

// Short lines around three long ones: one with a few needles (one right at its end), one without,
// and one without a terminator that ends the input.
std::string LongLines(std::mt19937& rng, const std::string& eol, size_t longLen) {
    auto filler = [&](size_t n) {
        std::string s(n, 'a');
        for (size_t i = 0; i < n / 50; ++i)
            s[rng() % n] = "b c"[rng() % 3];
        return s;
    };
    std::string longOne = filler(longLen);
    for (size_t at : {size_t(17), longLen / 3, longLen / 2 + 1, longLen - 3})
        longOne.replace(at, 3, "xyz");
    return "first xyz line" + eol + eol + longOne + eol + "short b xyz" + eol + filler(longLen) + eol +
           "xyz again" + eol + filler(longLen / 2) + "xyyz";
}

struct Kind {
    const char* name;
    bool wholeLines; // searches whole lines only
    std::function<std::unique_ptr<vn::IMatcher<char>>()> make8;
    std::function<std::unique_ptr<vn::IMatcher<wchar_t>>()> makeWide;
};

std::vector<Kind> Kinds() {
    auto regex = [](const char* pattern, bool icase, bool newlineSensitive, const char* name) {
        const std::string p(pattern);
        const Zorv::RegexHandle h8 = vn::CompileRegexPattern(
            Zorv::stringEx(p.c_str()), Zorv::stringEx(p.c_str()), icase, newlineSensitive);
        const std::wstring wp(p.begin(), p.end());
        const Zorv::RegexHandle hw = vn::CompileRegexPattern(
            Zorv::wstringEx(wp.c_str()), Zorv::stringEx(p.c_str()), icase, newlineSensitive);
        // Searched a whole line at a time unless its matches may cross line ends.
        return Kind{name, newlineSensitive, [h8] { return vn::MakeRegexMatcher<char>(h8); },
                    [hw] { return vn::MakeRegexMatcher<wchar_t>(hw); }};
    };
    return {
        {"-f", false, [] { return vn::MakePlainMatcher<char>("xyz"); },
         [] { return vn::MakePlainMatcher<wchar_t>(L"xyz"); }},
        {"-fic", false, [] { return vn::MakeNoCaseMatcher<char>("XyZ"); },
         [] { return vn::MakeNoCaseMatcher<wchar_t>(L"XyZ"); }},
        regex("b?xy+z", false, true, "-r"),
        regex("B?XY+Z", true, true, "-ric"),
        regex("[xy][yz]+", false, true, "-r without a literal"),
        regex("yz[^x]{0,3}x", false, false, "-rnnl"),
        regex("\\sa[bc]", false, false, "-rnnl across a line end"),
        {"-l 2-3", false, [] { return vn::MakeLineRangeMatcher<char>(2, 3); },
         [] { return vn::MakeLineRangeMatcher<wchar_t>(2, 3); }},
        {"-l 4-", false, [] { return vn::MakeLineRangeMatcher<char>(4, ~uint64_t(0)); },
         [] { return vn::MakeLineRangeMatcher<wchar_t>(4, ~uint64_t(0)); }},
    };
}

struct Ending {
    const char* eol;
    vn::LineTerm<char> term8;
    vn::LineTerm<wchar_t> termWide;
    bool detect;
};

const Ending kEndings[] = {
    {"\n", vn::LineTerm<char>::Lf(), vn::LineTerm<wchar_t>::Lf(), false},
    {"\r\n", vn::LineTerm<char>::CrLf(), vn::LineTerm<wchar_t>::CrLf(), true},
    {"\r", vn::LineTerm<char>::Cr(), vn::LineTerm<wchar_t>::Cr(), false},
};

// Formats that show the line (and so hold it), that show only numbers and the match, and blocks.
const char* const kFormats[] = {"c", "l:o:O:s:[k]", "l|c|k"};

template <class Ch>
void CheckKind(const Kind& kind, const std::function<std::unique_ptr<vn::IMatcher<Ch>>()>& make,
               size_t longLen) {
    std::mt19937 rng(35);
    for (const Ending& e : kEndings) {
        const std::string text = LongLines(rng, e.eol, longLen);
        vn::LineTerm<Ch> term;
        if constexpr (sizeof(Ch) == 1)
            term = e.term8;
        else
            term = e.termWide;
        for (const char* format : kFormats) {
            auto reference = make();
            const std::string want = FromFile<Ch>(*reference, format, text, term, e.detect);
            for (size_t piece : {size_t(997), size_t(4096)}) {
                Handed<Ch> m(make(), kind.wholeLines);
                Work work;
                ASSERT_EQ(want, FromPipe<Ch>(m, format, text, term, e.detect, piece, work))
                    << kind.name << " format " << format << " eol " << int(e.eol[0]) << " piece " << piece;
                // Each character looked at for a line end a few times at most, however many reads
                // a line takes (about 170 here for the longest).
                EXPECT_LE(work.lineEndLooks, 3 * text.size())
                    << kind.name << " format " << format << " piece " << piece;
                EXPECT_LE(work.handed, 2 * text.size() + 64 * (text.size() / piece + 2))
                    << kind.name << " format " << format << " piece " << piece;
            }
        }
    }
}

TEST(PipeLongLine, EightBitPiecesAgreeWithTheFileAndStayLinear) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        CheckKind<char>(k, k.make8, 170000);
    }
}

TEST(PipeLongLine, WidePiecesAgreeWithTheFileAndStayLinear) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        CheckKind<wchar_t>(k, k.makeWide, 60000);
    }
}

} // namespace
