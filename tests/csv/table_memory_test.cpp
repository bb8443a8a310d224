// CCsv keeps each row as read: a wide first line over many short lines costs memory in proportion
// to the text, while every accessor, Save and the shape operations give what a table padded to the
// full width would.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "csv/csv_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORV_TEST_ASAN 1
#endif
#endif

using namespace Zorv;
using namespace csvtest;

namespace {

Rows Cells(const CCsv& t) {
    Rows rows;
    for (uint64_t r = 0; r < t.GetRowCount(); ++r) {
        Row row;
        for (uint64_t c = 0; c < t.GetColumnCount(); ++c)
            row.push_back(ZorvTest::ToStd(t.Cell(r, c)));
        rows.push_back(row);
    }
    return rows;
}

// The same cells in a table written cell by cell after a Resize: every row full.
CCsv Padded(const Rows& rows) {
    CCsv t;
    t.Resize(rows.size(), rows[0].size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            t.Cell(r, c) = ZorvTest::ToEx(rows[r][c]);
    return t;
}

std::string Saved(const CCsv& t, bool quoteAsNeeded) {
    stringEx out;
    t.Save(out, ZorvTest::ToEx(","), ZorvTest::ToEx("'"), quoteAsNeeded, ZorvTest::ToEx("\n"));
    return ZorvTest::ToStd(out);
}

// One value from /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKb(const std::string& path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

struct Step {
    const char* what;
    bool (CCsv::*op)(uint64_t, uint64_t);
    uint64_t at, count;
};

TEST(CsvTableRows, ShortRowsReadAsPadded) {
    // Rows shorter and longer than the first, an empty line, a row of one quoted cell.
    const std::string text = "a,b,c,d\nx\n\ne,f,g,h,i\n'p,q'\nj,,k\n";
    const Rows padded = {{"a", "b", "c", "d"}, {"x", "", "", ""},   {"", "", "", ""},
                         {"e", "f", "g", "h"}, {"p,q", "", "", ""}, {"j", "", "k", ""}};
    CCsv t;
    t.Open(ZorvTest::ToEx(text), ZorvTest::ToEx(","), ZorvTest::ToEx("'"), true, ZorvTest::ToEx("\n"));
    const CCsv& view = t;
    ASSERT_EQ(Cells(view), padded);
    EXPECT_TRUE(view == Padded(padded));
    EXPECT_TRUE(Padded(padded) == view);
    for (bool quoteAsNeeded : {true, false})
        EXPECT_EQ(Saved(view, quoteAsNeeded), Saved(Padded(padded), quoteAsNeeded));
    // A stored empty cell and a missing one are the same; a stored text is not.
    CCsv other;
    other.Open(ZorvTest::ToEx("a,b,c,d\nx,,,\n,,,\ne,f,g,h\n'p,q',,,\nj,,k,\n"), ZorvTest::ToEx(","),
               ZorvTest::ToEx("'"), true, ZorvTest::ToEx("\n"));
    EXPECT_TRUE(view == other);
    other.Cell(1, 3) = ZorvTest::ToEx("z");
    EXPECT_FALSE(view == other);
    EXPECT_FALSE(other == view);

    // Shape operations one after another, on the rows as read and on the padded table.
    const Step steps[] = {
        {"insert columns inside", &CCsv::InsertColumns, 1, 2},
        {"append columns", &CCsv::InsertColumns, 6, 1},
        {"remove columns past short rows", &CCsv::RemoveColumns, 2, 4},
        {"insert rows", &CCsv::InsertRows, 2, 2},
        {"remove rows", &CCsv::RemoveRows, 0, 1},
        {"remove the first column", &CCsv::RemoveColumns, 0, 1},
    };
    CCsv full = Padded(padded);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE((t.*s.op)(s.at, s.count));
        ASSERT_TRUE((full.*s.op)(s.at, s.count));
        EXPECT_EQ(Cells(view), Cells(full));
        EXPECT_TRUE(view == full);
    }
    t.Resize(9, 2);
    full.Resize(9, 2);
    EXPECT_EQ(Cells(view), Cells(full));
    t.Resize(9, 5);
    full.Resize(9, 5);
    EXPECT_EQ(Cells(view), Cells(full)); // cells cut off by the narrowing do not come back
    EXPECT_EQ(Saved(view, true), Saved(full, true));
}

// A reference from the writable accessor stays valid while other cells of its row are written.
TEST(CsvTableRows, CellReferencesOfAShortRowStayValid) {
    CCsv t;
    t.Open(ZorvTest::ToEx("a,b,c,d,e,f,g,h\nx\n"), ZorvTest::ToEx(","), ZorvTest::ToEx("'"), true,
           ZorvTest::ToEx("\n"));
    stringEx& first = t.Cell(1, 0);
    t.Cell(1, 7) = ZorvTest::ToEx("last");
    first = ZorvTest::ToEx("y");
    EXPECT_EQ(ZorvTest::ToStd(t.Cell(1, 0)), "y");
    EXPECT_EQ(ZorvTest::ToStd(t.Cell(1, 7)), "last");
    t.ClearCells();
    EXPECT_EQ(Cells(t), Rows({{"", "", "", "", "", "", "", ""}, {"", "", "", "", "", "", "", ""}}));
}

// A first line of 100,000 delimiters and then 100,000 line ends: 10^10 cells when padded, a few
// megabytes as read. Loaded in a child under an address-space limit (under AddressSanitizer, which
// reserves far more address space than any limit allows, the child's resident peak is checked
// instead); the parent also stops a child whose resident size runs away.
TEST(CsvTableRows, WideFirstLineOverManyLinesStaysSmall) {
    constexpr uint64_t kWidth = 100000;
    constexpr long kGrowthKb = 256 * 1024;
    std::string text(kWidth, ',');
    text.append(kWidth, '\n');
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long baseKb = StatusKb("/proc/self/status", "VmHWM");
#ifndef ZORV_TEST_ASAN
        const long sizeKb = StatusKb("/proc/self/status", "VmSize");
        const rlim_t limit = static_cast<rlim_t>(sizeKb + kGrowthKb) * 1024;
        const struct rlimit rl = {limit, limit};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(9);
#endif
        int status = 0;
        try {
            for (bool quoteAsNeeded : {true, false}) {
                CCsv t;
                const CCsv& view = t;
                t.Open(ZorvTest::ToEx(text), ZorvTest::ToEx(","), ZorvTest::ToEx("'"), quoteAsNeeded,
                       ZorvTest::ToEx("\n"));
                if (t.GetRowCount() != kWidth || t.GetColumnCount() != kWidth + 1) ::_exit(2);
                if (!view.Cell(kWidth - 1, kWidth).IsEmpty() || !view.Cell(0, kWidth).IsEmpty()) ::_exit(3);
                if (!t.InsertColumns(1, 2) || !t.RemoveColumns(0, 1) || !t.InsertRows(5, 1) ||
                    t.GetColumnCount() != kWidth + 2 || t.GetRowCount() != kWidth + 1)
                    ::_exit(4);
                t.Cell(kWidth, 3) = ZorvTest::ToEx("w");
                t.Resize(kWidth + 1, 4);
                if (ZorvTest::ToStd(view.Cell(kWidth, 3)) != "w" || !view.Cell(0, 3).IsEmpty()) ::_exit(5);
            }
        } catch (...) {
            status = 6;
        }
        if (status == 0 && StatusKb("/proc/self/status", "VmHWM") - baseKb > kGrowthKb) status = 7;
        ::_exit(status);
    }
    ASSERT_GT(pid, 0);
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool stopped = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        const long rss = StatusKb(statusPath, "VmRSS");
        if (rss > 4 * kGrowthKb || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(stopped) << "the child's memory ran away or it did not end in time";
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 shape, 3 cells, 4 shape operations, 5 resize, 6 raised (memory), "
                                         "7 resident growth, 9 no limit";
}

} // namespace
