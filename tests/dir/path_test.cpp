// Path algebra of CDir: normalisation, full and relative paths (with realpath as the oracle for the
// plain cases), the common directory, the parts of a path.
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

// ConvToFullPath rewrites its argument in place, so the conversion works on a local copy. An
// exception it raises passes through to the caller, which the empty-input check below relies on.
std::string Full(const std::string& in) {
    stringEx p = ToEx(in);
    CDir::ConvToFullPath(p);
    return ToStd(p);
}

// The path is again rewritten in place, while the base is given separately. The bases used in this
// file all end in "/".
std::string Relative(const std::string& base, const std::string& in) {
    stringEx p = ToEx(in);
    CDir::ConvToRelativePath(ToEx(base), p);
    return ToStd(p);
}

// A working directory P/home/u for the tests that join to it.
class PathTest : public ::testing::Test {
protected:
    // The directory has to exist before chdir can enter it. A failed ASSERT here is fatal, so
    // gtest skips the test body instead of running it in the wrong directory.
    void SetUp() override {
        MakeDirs(m_scratch / "home/u");
        m_cwd = m_scratch / "home/u";
        ASSERT_EQ(::chdir(m_cwd.c_str()), 0);
    }

    // Members are destroyed in reverse order, so m_guard goes before m_scratch. It is also
    // constructed before SetUp changes the directory. Keep this order.
    ScratchDir m_scratch;
    CwdGuard m_guard;
    std::string m_cwd;
};

TEST(PathText, NormalizeOnlyTouchesSeparatorsAndTheFinalRun) {
    // Backslashes turn into "/", and then a run of separators is shortened only at the end:
    // "a\/\/" becomes "a////" and then "a/", while "//x//y" keeps both of its double slashes.
    // Parts such as "." and ".." stay as they are.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\b\\", "a/b/"},       {"a///", "a/"}, {"//x//y", "//x//y"}, {"", ""},   {"\\\\\\", "/"},
        {"a/./b/..", "a/./b/.."}, {"/", "/"},     {"a\\/\\/", "a/"},    {"x", "x"}, {"./", "./"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToStd(CDir::NormalizePath(ToEx(c.in))), c.out) << c.in;
    // The directory form also ends in exactly one separator. Empty input has to stay empty,
    // because adding a separator would turn it into the root.
    EXPECT_EQ(ToStd(CDir::NormalizeDirPath(ToEx("a\\b"))), "a/b/");
    EXPECT_EQ(ToStd(CDir::NormalizeDirPath(ToEx(""))), "");
    EXPECT_EQ(ToStd(CDir::NormalizeDirPath(ToEx("a//"))), "a/");

    // The whole final run goes, and a backslash counts as a separator. The root is no exception:
    // "/" becomes the empty string.
    const struct {
        const char* in;
        const char* out;
    } strip[] = {{"a/b/", "a/b"}, {"/", ""}, {"a\\", "a"}, {"a", "a"}, {"", ""}, {"a///", "a"}};
    for (const auto& c : strip) {
        stringEx p = ToEx(c.in);
        CDir::StripTrailingSlash(p);
        EXPECT_EQ(ToStd(p), c.out) << c.in;
    }
}

TEST(PathText, RelativeAndAbsolute) {
    // The two predicates are not opposites, since an empty path is neither relative nor absolute.
    // "~/a" counts as relative, although ConvToFullPath expands it without using the working
    // directory.
    const struct {
        const char* in;
        bool relative, absolute;
    } cases[] = {
        {"", false, false},  {"a", true, false},   {"./a", true, false},
        {"/a", false, true}, {"\\a", false, true}, {"~/a", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDir::IsRelativePath(ToEx(c.in)), c.relative) << c.in;
        EXPECT_EQ(CDir::IsAbsolutePath(ToEx(c.in)), c.absolute) << c.in;
    }
}

