// An input whose reading fails part way leaves nothing behind in the matcher: the next input of the
// run is searched as if it came first, however far the failed one's search had gone with a match
// still open.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "input_window.h"
#include "matchers.h"
#include "searcher.h"
#include "support/strings.h"
#include "vn_test_util.h"

namespace {

// Standard input reads `text` and then fails (EIO): the text is a private mapping followed by a
// page that is not mapped, read through the process's own memory file from the mapping's start.
class FailingStdin {
public:
    explicit FailingStdin(const std::string& text) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_len = (text.size() + page - 1) / page * page;
        void* p = mmap(nullptr, m_len + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(MAP_FAILED, p);
        m_map = static_cast<char*>(p);
        std::memset(m_map, 'z', m_len);
        std::memcpy(m_map, text.data(), text.size());
        munmap(m_map + m_len, page);
        const int fd = open("/proc/self/mem", O_RDONLY);
        EXPECT_LE(0, fd);
        EXPECT_EQ(off_t(reinterpret_cast<uintptr_t>(m_map)),
                  lseek(fd, off_t(reinterpret_cast<uintptr_t>(m_map)), SEEK_SET));
        m_saved = dup(0);
        dup2(fd, 0);
        close(fd);
    }
    ~FailingStdin() {
        dup2(m_saved, 0);
        close(m_saved);
        munmap(m_map, m_len);
    }
    FailingStdin(const FailingStdin&) = delete;
    FailingStdin& operator=(const FailingStdin&) = delete;

private:
    char* m_map = nullptr;
    size_t m_len = 0;
    int m_saved = -1;
};

struct FailedThenNext {
    const char* name;
    const char* pattern;
    bool newlineSensitive;
    std::string failing; // read until the read fails, through a window of 4 KiB
    std::string next;    // a file searched after it
    const char* want;    // the next input's result lines, as when it is searched first
};

// The next input's result lines ("B:s"), searched first by a new searcher and matcher, or after
// the failing input (`afterFailing`) by the same ones.
std::string SearchNext(const FailedThenNext& c, bool afterFailing) {
    vntest::TempDir t;
    t.Write("next", c.next);
    const Zorv::RegexHandle h = vn::CompileRegexPattern(Zorv::stringEx(c.pattern), Zorv::stringEx(c.pattern),
                                                        false, c.newlineSensitive);
    EXPECT_TRUE(h);
    const vn::OutputFormat format("B:s");
    const std::string name = "in";
    const vn::InputNames names{&name, [] { return std::string("in"); }};
    vntest::SinkCapture cap(128);
    vn::RunCounters counters;
    auto m = vn::MakeRegexMatcher<char>(h);
    vn::Searcher<char> s(*m, format, cap.Sink(), counters, 0, false);
    if (afterFailing) {
        FailingStdin failing_stdin(c.failing);
        vn::InputWindow in(4096); // many windows before the read fails
        in.OpenStandardInput(false);
        vn::LineTerm<char> term = vn::LineTerm<char>::Lf();
        EXPECT_EQ(vn::SearchOutcome::Failed, s.SearchInput(in, term, false, names)) << c.name;
        EXPECT_EQ(EIO, in.Error()) << c.name;
        in.Close();
        EXPECT_EQ("", cap.Text()) << c.name;
    }
    vn::InputWindow in;
    EXPECT_EQ(vn::ReadStatus::Ok, in.OpenFile(t / "next", false));
    vn::LineTerm<char> term = vn::LineTerm<char>::Lf();
    EXPECT_EQ(vn::SearchOutcome::Searched, s.SearchInput(in, term, false, names)) << c.name;
    return cap.Text();
}

TEST(FailedInput, TheNextInputIsSearchedAsIfItCameFirst) {
    const FailedThenNext cases[] = {
        // A match that may cross lines opens at the failed input's first character and stays open
        // through many windows; the next input holds a match at its start.
        {"open across lines", "e.*Q", false, ZorvTest::RepeatedTo("e abc\n", 40000),
         "e Q\n" + ZorvTest::RepeatedTo("e abc\n", 300000), "0:3\n"},
        // Searched by whole lines, but a line longer than the window is searched as it arrives: the
        // failed input's search is left undecided at 1000 (where "x" opens a match that its window
        // never ends), having seen no "QQ" for a window's length beyond. The next input's second
        // search begins at 1000 too, inside a line, with a "QQ" two characters on.
        {"long line left undecided", "x[a-z]*QQ", true,
         std::string(1000, 'z') + "x" + std::string(40000, 'a'),
         "x" + std::string(997, 'a') + "QQxbQQ\n" + ZorvTest::RepeatedTo("zzzz\n", 100000),
         "0:1000\n1000:4\n"},
    };
    for (const FailedThenNext& c : cases) {
        EXPECT_EQ(c.want, SearchNext(c, false)) << c.name;
        EXPECT_EQ(c.want, SearchNext(c, true)) << c.name;
    }
}

} // namespace
