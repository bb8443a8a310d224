// The input listing on its own: direct names, patterns and directories in argument order, the
// names that are only looked at when opened, -errstop looking at every name, and the base directory.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lister.h"
#include "support/strings.h"
#include "support/temp_dir.h"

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

} // namespace
