// CDir objects: existence predicates, opening, resolving names, creating directories, the working
// directory and the status wrapper.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace dirtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// Runs the CDir class against a small real tree of a directory, a subdirectory, a plain file, an
// executable, and links to a directory, to a file and to nothing. SetUp builds that tree for each
// test and then makes its root the working directory, so relative names in the tests resolve
// inside it and can be compared with absolute paths built by P. Failure cases go through CatchExp,
// which hands back the code and message of the dirExp, and both are compared because callers see
// both.
class DirObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDirs(m_root / "d/sub");
        WriteText(m_root / "d/file.txt", "x");
        WriteText(m_root / "d/tool", "#!/bin/sh\n");
        ::chmod((m_root / "d/tool").c_str(), 0755);
        ASSERT_EQ(::symlink("sub", (m_root / "d/linkdir").c_str()), 0);
        ASSERT_EQ(::symlink("file.txt", (m_root / "d/linkfile").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (m_root / "d/dangling").c_str()), 0);
        ASSERT_EQ(::chdir(m_root.Path().c_str()), 0);
    }
    // Takes a path relative to the scratch root, without a leading "/"; a trailing "/" or a
    // backslash is passed on, since several cases depend on it.
    std::string P(const std::string& rel) const { return m_root / rel; }

    ScratchDir m_root;
    // Constructed before SetUp changes the working directory and, being declared after m_root,
    // destroyed while the scratch tree's object is still alive. Keep this order.
    CwdGuard m_guard;
};

TEST_F(DirObjectTest, ExistencePredicates) {
    // Links count as what they lead to, so the dangling one fails all three predicates. The exec
    // column is also true for directories, whose execute bit means search permission. A final "/"
    // on a plain file makes it no file, and a backslash works as a separator.
    const struct {
        std::string path;
        bool file, dir, exec;
    } cases[] = {
        {P("d/file.txt"), true, false, false},
        {P("d/file.txt/"), false, false, false},
        {P("d"), false, true, true},
        {P("d/"), false, true, true},
        {P("d\\sub"), false, true, true},
        {P("d/linkdir"), false, true, true},
        {P("d/linkfile"), true, false, false},
        {P("d/dangling"), false, false, false},
        {P("d/tool"), true, false, true},
        {P("d/none"), false, false, false},
        {"d/file.txt", true, false, false}, // relative to the working directory
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDir::IsFileExist(ToEx(c.path)), c.file) << c.path;
        EXPECT_EQ(CDir::IsDirExist(ToEx(c.path)), c.dir) << c.path;
        EXPECT_EQ(CDir::IsExecutableExist(ToEx(c.path)), c.exec) << c.path;
    }
}

// The base is passed with its final "/", which is what keeps "dd" from counting as below "d/". For
// the same reason "d" without the slash is not below it, while "d/" is.
TEST_F(DirObjectTest, SubPathOf) {
    const std::string d = P("d/");
    EXPECT_TRUE(CDir::IsSubPathOf(ToEx(d), ToEx(P("d/sub/x"))));
    // A relative path is taken from the working directory, and its ".." is folded:
    // d/sub/../file.txt becomes d/file.txt, still below d/.
    EXPECT_TRUE(CDir::IsSubPathOf(ToEx(d), ToEx("d/sub/../file.txt")));
    EXPECT_FALSE(CDir::IsSubPathOf(ToEx(d), ToEx(P("d"))));
    EXPECT_TRUE(CDir::IsSubPathOf(ToEx(d), ToEx(P("d/"))));
    EXPECT_FALSE(CDir::IsSubPathOf(ToEx(d), ToEx(P("dd"))));
    // The text matches as a prefix here; the answer is false because the base does not exist.
    EXPECT_FALSE(CDir::IsSubPathOf(ToEx(P("nope/")), ToEx(P("nope/x"))));
    EXPECT_FALSE(CDir::IsSubPathOf(ToEx(""), ToEx(P("d/x"))));
    EXPECT_FALSE(CDir::IsSubPathOf(ToEx(d), ToEx("")));
}

TEST_F(DirObjectTest, OpenMissingRefusesAndLeavesTheObjectEmpty) {
    CDir dir;
    // Opened successfully first, so that the empty path checked after the failure shows a reset
    // and not just an initial state.
    dir.Open(ToEx(P("d")));
    ASSERT_EQ(ToStd(dir.GetPath()), P("d/"));
    const Caught e = CatchExp<dirExp>([&] { dir.Open(ToEx(P("d/none/deeper"))); });
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.message, "CDir::Open - error open dir, not exist\n  dir to open         = " +
                             P("d/none/deeper/") + "\n  current working dir = " + m_root.Path() + "/\n");
    EXPECT_EQ(ToStd(dir.GetPath()), "");

    const Caught empty = CatchExp<dirExp>([&] { dir.Open(stringEx()); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "CDir::Open - nothing to open");
}

