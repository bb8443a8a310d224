// The process's command line and the program's full path: a child run of this test program with a
// command line of our choosing, and the name resolution on a scratch tree with its own PATH.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "misc/program_path.h"
#include "misc/program_path_impl.h"
#include "misc_test_util.h"
#include "string/chartraits.h"
#include "support/strings.h"

extern char** environ;

using namespace Zorv;
using namespace misctest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string OwnProgramFile() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

// Runs only inside the child started below: reports what the child sees of itself.
TEST(ProgramPathChild, Report) {
    const auto out = Env("ZV_CHILD_OUT");
    if (!out) GTEST_SKIP() << "runs only as the child of ProgramPath.ChildSeesItsOwnCommandLine";
    stringEx cmdLine;
    GetProcessCmdLine(cmdLine);
    WriteFileText(*out + ".cmdline", ToStd(cmdLine));
    WriteFileText(*out + ".path", ToStd(ResolveProgramPath(stringEx("some/fallback"))));
    WriteFileText(*out + ".pathnull", ToStd(ResolveProgramPath(static_cast<const char*>(nullptr))));
}

TEST(ProgramPath, ChildSeesItsOwnCommandLine) {
    ScratchDir dir;
    const std::string out = dir / "out";
    const std::string exe = OwnProgramFile();
    ASSERT_FALSE(exe.empty());
    // Blanks around the first argument are trimmed, the ones inside stay; the final NUL goes.
    std::vector<std::string> args = {"  zv prog", "a", "b c", "--gtest_filter=ProgramPathChild.Report", ""};
    // An empty last argument leaves "...Report\0\0" in /proc: both NULs are trimmed.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    EnvGuard childOut("ZV_CHILD_OUT", out);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(ReadFileText(out + ".cmdline"),
              std::string("zv prog\0a\0b c\0--gtest_filter=ProgramPathChild.Report", 52));
    // /proc/self/exe wins over the command line and over any fallback.
    EXPECT_EQ(ReadFileText(out + ".path"), exe);
    EXPECT_EQ(ReadFileText(out + ".pathnull"), exe);
}

TEST(ProgramPath, OwnCommandLineAndPath) {
    stringEx narrow;
    GetProcessCmdLine(narrow);
    ASSERT_FALSE(narrow.IsEmpty());
    EXPECT_FALSE(IsBlankChar(static_cast<unsigned char>(narrow[0])));
    EXPECT_FALSE(IsBlankChar(static_cast<unsigned char>(narrow[narrow.Length() - 1])));
    wstringEx wide;
    GetProcessCmdLine(wide);
    EXPECT_EQ(ToStd(wide), ToStd(TTextConv::SysToWide(narrow)));

    const std::string exe = OwnProgramFile();
    EXPECT_EQ(ToStd(ResolveProgramPath(stringEx())), exe);
    EXPECT_EQ(ToStd(ResolveProgramPath("whatever")), exe);
}

TEST(ProgramPath, NameResolution) {
    ScratchDir root;
    const std::string bin = root / "bin", work = root / "work";
    for (const std::string& d : {bin, work, work + "/sub", work + "/my prog"})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    for (const std::string& f :
         {bin + "/zvprog", bin + "/gone", work + "/zvprog", work + "/onlyhere", work + "/my prog/x"})
        WriteFileText(f, "#!/bin/sh\n");
    EnvGuard path("PATH", bin + ":/nonexistent/zv");
    CwdGuard cwd(work);

    struct Case {
        std::string cmdLine, fallback, want;
    } cases[] = {
        // A bare name is looked up on PATH, not in the working directory, although it has one.
        {"zvprog", "", bin + "/zvprog"},
        {std::string("zvprog\0-x\0y", 11), "", bin + "/zvprog"},
        // A name with a directory part is the file it names, never a PATH entry of that name.
        {std::string("./zvprog\0a", 10), "", work + "/zvprog"},
        {"sub/../zvprog", "", work + "/zvprog"},
        {bin + "/zvprog", "", bin + "/zvprog"},
        {"./gone", "", work + "/gone"},
        // The first argument keeps its blanks: only NUL separates arguments.
        {std::string("my prog/x\0arg", 13), "", work + "/my prog/x"},
        // Not on PATH: the name made full is the last resort.
        {"onlyhere", "", work + "/onlyhere"},
        {"nowhere", "", work + "/nowhere"},
        // The fallback counts only when there is no command line.
        {"", "zvprog", bin + "/zvprog"},
        {"", "./zvprog", work + "/zvprog"},
        {"onlyhere", "zvprog", work + "/onlyhere"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.cmdLine) + " / " + c.fallback);
        EXPECT_EQ(ToStd(detail::misc::ResolveProgramName(ToEx(c.cmdLine), ToEx(c.fallback))), c.want);
    }
}
