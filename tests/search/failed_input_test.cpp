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

// A match that may cross lines opens at the failed input's first character and stays open through
// many windows; the next input holds a match at its start.
TEST(FailedInput, TheNextInputIsSearchedAsIfItCameFirst) {
    const std::string failing = ZorvTest::RepeatedTo("e abc\n", 40000);
    const std::string next = "e Q\n" + ZorvTest::RepeatedTo("e abc\n", 300000);
    vntest::TempDir t;
    t.Write("next", next);
    const Zorv::RegexHandle h =
        vn::CompileRegexPattern(Zorv::stringEx("e.*Q"), Zorv::stringEx("e.*Q"), false, false);
    ASSERT_TRUE(h);
    const vn::OutputFormat format("B:s");
    const std::string name = "in";
    const vn::InputNames names{&name, [] { return std::string("in"); }};
    auto searchNext = [&](vn::Searcher<char>& s) {
        vn::InputWindow in;
        EXPECT_EQ(vn::ReadStatus::Ok, in.OpenFile(t / "next", false));
        vn::LineTerm<char> term = vn::LineTerm<char>::Lf();
        EXPECT_EQ(vn::SearchOutcome::Searched, s.SearchInput(in, term, false, names));
    };

    std::string want;
    {
        vntest::SinkCapture cap(128);
        vn::RunCounters counters;
        auto m = vn::MakeRegexMatcher<char>(h);
        vn::Searcher<char> s(*m, format, cap.Sink(), counters, 0, false);
        searchNext(s);
        want = cap.Text();
    }
    EXPECT_EQ("0:3\n", want);

    vntest::SinkCapture cap(128);
    vn::RunCounters counters;
    auto m = vn::MakeRegexMatcher<char>(h);
    vn::Searcher<char> s(*m, format, cap.Sink(), counters, 0, false);
    {
        FailingStdin failing_stdin(failing);
        vn::InputWindow in(4096); // many windows before the read fails
        in.OpenStandardInput(false);
        vn::LineTerm<char> term = vn::LineTerm<char>::Lf();
        EXPECT_EQ(vn::SearchOutcome::Failed, s.SearchInput(in, term, false, names));
        EXPECT_EQ(EIO, in.Error());
        in.Close();
    }
    searchNext(s);
    EXPECT_EQ(want, cap.Text());
}

} // namespace