TEST_F(DirObjectTest, OpenCreatesWithParents) {
    CDir dir;
    dir.Open(ToEx("new/a/b"), true);
    EXPECT_EQ(ToStd(dir.GetPath()), P("new/a/b/"));
    EXPECT_TRUE(CDir::IsDirExist(ToEx(P("new/a/b"))));

    CDir here;
    here.Open(ToEx("."));
    EXPECT_EQ(ToStd(here.GetPath()), m_root.Path() + "/");

    // noCheck keeps a path that does not exist.
    CDir unchecked;
    // The second argument asks for creation, the third turns the existence check off; the final
    // "/" is still added.
    unchecked.Open(ToEx("/no/such/dir"), false, true);
    EXPECT_EQ(ToStd(unchecked.GetPath()), "/no/such/dir/");
}

TEST_F(DirObjectTest, RelativeOpeningAndCommonDir) {
    CDir base;
    base.Open(ToEx(P("d")));
    CDir sub(base, ToEx("sub"), false);
    EXPECT_EQ(ToStd(sub.GetPath()), P("d/sub/"));

    // The relative path is joined even when it begins with "/".
    CDir joined;
    joined.Open(ToEx(P("d")));
    joined.OpenRelative(ToEx("/sub"));
    EXPECT_EQ(ToStd(joined.GetPath()), P("d/sub/"));

    CDir parent;
    // Only the directory part is opened, so the last component need not exist.
    parent.OpenPathDir(ToEx(P("d/sub/whatever.c")));
    EXPECT_EQ(ToStd(parent.GetPath()), P("d/sub/"));

    // The fixture has no d/x, yet the call succeeds: the two paths part after "d/", and just that
    // shared directory is opened.
    const CDir common = CDir::OpenCommonDir(ToEx(P("d/sub/")), ToEx(P("d/x/y")));
    EXPECT_EQ(ToStd(common.GetPath()), P("d/"));

    // An empty object opens relative paths against the working directory.
    CDir empty;
    empty.OpenRelative(ToEx("d"));
    EXPECT_EQ(ToStd(empty.GetPath()), P("d/"));
}

TEST_F(DirObjectTest, ResolveAndHas) {
    CDir base;
    base.Open(ToEx("/base"), false, true);
    // A relative name is joined to the base and then folded: "../f" becomes /base/../f, hence /f.
    // An absolute name comes back untouched, even its "..", and an empty one stays empty instead
    // of turning into the base.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"f", "/base/f"}, {"../f", "/f"}, {"/abs/../f", "/abs/../f"}, {"", ""}, {"a\\b", "/base/a/b"}};
    for (const auto& c : cases) {
        stringEx p = ToEx(c.in);
        base.ResolvePath(p);
        EXPECT_EQ(ToStd(p), c.out) << c.in;
    }
    stringEx rel = ToEx("d/file.txt");
    // Without a directory of its own, the object resolves against the working directory.
    CDir().ResolvePath(rel);
    EXPECT_EQ(ToStd(rel), P("d/file.txt"));

    CDir d;
    d.Open(ToEx(P("d")));
    EXPECT_TRUE(d.HasFile(ToEx("file.txt")));
    EXPECT_TRUE(d.HasFile(ToEx("linkfile")));
    EXPECT_FALSE(d.HasFile(ToEx("sub")));
    EXPECT_FALSE(d.HasFile(ToEx("")));
    EXPECT_TRUE(d.HasSubDir(ToEx("sub")));
    EXPECT_TRUE(d.HasSubDir(ToEx("linkdir\\")));
    EXPECT_TRUE(d.HasSubDir(ToEx("..")));
    EXPECT_TRUE(d.HasSubDir(ToEx(".")));
    EXPECT_FALSE(d.HasSubDir(ToEx("file.txt")));
    // An empty name is refused, although "." names the same directory and is accepted.
    EXPECT_FALSE(d.HasSubDir(ToEx("")));
}

