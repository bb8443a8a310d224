// A search that goes on behind a match judges a word constraint at its first position by the
// character in front of it, as one search of the whole input would: 8-bit and -unicode, from a file
// and from a pipe, on short lines, on many lines that fill several of vn's windows, and on one line
// longer than a window.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

namespace {

using vntest::Quote;
using vntest::TempDir;

struct Case {
    const char* pattern; // the -r: or -ric: argument's value
    bool icase;
    const char* text;    // one line without its terminator
    const char* matches; // offset:length of every match in the line, character units, blank-separated
};

// Every match is behind another one's end; the constraint at that end sees the character before it.
const Case kCases[] = {
    {"***:foo|\\ybar\\y", false, "foobar xbar bar", "0:3 12:3"},
    {"***:foo|\\Ybar", false, "foobar xbar bar", "0:3 3:3 8:3"},
    {"***:foo|\\y-\\y", false, "foo-bar", "0:3 3:1"},
    // Empty matches only at real boundaries; the one in front of the line end too.
    {"***:\\y(ab|)\\y", false, "xxab ab", "0:0 4:0 5:2 7:0"},
    {"***:foo|\\mbar", false, "foobar bar", "0:3 7:3"},
    {"***:foo|\\M-", false, "foo-bar", "0:3 3:1"},
    {"***:foo|\\ybar\\y", true, "FOOBAR XBAR BAR", "0:3 12:3"},
    // A constraint inside a lookahead at the search's start.
    {"***:foo|(?=\\ybar)", false, "foobar bar", "0:3 7:0"},
    // A match that may hold the line end: searched window by window.
    {"***:foo|\\ybar\\y\\s?", false, "foobar xbar bar", "0:3 12:4"},
    // The text's start is where the input starts, not where a search goes on.
    {"***:\\Aa", false, "aaa", "0:1"},
};

// The matches of `c` in `copies` copies of its line, each copy followed by `sep`, as vn prints them
// with -o:O:s (those of the first copy alone for a pattern anchored at the text's start).
std::string Expected(const Case& c, int copies, const std::string& sep) {
    if (std::string(c.pattern).find("\\A") != std::string::npos) copies = 1;
    const uint64_t unit = std::string(c.text).size() + sep.size();
    std::vector<std::pair<uint64_t, uint64_t>> one;
    const std::string m = c.matches;
    for (size_t at = 0; at < m.size();) {
        size_t end = m.find(' ', at);
        if (end == std::string::npos) end = m.size();
        const std::string item = m.substr(at, end - at);
        const size_t colon = item.find(':');
        one.emplace_back(std::stoull(item.substr(0, colon)), std::stoull(item.substr(colon + 1)));
        at = end + 1;
    }
    std::string out;
    for (uint64_t k = 0; k < uint64_t(copies); ++k)
        for (const auto& [off, len] : one)
            out += std::to_string(k * unit + off) + ":" + std::to_string(len) + "\n";
    return out;
}

// vn's output for the text as a file (or piped in), 8-bit or widened under -unicode.
std::string RunOn(const TempDir& t, const Case& c, const std::string& text, bool wide, bool pipe) {
    if (wide)
        t.WriteWide("in.txt", text);
    else
        t.Write("in.txt", text);
    const std::string args =
        (wide ? "-unicode " : "") + Quote(std::string(c.icase ? "-ric:" : "-r:") + c.pattern) + " -o:O:s";
    // A -unicode pipe carries the 8-bit text, which vn converts.
    if (pipe) {
        t.Write("pipe.txt", text);
        return vntest::Shell("cat " + Quote(t / "pipe.txt") + " | LC_ALL=C.UTF-8 " + VN_BINARY + " " + args);
    }
    return vntest::Shell("LC_ALL=C.UTF-8 " + std::string(VN_BINARY) + " " + args + " " + Quote(t / "in.txt"));
}

// One line; about 300 KB of lines (more than one of vn's windows); one line of about 300 KB.
struct Shape {
    const char* name;
    bool many;
    const char* sep;
    bool oneLine;
};
const Shape kShapes[] = {
    {"line", false, "\n", false}, {"lines", true, "\n", false}, {"longline", true, " ", true}};

class VnWordContext : public testing::TestWithParam<Shape> {};

} // namespace

TEST_P(VnWordContext, SearchBehindAMatchSeesTheCharacterInFront) {
    TempDir t;
    const Shape& s = GetParam();
    for (const Case& c : kCases) {
        const int copies = s.many ? int(300000 / (std::string(c.text).size() + 1)) : 1;
        std::string text;
        for (int k = 0; k < copies; ++k)
            text += std::string(c.text) + s.sep;
        if (s.oneLine) text += "\n";
        const std::string want = Expected(c, copies, s.sep);
        for (bool wide : {false, true})
            for (bool pipe : {false, true}) {
                SCOPED_TRACE(std::string(c.pattern) + " on " + c.text + (wide ? " (wide, " : " (") +
                             (pipe ? "pipe)" : "file)"));
                const std::string got = RunOn(t, c, text, wide, pipe);
                EXPECT_TRUE(got == want) << "got " << got.substr(0, 200) << "\nwant " << want.substr(0, 200);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, VnWordContext, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });
