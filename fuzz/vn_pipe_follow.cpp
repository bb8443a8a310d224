// A match that runs to the text's end, followed forwards as the text arrives rather than held
// (`.+$`, `[^x]*$`, `(?n).*$`, `a*$|b*`, classes with runs): patterns built mostly of the shapes
// whose every match ends at the text's end, and of their neighbours.
//
// Two oracles. The scanner: RegexScanner's forward read (BeginToEnd, ToEndOver over pieces of random
// sizes, ToEndBegin) from the text's start or a place inside it, with and without not-EOL, gives the
// engine's whole search's first match (RegexSearchFirst), and the match it reports is one: a search
// begun there finds a match there that reaches the text's end. The searcher: vn's search over
// standard input from a pipe, through a small window (so that a far-reaching match is followed
// after 16 windows), the pipe delivering the text in pieces of random sizes, prints what the
// result-line writer prints over the whole input held at once; for the shapes that are followed the
// window's block stays within 32 windows.
//
// Input: byte 0 the pattern's shape (bit 7: the pattern is given in the input), bytes 1-4 the
// pieces of the built pattern, byte 5 flags (bits 0-1 the output format, bit 2 CR LF lines, bits 3-4
// the text's alphabet, bit 5 the pipe delivers pieces, bits 6-7 how long the text is made), byte 6
// the window, byte 7 where inside the text the scanner's second read begins; then, for a given
// pattern, its length (mod 24) and the pattern; then the contents, repeated to the text's length.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input_window.h"
#include "matchers.h"
#include "oracle.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"
#include "searcher.h"
#include "vn_fuzz.h"

using namespace Zorv;

namespace {

using vnfuzz::Capture;
using vnfuzz::Fail;
using vnfuzz::kName;
using vnfuzz::Whole;

// Random sizes for the pieces, drawn from the input so that a finding replays.
struct Draw {
    uint64_t s;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Mostly a few bytes, now and then a long stretch.
    size_t Piece() {
        const uint64_t r = Next();
        return r % 8 == 0 ? size_t(1 + (r >> 8) % 2000) : size_t(1 + (r >> 8) % 97);
    }
};

// Atoms that run far (a class that holds the newline and most bytes), stop at a byte or take few;
// repeats; ends; what stands in front; other branches, ending at the text's end or not.
const char* const kAtoms[] = {".",    "[^;]", "[^x]",   "a",   "[ab]",    "(a|b)", "\\S",     "\\s",
                              "(a|)", "[^#]", "[^a-z]", "\\w", "[^;\\n]", "x",     "(ab|b;)", "[[:alpha:]]"};
const char* const kRepeats[] = {"*", "+", "", "?", "*?", "+?", "{1,3}", "{2,}"};
const char* const kEnds[] = {"$", "$", "$", "\\s*$", ";?$", "", "$", "\\y$"};
const char* const kFronts[] = {"", "", "(?n)", "^", "(?i)", "x", "\\y", "(?n)^"};
const char* const kBranches[] = {"", "", "", "|b*", "|q", "|x+$", "|(a|b)*$", "|;"};

std::string Built(uint8_t shape, const uint8_t* p) {
    std::string re = "***:";
    re += kFronts[shape % 8];
    const unsigned atoms = 1 + (shape >> 3) % 3;
    for (unsigned i = 0; i < atoms; ++i) {
        re += kAtoms[p[i] % 16];
        re += kRepeats[(p[i] >> 4) % 8];
    }
    re += kEnds[p[3] % 8];
    re += kBranches[(p[3] >> 3) % 8];
    return re;
}

// Texts dense in the bytes the atoms stop at or take, steady runs, and any bytes.
const char* const kAlphabets[] = {"ab;x \n#q", "aaaaaaab", "ab ab;\n\n", nullptr};

// Standard input from a pipe while it lives. With pieces, a thread writes the text a piece at a
// time, each only once the reader has taken everything before it (so that every read brings one
// piece at most, the same on every run); else the text is in the pipe before the search begins.
class PipeStdin {
public:
    PipeStdin(const std::string& text, std::vector<size_t> pieces) {
        int fds[2];
        if (::pipe(fds) != 0) Fail("pipe");
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        m_saved = ::dup(0);
        ::dup2(fds[0], 0);
        m_read = fds[0];
        m_write = fds[1];
        if (pieces.empty()) {
            if (::write(m_write, text.data(), text.size()) != ssize_t(text.size())) Fail("filling the pipe");
            ::close(m_write);
            m_write = -1;
        } else {
            m_thread = std::thread([this, &text, pieces = std::move(pieces)] { Feed(text, pieces); });
        }
    }
    ~PipeStdin() {
        // The reader's end goes first: a writer blocked on a full pipe (the search stopped reading)
        // is woken with EPIPE.
        m_done = true;
        ::dup2(m_saved, 0);
        ::close(m_saved);
        ::close(m_read);
        if (m_thread.joinable()) m_thread.join();
    }
    PipeStdin(const PipeStdin&) = delete;
    PipeStdin& operator=(const PipeStdin&) = delete;

private:
    void Feed(const std::string& text, const std::vector<size_t>& pieces) {
        size_t at = 0;
        for (size_t k = 0; at < text.size() && !m_done; ++k) {
            const size_t n = k < pieces.size() ? std::min(pieces[k], text.size() - at) : text.size() - at;
            const ssize_t r = ::write(m_write, text.data() + at, n);
            if (r <= 0) break;
            at += size_t(r);
            while (!m_done) {
                int unread = 0;
                if (::ioctl(m_write, FIONREAD, &unread) != 0 || unread == 0) break;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        ::close(m_write);
    }

    int m_saved = -1, m_read = -1, m_write = -1;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The forward read from `from` in pieces against the whole search from there.
void CheckScanner(const RegexHandle& h, RegexScanner& scan, const std::string& text, uint64_t from,
                  bool notEol, Draw& draw) {
    const int64_t before = from > 0 ? static_cast<unsigned char>(text[from - 1]) : -1;
    AreMatch want{-1, -1};
    const int rc = RegexSearchFirst(h, text.data() + from, text.size() - from, before, notEol, want);
    if (rc != ARE_OK && rc != ARE_NO_MATCH) return; // the engine's budget: nothing to compare
    if (rc == ARE_OK && uint64_t(want.end) != text.size() - from)
        Fail("a pattern the scanner follows to the end matched short of the end, from " +
             std::to_string(from));
    RegexScanner::ToEnd f;
    scan.BeginToEnd(f, from, before);
    for (uint64_t at = from; at < text.size();) {
        const uint64_t n = std::min<uint64_t>(draw.Piece(), text.size() - at);
        scan.ToEndOver(f, text.data() + at, n);
        at += n;
        if (f.at != at)
            Fail("the forward read stands at " + std::to_string(f.at) + ", not " + std::to_string(at));
    }
    const uint64_t begin = scan.ToEndBegin(f, notEol);
    const uint64_t expected = rc == ARE_OK ? from + uint64_t(want.start) : npos;
    if (begin != expected)
        Fail("followed from " + std::to_string(from) + (notEol ? " (not-EOL)" : "") +
             ": the match begins at " + (begin == npos ? std::string("none") : std::to_string(begin)) +
             ", the whole search's at " +
             (expected == npos ? std::string("none") : std::to_string(expected)));
    if (begin == npos) return;
    // A match there: the search begun at it finds it, to the end.
    AreMatch m{-1, -1};
    const int64_t in = begin > 0 ? static_cast<unsigned char>(text[begin - 1]) : -1;
    if (RegexSearchFirst(h, text.data() + begin, text.size() - begin, in, notEol, m) != ARE_OK ||
        m.start != 0 || uint64_t(m.end) != text.size() - begin)
        Fail("no match begins at " + std::to_string(begin) + " and reaches the end");
}

const char* const kFollowed[] = {"O:s", "", "X|F|B:S|t"};
const char* const kHeld = "s|k";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    fuzzing::Input in(data, size);
    uint8_t head[8];
    for (uint8_t& b : head)
        b = in.Byte();
    const std::string re = head[0] & 0x80 ? "***:" + in.Counted(24) : Built(head[0], head + 1);
    const uint8_t flags = head[5];
    const uint64_t window = 64 + uint64_t(head[6] % 16) * 32;
    std::string contents = in.Rest();
    if (contents.empty()) contents = "a";
    if (const char* abc = kAlphabets[(flags >> 3) % 4])
        for (char& c : contents)
            c = abc[static_cast<unsigned char>(c) % 8];

    RegexHandle h;
    try {
        h = vn::CompileRegexPattern(stringEx(re.data(), re.size()), stringEx("p"), false, false);
    } catch (const vn::FatalError&) {
        return 0; // a pattern the engine refuses
    }
    RegexScanner scan(h);
    const bool follows = scan.CanFollowToEnd();
    // Long enough to be followed (16 windows) where the pattern may be; a neighbour that matches the
    // empty string inside the text is searched from every place, so its text stays short.
    const uint64_t lengths[] = {3 * window, 20 * window, 24 * window, 40 * window};
    uint64_t length = lengths[flags >> 6];
    if (!follows && (h.Get()->regex.info & ARE_INFO_EMPTY_MATCH)) length = std::min<uint64_t>(length, 2048);
    std::string text;
    while (text.size() < length)
        text += contents;
    text.resize(length - contents.size() % 7);
    if (flags & 4)
        for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2))
            text.insert(i, 1, '\r');