TEST_F(DirObjectTest, MakeDir) {
    const std::string deep = P("m/a/b/c/");
    CDir::MakeDir(ToEx(deep), true);
    EXPECT_TRUE(CDir::IsDirExist(ToEx(deep)));
    CDir::MakeDir(ToEx(deep), false); // existing: nothing to do

    const Caught missingParent = CatchExp<dirExp>([&] { CDir::MakeDir(ToEx(P("q/r")), false); });
    EXPECT_EQ(missingParent.code, 8);
    EXPECT_EQ(missingParent.message,
              "CDir::MakeDir - failed making directory\n  dir to create = " + P("q/r") +
                  "\n  is recursive  = false\n  error code    = 2\n  error desc    = a "
                  "component of the dir prefix specified by path does not name an "
                  "existing directory");
    // Without the recursive flag the missing parent must not be left behind as a side effect.
    EXPECT_FALSE(CDir::IsDirExist(ToEx(P("q"))));

    // A file in the way is a failure, not a silent success.
    const Caught file = CatchExp<dirExp>([&] { CDir::MakeDir(ToEx(P("d/file.txt")), true); });
    EXPECT_EQ(file.code, 8);
    // 17 is EEXIST on Linux: mkdir reports it for any existing entry, so success may be concluded
    // only when that entry is a directory.
    EXPECT_NE(file.message.find("error code    = 17"), std::string::npos) << file.message;
    const Caught below = CatchExp<dirExp>([&] { CDir::MakeDir(ToEx(P("d/file.txt/x")), true); });
    EXPECT_EQ(below.code, 8);
    // mkdir does not follow a dangling link but reports the name as taken, and since the link
    // leads to no directory this has to fail too.
    const Caught dangling = CatchExp<dirExp>([&] { CDir::MakeDir(ToEx(P("d/dangling")), false); });
    EXPECT_EQ(dangling.code, 8);

    const Caught empty = CatchExp<dirExp>([] { CDir::MakeDir(stringEx(), true); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "CDir::MakeDir - nothing to make");

    // Relative paths and the member form.
    CDir::MakeDir(ToEx("rel/x"), true);
    EXPECT_TRUE(CDir::IsDirExist(ToEx(P("rel/x"))));
    CDir d;
    d.Open(ToEx(P("d")));
    d.MakeDirAt(ToEx("made/here"), true);
    EXPECT_TRUE(CDir::IsDirExist(ToEx(P("d/made/here"))));
}

TEST_F(DirObjectTest, WorkingDirectory) {
    EXPECT_EQ(ToStd(CDir::GetPwd()), m_root.Path() + "/");
    CDir d;
    d.Open(ToEx(P("d/sub")));
    // Changes the working directory of the whole process, not just of this object.
    d.SetPwd();
    EXPECT_EQ(ToStd(CDir::GetPwd()), P("d/sub/"));

    // An empty object has an empty path, which the system rejects with ENOENT, the 2 in the
    // message.
    const Caught e = CatchExp<dirExp>([] { CDir().SetPwd(); });
    EXPECT_EQ(e.code, 13);
    EXPECT_EQ(e.message, "CDir::SetPwd - failed set current working dir\n  dir to set = \n  error code = 2\n"
                         "  error desc = path does not exists");
}

TEST_F(DirObjectTest, PosixStat) {
    struct stat64 st;
    // The type of the second argument selects the file or the file system status. The link is
    // followed, hence a regular file.
    PosixStat(P("d/linkfile").c_str(), st);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    struct statvfs64 vfs;
    PosixStat(P("d").c_str(), vfs);
    EXPECT_GT(vfs.f_bsize, 0u);

    const std::string missing = P("d/none");
    const Caught e = CatchExp<dirExp>([&] { PosixStat(missing.c_str(), st); });
    EXPECT_EQ(e.code, 21);
    EXPECT_EQ(e.message, "PosixStat - failed retrive the status of giving path\n  path       = " + missing +
                             "\n  error code = 2\n  error desc = path does not exists");
    const Caught loop = CatchExp<dirExp>([&] {
        // The target is relative to the link's own directory, so the link leads to itself and
        // following it ends in ELOOP.
        ASSERT_EQ(::symlink("self", P("d/self").c_str()), 0);
        PosixStat(P("d/self").c_str(), st);
    });
    EXPECT_NE(loop.message.find("a loop exists in symbolic links, or too many links levels"),
              std::string::npos);
    const Caught vfsMissing = CatchExp<dirExp>([&] { PosixStat(missing.c_str(), vfs); });
    EXPECT_EQ(vfsMissing.code, 21);
}

} // namespace