TEST_F(PathTest, FullPathTable) {
    const std::string u = m_cwd;
    const std::string home = m_scratch / "home";
    // A final separator survives the conversion, so "." and "./" give different results. For
    // "a/../.." the first ".." cancels "a" and the second removes "u", leaving home. Going above
    // the root stays at the root. "~" is expanded only when "/" follows at the very start, and
    // "..." or "..c" are ordinary names.
    const struct {
        std::string in, out;
    } cases[] = {
        {".", u},
        {"./", u + "/"},
        {"..", home},
        {"a/../..", home},
        {"x/", u + "/x/"},
        {"~", u + "/~"},
        {"~x/y", u + "/~x/y"},
        {"a/~/b", u + "/a/~/b"},
        {"//x", "/x"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/", "/"},
        {"a\\b", u + "/a/b"},
        {"a//b/./c", u + "/a/b/c"},
        {"/a/b/../c/./d/", "/a/c/d/"},
        {"/a/b/c", "/a/b/c"},
        {"/a/./", "/a/"},
        {"/a/..", "/"},
        {"/a/...", "/a/..."},
        {"/a/.b/..c", "/a/.b/..c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Full(c.in), c.out) << c.in;

    // An empty path is an error with code 2. It is not taken as the working directory, which has
    // to be asked for with ".".
    const Caught e = CatchExp<dirExp>([] { Full(""); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, "CDir::ConvToFullPath - nothing to convert");
}

TEST_F(PathTest, FullPathAgreesWithRealpathOnPlainCases) {
    // realpath -m -s resolves textually, as ConvToFullPath does, but drops a final "/".
    const char* inputs[] = {
        "a",        "a/b/c", "../x",       "../../..",      "a/./b/../c", "/x/y/../z",    "/../a/..",
        "..//a//b", "./q/r", "/usr/./lib", "x/../../y/./z", "/a/b/..",    "k/l/m/../../n"};
    // The shell command inherits the working directory, so both sides resolve relative inputs from
    // P/home/u. For example "../../.." climbs through home and P to the parent of P.
    for (const char* in : inputs) {
        std::string full = Full(in);
        // The size check protects the root: "/../a/.." gives "/", and realpath prints "/" for it
        // too.
        if (full.size() > 1 && full.back() == '/') full.pop_back();
        EXPECT_EQ(full, RunShell("realpath -m -s -- " + Quote(in))) << in;
    }
}

TEST_F(PathTest, HomeExpansion) {
    {
        // Each block has its own guard, so one HOME setting ends with its block before the next
        // begins.
        EnvGuard home("HOME", "/home/u");
        EXPECT_EQ(Full("~/x"), "/home/u/x");
        EXPECT_EQ(Full("~/"), "/home/u/");
        EXPECT_EQ(ToStd(CDir::GetHomeDirOrRoot()), "/home/u/");
    }
    {
        // HOME is normalised before use: the backslash becomes "/" and the final "//" shrinks to
        // one, so "/h\v//" gives "/h/v/" and joining "x" adds no second separator.
        EnvGuard home("HOME", "/h\\v//");
        EXPECT_EQ(ToStd(CDir::GetHomeDirOrRoot()), "/h/v/");
        EXPECT_EQ(Full("~/x"), "/h/v/x");
    }
    {
        // A null value stands for an unset variable. The fallback is then the root and not the
        // working directory, which is what GetHomeDir falls back to.
        EnvGuard home("HOME", nullptr);
        EXPECT_EQ(Full("~/x"), "/x");
        EXPECT_EQ(ToStd(CDir::GetHomeDirOrRoot()), "/");
    }
    {
        EnvGuard home("HOME", "");
        EXPECT_EQ(Full("~/x"), "/x");
    }
    {
        // A relative HOME is not made full, but the result still begins with "/".
        EnvGuard home("HOME", "rel/h");
        EXPECT_EQ(Full("~/x"), "/rel/h/x");
    }
}

TEST_F(PathTest, RootAsWorkingDirectory) {
    // The root already ends in "/", so joining a name to it must not give "//x". It is also the
    // one working directory for which "." yields a path with a final separator.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(Full("x"), "/x");
    EXPECT_EQ(Full("."), "/");
    EXPECT_EQ(ToStd(CDir::GetPwd()), "/");
}

TEST(PathText, CommonPath) {
    // Whole parts are compared, not characters: "/x/yy" and "/x/y" share just "/x/". The result
    // has a final "/" where both paths have a separator at that point, so "/x/y" with "/x/y/z"
    // gives "/x/y", but "/x/y/" with "/x/y/z" gives "/x/y/". Dot parts are resolved first.
    const struct {
        const char *a, *b, *out;
    } cases[] = {
        {"/x/y/", "/x/y/", "/x/y/"}, {"/x/y/z/", "/x/q", "/x/"},         {"/x/y/", "/x/y/z", "/x/y/"},
        {"/x/y", "/x/y/z", "/x/y"},  {"/x/yy", "/x/y", "/x/"},           {"/x/", "/y/", "/"},
        {"/x/y/z/", "/x/y", "/x/y"}, {"/x/y/", "/x/./y/../y/", "/x/y/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToStd(CDir::GetCommonPath(ToEx(c.a), ToEx(c.b))), c.out) << c.a << " " << c.b;
}

TEST_F(PathTest, RelativePathTable) {
    // One "../" is written for each part of the base below the common directory, followed by the
    // rest of the path. From "/a/b/c/" to "/a/x/y" the common part is "/a/", "b" and "c" give
    // "../../", and "x/y" follows. A path equal to the base becomes empty, and inputs that are
    // already relative, the empty one included, come back unchanged.
    const struct {
        const char *base, *in, *out;
    } cases[] = {
        {"/a/b/c/", "/a/x/y", "../../x/y"}, {"/a/b/c/", "/a/b/c/d/e", "d/e"},
        {"/a/b/c/", "/a/b/c/", ""},         {"/a/b/c/", "/q", "../../../q"},
        {"/a/b/", "/a/b/c.txt", "c.txt"},   {"/a/b/", "/a/x.txt", "../x.txt"},
        {"/a/b/", "c.txt", "c.txt"},        {"/a/b/", "", ""},
        {"/a/b/", "/a/b/./c/../d", "d"},    {"/", "/x/y", "x/y"},
        {"/a/b/", "\\a\\b\\c", "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Relative(c.base, c.in), c.out) << c.base << " " << c.in;
}

TEST_F(PathTest, RelativePathAgreesWithRealpath) {
    const char* bases[] = {"/a/b/c/", "/a/", "/x/y/", "/"};
    // None of these paths equals a base, because realpath prints "." for that case where
    // ConvToRelativePath gives an empty string. "/a/b/cd/e" checks that "cd" is not taken for the
    // base's "c".
    const char* paths[] = {"/a/b/c/d", "/a/x/y", "/q", "/a/b/cd/e", "/x/y/z/w", "/a/bb"};
    for (const char* base : bases) {
        for (const char* path : paths) {
            const std::string oracle =
                RunShell(std::string("realpath -m -s --relative-to=") + Quote(base) + " -- " + Quote(path));
            EXPECT_EQ(Relative(base, path), oracle) << base << " " << path;
        }
    }
}

TEST_F(PathTest, PartsOfAPath) {
    // The parts depend on the file system: "src" has no final separator, but as an existing
    // directory it is treated like "src/". Without this directory it would split like "x", into
    // "./" and a file name.
    MakeDirs(m_cwd + "/src");
    // The last dot of the file name divides title from extension, so "a.tar.gz" gives "a.tar" and
    // "gz", and ".profile" has an empty title. A dot in the directory part, as in "a.d/b", does
    // not count.
    const struct {
        const char *in, *dir, *name, *title, *ext;
    } cases[] = {
        {"a/b.txt", "a/", "b.txt", "b", "txt"},
        {"x", "./", "x", "x", ""},
        {"/b", "/", "b", "b", ""},
        {"a\\b", "a/", "b", "b", ""},
        {"dir/", "dir/", "", "", ""},
        {"src", "src/", "", "", ""},
        {"x/a.tar.gz", "x/", "a.tar.gz", "a.tar", "gz"},
        {"x/.profile", "x/", ".profile", "", "profile"},
        {"x/name.", "x/", "name.", "name", ""},
        {"x/name", "x/", "name", "name", ""},
        {"a.d/b", "a.d/", "b", "b", ""},
    };
    for (const auto& c : cases) {
        // Each function replaces its argument with the part it extracts, so each needs its own
        // copy of the input.
        stringEx dir = ToEx(c.in), name = ToEx(c.in), title = ToEx(c.in), ext = ToEx(c.in);
        CDir::GetPathDir(dir);
        CDir::GetPathFilename(name);
        CDir::GetPathFileTitle(title);
        CDir::GetPathFileExt(ext);
        EXPECT_EQ(ToStd(dir), c.dir) << c.in;
        EXPECT_EQ(ToStd(name), c.name) << c.in;
        EXPECT_EQ(ToStd(title), c.title) << c.in;
        EXPECT_EQ(ToStd(ext), c.ext) << c.in;
    }

    // A final dot with nothing after it is no extension. "dir/" and the existing directory "src"
    // have an empty file name and so have none either.
    const struct {
        const char* in;
        bool has;
    } ext[] = {{"a.txt", true},    {"a.", false},   {"a", false},
               {".profile", true}, {"dir/", false}, {"src", false}};
    for (const auto& c : ext)
        EXPECT_EQ(CDir::HasFileExtension(ToEx(c.in)), c.has) << c.in;

    // The dot goes together with the extension, and one extension is removed per call: "a.b.c"
    // becomes "a.b". An existing directory gains its final "/", and an empty path is left alone
    // instead of raising.
    const struct {
        const char *in, *out;
    } strip[] = {{"a/b.txt", "a/b"},
                 {"a.d/b", "a.d/b"},
                 {"dir/.profile", "dir/"},
                 {"src", "src/"},
                 {"x.y/", "x.y/"},
                 {"a.b.c", "a.b"},
                 {"", ""}};
    for (const auto& c : strip) {
        stringEx p = ToEx(c.in);
        CDir::RemovePathFileExt(p);
        EXPECT_EQ(ToStd(p), c.out) << c.in;
    }

    const Caught d = CatchExp<dirExp>([] {
        stringEx p;
        CDir::GetPathDir(p);
    });
    EXPECT_EQ(d.code, 2);
    EXPECT_EQ(d.message, "CDir::GetPathDir - nothing to match");
    // Every function built on the file name reports its emptiness.
    const Caught f = CatchExp<dirExp>([] { CDir::HasFileExtension(stringEx()); });
    EXPECT_EQ(f.code, 2);
    EXPECT_EQ(f.message, "CDir::GetPathFilename - nothing to match");
}

TEST(PathText, PrefixTestsAndSeparator) {
    // PathStartsWith takes the longer path first, while the PrefixOf forms take the prefix first.
    // Swapping the arguments reverses the question.
    EXPECT_TRUE(CDir::PathStartsWith(ToEx("/a/b"), ToEx("/a")));
    EXPECT_TRUE(CDir::PathStartsWith(ToEx("/a/b"), ToEx("")));
    EXPECT_FALSE(CDir::PathStartsWith(ToEx("/a"), ToEx("/a/b")));
    EXPECT_TRUE(CDir::PathIsPrefixOf(ToEx("/a"), ToEx("/a/b")));
    EXPECT_TRUE(CDir::PathIsProperPrefixOf(ToEx("/a"), ToEx("/a/b")));
    // A proper prefix must be shorter than the path, so equal paths fail this test.
    EXPECT_FALSE(CDir::PathIsProperPrefixOf(ToEx("/a"), ToEx("/a")));
    EXPECT_TRUE(CDir::PathStartsProperlyWith(ToEx("/a/b"), ToEx("/a")));
    EXPECT_TRUE(CDir::PathsEqual(ToEx("/a"), ToEx("/a")));
    // Comparison is case-sensitive.
    EXPECT_TRUE(CDir::PathsDiffer(ToEx("/a"), ToEx("/A")));
    EXPECT_EQ(ToStd(CDir::GetSeparator()), "/");
    EXPECT_EQ(CDir::GetSeparatorChar(), '/');
    EXPECT_TRUE(CDir::PathCheckStub(ToEx(""), ToEx("x")));
}

} // namespace
