// Home, configuration and temporary directories, temporary names and the PATH search.
#include <set>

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

// Each test runs with its own fresh scratch directory as the working directory, so a fallback to
// the working directory can be compared with m_root.Path(). m_guard is declared last so that it is
// destroyed before m_root.
class SpecialTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chdir(m_root.Path().c_str()), 0); }
    std::string P(const std::string& rel) const { return m_root / rel; }

    ScratchDir m_root;
    CwdGuard m_guard;
};

// A value of the variable (null: unset) and the directory it gives.
struct EnvCase {
    const char* value;
    std::string expected;
};

TEST_F(SpecialTest, HomeDir) {
    // Unset and empty HOME both give the working directory, unlike GetHomeDirOrRoot, which gives
    // "/". A relative value stays relative and is just normalised: "x\y" becomes "x/y/".
    const EnvCase cases[] = {
        {"/home/u", "/home/u/"},
        {"x\\y", "x/y/"},
        {nullptr, m_root.Path() + "/"},
        {"", m_root.Path() + "/"},
    };
    for (const EnvCase& c : cases) {
        EnvGuard home("HOME", c.value);
        // The null value needs a replacement text, because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(ToStd(CDir::GetHomeDir()), c.expected) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(ToStd(CDir::GetSysConfigDir()), "/etc/");
}

TEST_F(SpecialTest, TempDir) {
    // The value gets a single final separator whether or not it already had one. An empty variable
    // counts as unset and gives "/tmp/".
    const EnvCase cases[] = {
        {"/scratch", "/scratch/"},
        {"/scratch/", "/scratch/"},
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
    };
    for (const EnvCase& c : cases) {
        EnvGuard tmp("TMPDIR", c.value);
        EXPECT_EQ(ToStd(CDir::GetTempDir()), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(SpecialTest, TempNames) {
    EnvGuard tmp("TMPDIR", m_root.Path().c_str());
    const std::string base = m_root.Path() + "/";
    // The underscores on both sides make the process id match as a complete field, not as digits
    // inside another one.
    const std::string pid = "_" + std::to_string(::getpid()) + "_";
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string name = ToStd(CDir::GenTempFileName());
        // The prefix check is fatal because the slicing below depends on it. Two characters of
        // "zr" and four of ".tmp" make up the 6 subtracted there, which leaves the middle of the
        // name.
        ASSERT_EQ(name.compare(0, base.size() + 2, base + "zr"), 0) << name;
        EXPECT_NE(name.find(pid), std::string::npos) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        // Upper-case hexadecimal digits in the time and random parts.
        for (char c : name.substr(base.size() + 2, name.size() - base.size() - 6))
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F') || c == '_')
                << name;
        // The set drops duplicates, so its final size of 200 shows that no name was repeated.
        names.insert(name);
    }
    // Random bits keep names of the same microsecond apart.
    EXPECT_EQ(names.size(), 200u);

    // The member form takes the directory from the open object. It produces a name without
    // creating the file, as the existence check below confirms.
    CDir dir;
    dir.Open(ToEx(P("")));
    const std::string local = ToStd(dir.GenTempFileNameAt());
    EXPECT_EQ(local.compare(0, base.size() + 2, base + "zr"), 0);
    EXPECT_FALSE(CDir::IsFileExist(ToEx(local)));

    // An object that was never opened has an empty base directory, so the message ends right after
    // "base dir = ".
    const Caught empty = CatchExp<dirExp>([] { CDir().GenTempFileNameAt(); });
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.message,
              "CDir::GenTempFileName - invalid obj, or the base dir has been removed\n  base dir = ");

    // The directory is removed after Open succeeded, so the error shows that its existence is
    // checked again when a name is asked for.
    MakeDirs(P("gone"));
    CDir gone;
    gone.Open(ToEx(P("gone")));
    ASSERT_EQ(::rmdir(P("gone").c_str()), 0);
    const Caught removed = CatchExp<dirExp>([&] { gone.GenTempFileNameAt(); });
    EXPECT_EQ(removed.code, 1);
    EXPECT_EQ(removed.message,
              "CDir::GenTempFileName - invalid obj, or the base dir has been removed\n  base dir = " +
                  P("gone/"));
}

TEST_F(SpecialTest, FindInPath) {
    // "tool" is a plain file in b and in the working directory, but a directory in c, while a
    // holds just "other". Each search below depends on this layout.
    MakeDirs(P("a"));
    MakeDirs(P("b"));
    MakeDirs(P("c/tool"));
    WriteText(P("b/tool"), "");
    WriteText(P("tool"), "");
    WriteText(P("a/other"), "");

    {
        // A file in the working directory is not taken unless PATH leads there.
        const std::string path = P("a") + "::.:" + P("b") + "/";
        // This PATH has an empty entry and "." ahead of b, yet the "tool" of the working directory
        // is not the result. The final "/" of the last entry does not lead to a double separator.
        EnvGuard env("PATH", path.c_str());
        EXPECT_EQ(ToStd(CDir::FindInPath(ToEx("tool"))), P("b") + "/tool");
        // The directories in the requested name are dropped, and the search is for "tool" alone.
        EXPECT_EQ(ToStd(CDir::FindInPath(ToEx("sub/dir/tool"))), P("b") + "/tool");
        EXPECT_EQ(ToStd(CDir::FindInPath(ToEx("other"))), P("a") + "/other");
    }
    {
        // PATH may also be a list in parentheses with blanks between the entries.
        const std::string path = "(" + P("a") + " " + P("b") + ")";
        EnvGuard env("PATH", path.c_str());
        EXPECT_EQ(ToStd(CDir::FindInPath(ToEx("tool"))), P("b") + "/tool");
    }
    {
        // A directory of that name is not a program.
        const std::string path = P("c");
        EnvGuard env("PATH", path.c_str());
        const Caught e = CatchExp<dirExp>([] { CDir::FindInPath(ToEx("x/tool")); });
        EXPECT_EQ(e.code, 7);
        // The message gives the name as requested and, in parentheses, the file name that was
        // searched for.
        EXPECT_EQ(e.message,
                  "CDir::FindInPath - can't find file in path\n  file name         = x/tool (tool)\n"
                  "  environment path  = " +
                      path);
    }
    {
        EnvGuard env("PATH", "");
        const Caught e = CatchExp<dirExp>([] { CDir::FindInPath(ToEx("tool")); });
        EXPECT_EQ(e.code, 7);
        EXPECT_EQ(e.message, "CDir::FindInPath - can't find file in path\n  file name         = tool (tool)\n"
                             "  environment path  = ");
    }
    {
        // The error shows the list without its parentheses, so the expected text ends in the bare
        // directory.
        const std::string path = "(" + P("c") + ")";
        EnvGuard env("PATH", path.c_str());
        const Caught e = CatchExp<dirExp>([] { CDir::FindInPath(ToEx("tool")); });
        EXPECT_EQ(e.message, "CDir::FindInPath - can't find file in path\n  file name         = tool (tool)\n"
                             "  environment path  = " +
                                 P("c"));
    }
    // An empty name already fails while the file name is being extracted. "dir/" passes that step
    // but yields an empty file name, which FindInPath itself then refuses with the same code.
    const Caught empty = CatchExp<dirExp>([] { CDir::FindInPath(stringEx()); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "CDir::GetPathFilename - nothing to match");
    const Caught dir = CatchExp<dirExp>([] { CDir::FindInPath(ToEx("dir/")); });
    EXPECT_EQ(dir.code, 2);
    EXPECT_EQ(dir.message, "CDir::FindInPath - nothing to search");
}

} // namespace