    Draw draw{0x9E3779B97F4A7C15ull ^ (uint64_t(head[0]) << 8 | head[7]) ^ (text.size() << 20)};
    if (follows)
        for (const bool notEol : {false, true}) {
            CheckScanner(h, scan, text, 0, notEol, draw);
            CheckScanner(h, scan, text, uint64_t(head[7]) * text.size() / 256, notEol, draw);
        }

    const vn::LineTerm<char> term = flags & 4 ? vn::LineTerm<char>::CrLf() : vn::LineTerm<char>::Lf();
    const char* format = (flags & 3) == 3 ? kHeld : kFollowed[flags & 3];
    const vn::OutputFormat fmt(format);
    std::string want, got;
    uint64_t peak = 0;
    try {
        auto whole = vn::MakeRegexMatcher<char>(h);
        want = Whole<char>(*whole, fmt, text, term, false);
        auto piped = vn::MakeRegexMatcher<char>(h);
        std::vector<size_t> pieces;
        if (flags & 0x20) {
            // Pieces over the first windows and around where a match is followed; the rest at once.
            for (uint64_t at = 0; at < 18 * window && at < text.size() && pieces.size() < 60;) {
                pieces.push_back(draw.Piece());
                at += pieces.back();
            }
        }
        PipeStdin stdinPipe(text, std::move(pieces));
        Capture cap;
        vn::RunCounters counters;
        vn::Searcher<char> s(*piped, fmt, cap.Sink(), counters, 0, false);
        vn::InputWindow input(window);
        input.OpenStandardInput(false);
        const std::string name = kName;
        vn::LineTerm<char> t = term;
        if (s.SearchInput(input, t, false, vn::InputNames{&name, [] { return std::string("in.txt"); }}) !=
            vn::SearchOutcome::Searched)
            Fail("the piped input was not searched");
        peak = input.PeakBytes();
        input.Close();
        got = cap.Text();
    } catch (const vn::FatalError&) {
        return 0; // the engine gave up (its budget): not a result to compare
    }
    if (want != got)
        Fail(re + ", window " + std::to_string(window) + ", format '" + format +
             "': the piped search printed\n" + got.substr(0, 400) + "\n--- the whole input gives\n" +
             want.substr(0, 400));
    // Each offset and size printed is a match: the engine's search begun there finds it.
    if (std::string(format) == "O:s")
        for (size_t at = 0; at < got.size();) {
            const size_t eol = got.find('\n', at);
            const std::string line = got.substr(at, eol - at);
            at = eol == std::string::npos ? got.size() : eol + 1;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) Fail("a line without its size: " + line);
            const uint64_t o = std::stoull(line.substr(0, colon)), n = std::stoull(line.substr(colon + 1));
            AreMatch m{-1, -1};
            const int64_t before = o > 0 ? static_cast<unsigned char>(text[o - 1]) : -1;
            if (o > text.size() ||
                RegexSearchFirst(h, text.data() + o, text.size() - o, before, false, m) != ARE_OK ||
                m.start != 0 || uint64_t(m.end) != n)
                Fail(re + ": no match of " + std::to_string(n) + " bytes begins at " + std::to_string(o));
        }
    // A followed match holds no more than the windows held before it was followed.
    if (follows && format != kHeld && !RegexSplitsAtLineEnds(h, '\n') && !RegexSplitsAtLineEnds(h, '\r') &&
        RegexCanStream(h) && peak > 32 * window)
        Fail(re + ": the block grew to " + std::to_string(peak) + " bytes, window " + std::to_string(window));
    return 0;
}
