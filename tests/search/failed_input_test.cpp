// An input whose reading fails part way leaves nothing behind in the matcher: the next input of the
// run is searched as if it came first, however far the failed one's search had gone with a match
// still open. A mapped file cut short under the search fails too, and what it lost is not reported.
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
    const std::string got = cap.Text();
    EXPECT_GT(got.size(), want.size() / 2);
    EXPECT_TRUE(got.size() <= want.size() && want.compare(0, got.size(), got) == 0)
        << "reported up to " << got.substr(got.size() < 40 ? 0 : got.size() - 40);
}

// The file is cut short after it was mapped: matches in front of the cut are reported (those next to
// it may wait for the text behind it and go unreported), none of the zero bytes behind it, which the
// pattern would take; the input fails with EIO.
TEST(FailedInput, AMappedFileCutShortReportsNothingOfWhatItLost) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    std::string text;
    while (text.size() < 16 * page)
        text += "aaaaaaaaab\n";
    vntest::TempDir t;
    t.Write("f", text);
    const Zorv::RegexHandle h =
        vn::CompileRegexPattern(Zorv::stringEx("[^a\n]"), Zorv::stringEx("[^a\n]"), false, false);
    ASSERT_TRUE(h);
    const vn::OutputFormat format("B");
    const std::string name = "f";
    const vn::InputNames names{&name, [] { return std::string("f"); }};
    std::string want;
    for (uint64_t at = 9; at < 4 * page; at += 11)
        want += std::to_string(at) + "\n";

    vntest::SinkCapture cap(128);
    vn::RunCounters counters;
    auto m = vn::MakeRegexMatcher<char>(h);
    vn::Searcher<char> s(*m, format, cap.Sink(), counters, 0, false);
    vn::InputWindow in(4096, 64);
    ASSERT_EQ(vn::ReadStatus::Ok, in.OpenFile(t / "f", false));
    ASSERT_TRUE(in.Mapped());
    ASSERT_EQ(0, truncate((t / "f").c_str(), off_t(4 * page)));
    vn::LineTerm<char> term = vn::LineTerm<char>::Lf();
    EXPECT_EQ(vn::SearchOutcome::Failed, s.SearchInput(in, term, false, names));
    EXPECT_EQ(EIO, in.Error());
    in.Close();
    const std::string got = cap.Text();
    EXPECT_GT(got.size(), want.size() / 2);
    EXPECT_TRUE(got.size() <= want.size() && want.compare(0, got.size(), got) == 0)
        << "reported up to " << got.substr(got.size() < 40 ? 0 : got.size() - 40);
}

} // namespace
