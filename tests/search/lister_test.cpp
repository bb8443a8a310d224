// The input listing on its own: direct names, patterns and directories in argument order, the
// names that are only looked at when opened, -errstop looking at every name, and the base directory;
// then opened as the search opens them, when other files have taken listed names since.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_window.h"
#include "lister.h"
#include "support/strings.h"
#include "support/temp_dir.h"
#include "vn_test_util.h"

using ZorvTest::ToStd;

namespace {

Zorv::CCmdLineArgs FromArgv(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    Zorv::CCmdLineArgs args(Zorv::stringEx("-"), Zorv::stringEx(":="), 1);
    args.Parse(int(argv.size()), argv.data());
    return args;
}

// Each listed path relative to root, with "?" in front of one that was not looked at yet.
std::vector<std::string> Listed(const vn::FileList& files, const std::string& root) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < files.Size(); ++i) {
        std::string p(files[i]);
        if (p.rfind(root + "/", 0) == 0) p.erase(0, root.size() + 1);
        out.push_back((files.Checked(i) ? "" : "?") + p);
    }
    return out;
}

class Lister : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"a", "a/sub", "b"})
            ::mkdir((m_dir / d).c_str(), 0700);
        for (const char* f : {"a/x.txt", "a/y.txt", "a/sub/z.txt", "b/w.txt", "b/v.log"})
            std::ofstream(m_dir / f) << "text\n";
    }
    std::string P(const std::string& name) const { return m_dir / name; }
    ZorvTest::ScopedTempDir m_dir{"vn_lister"};
};

TEST_F(Lister, ArgumentsInOrderWithTheBaseAboveThemAll) {
    const std::vector<std::string> argv = {"vn",        "-f:x",     P("a/x.txt"), P("a/y.txt"),
                                           P("a/none"), P("a/sub"), P("b/*.txt")};
    struct Case {
        bool recursive, errstop;
        std::vector<std::string> want;
    } cases[] = {
        // Names after the first in one directory are left to the search; a directory stands for
        // its files there.
        {false, false, {"a/x.txt", "?a/y.txt", "?a/none", "?a/sub", "b/w.txt"}},
        // With -errstop every name is looked at: nothing is left out, the directory is listed.
        {false, true, {"a/x.txt", "a/y.txt", "a/sub/z.txt", "b/w.txt"}},
        // With -r every argument is a pattern searched below its directory too.
        {true, false, {"a/x.txt", "a/y.txt", "a/sub/z.txt", "b/w.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recursive ? "-r " : "") + (c.errstop ? "-errstop" : ""));
        vn::InputLister lister(c.recursive, c.errstop);
        EXPECT_EQ(Listed(lister.List(FromArgv(argv)), m_dir.Path()), c.want);
        EXPECT_EQ(ToStd(lister.BaseDir()), m_dir.Path() + "/");
    }
}

TEST_F(Lister, OneDirectoryGivesItsOwnBaseAndNothingListedGivesAnEmptyList) {
    vn::InputLister one(false, false);
    EXPECT_EQ(Listed(one.List(FromArgv({"vn", "-f:x", P("b/w.txt"), P("b/v.log")})), m_dir.Path()),
              (std::vector<std::string>{"b/w.txt", "?b/v.log"}));
    EXPECT_EQ(ToStd(one.BaseDir()), P("b/"));

    vn::InputLister none(false, false);
    EXPECT_TRUE(none.List(FromArgv({"vn", "-f:x", P("b/*.none"), P("a/missing")})).Empty());
}

// A name part holding '?' or '*' is a pattern even right behind a name of the same directory; a
// wildcard only in the directory part leaves the name a direct one. Only direct names count as named.
TEST_F(Lister, WildcardsInTheNamePartMakeAPattern) {
    ::mkdir((m_dir / "c?d").c_str(), 0700);
    std::ofstream(m_dir / "c?d/u.txt") << "text\n";
    vn::InputLister lister(false, false);
    const vn::FileList files =
        lister.List(FromArgv({"vn", "-f:x", P("b/w.txt"), P("b/?.log"), P("b/w*"), P("c?d/u.txt")}));
    EXPECT_EQ(Listed(files, m_dir.Path()),
              (std::vector<std::string>{"b/w.txt", "b/v.log", "b/w.txt", "c?d/u.txt"}));
    EXPECT_TRUE(lister.Named(0));
    EXPECT_FALSE(lister.Named(1));
    EXPECT_FALSE(lister.Named(2));
    EXPECT_TRUE(lister.Named(3));
}

// Between the listing and the opening of its files a FIFO with a writer waiting in its open, and a
// link to it, are renamed over two listed files: opened as the search opens what a listing found,
// neither is opened (the writer still waits), the others are read. A FIFO named itself is read.
TEST_F(Lister, AFifoThatTookAListedFilesPlaceIsNeverOpened) {
    ::mkdir((m_dir / "many").c_str(), 0700);
    for (int i = 0; i < 50; ++i)
        std::ofstream(m_dir / ("many/f" + std::to_string(i) + ".txt")) << "file " << i << "\n";
    const std::string fifo = m_dir / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    // (leading to the FIFO at the place it takes)
    ASSERT_EQ(0, ::symlink("f17.txt", (m_dir / "link").c_str()));
    vntest::WaitingFifoWriter writer(fifo, m_dir / "opened");
    ASSERT_TRUE(writer.Started());
    // A pattern, and a directory searched through (-r); with and without -errstop.
    for (const bool recursive : {false, true}) {
        for (const bool errstop : {false, true}) {
            const char* arg = recursive ? "many" : "many/*.txt";
            SCOPED_TRACE(std::string(arg) + (errstop ? " -errstop" : ""));
            vn::InputLister lister(recursive, errstop);
            const vn::FileList files = lister.List(FromArgv({"vn", "-f:x", P(arg)}));
            ASSERT_EQ(50u, files.Size());
            std::vector<std::string> paths;
            for (uint64_t i = 0; i < files.Size(); ++i) {
                paths.emplace_back(files[i]);
                EXPECT_TRUE(files.Checked(i));
                EXPECT_FALSE(lister.Named(i));
            }
            // Now the FIFO and the link take two listed names.
            const std::string fifoAt = P("many/f17.txt"), linkAt = P("many/f18.txt");
            ASSERT_EQ(0, ::rename(fifo.c_str(), fifoAt.c_str()));
            ASSERT_EQ(0, ::rename((m_dir / "link").c_str(), linkAt.c_str()));
            vn::InputWindow in;
            int read = 0;
            for (const std::string& path : paths) {
                const bool taken = path == fifoAt || path == linkAt;
                EXPECT_EQ(taken ? vn::ReadStatus::NotRegular : vn::ReadStatus::Ok, in.OpenFile(path, false))
                    << path;
                if (taken) continue;
                ASSERT_TRUE(in.FillToEnd());
                const vn::TextWindow<char> w = in.Window<char>();
                const size_t at = path.rfind("/f") + 2;
                EXPECT_EQ("file " + path.substr(at, path.size() - 4 - at) + "\n", std::string(w.text, w.len));
                ++read;
            }
            EXPECT_EQ(48, read);
            ASSERT_TRUE(writer.StillWaiting()) << "the FIFO was opened: its writer was let through";
            ASSERT_EQ(0, ::rename(fifoAt.c_str(), fifo.c_str()));
            ASSERT_EQ(0, ::rename(linkAt.c_str(), (m_dir / "link").c_str()));
            std::ofstream(fifoAt) << "file 17\n";
            std::ofstream(linkAt) << "file 18\n";
        }
    }
    // Named itself, the FIFO is read once its writer has opened it.
    vn::InputWindow in;
    ASSERT_EQ(vn::ReadStatus::Ok, in.OpenFile(fifo, false, true));
    ASSERT_TRUE(in.FillToEnd());
    const vn::TextWindow<char> w = in.Window<char>();
    EXPECT_EQ("hello\n", std::string(w.text, w.len));
}

} // namespace
