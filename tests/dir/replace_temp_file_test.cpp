// A file object always acts on the file it opened: no public member opens one file under another's
// name, and the library's own temporaries (a save's temporary file, its nameless copy) carry the path
// they really have, while their failure messages name the file they are written for. So closing and
// removing a save's temporary removes that temporary, never the file being saved.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir/replace_file.h"
#include "dir_test_util.h"
#include "error/zrExp.h"
#include "file/sysfile.h"

using namespace Zorv;
using dirtest::ReadText;
using dirtest::ScratchDir;
using dirtest::WriteText;

namespace {

// Whether F has a member that opens one name and reports another.
template <class F>
constexpr bool kOpensUnderAnotherName = requires(F& file, const stringEx& name) {
    file.OpenRawPathShownAs(name, name, FILE_WRITE, FILE_CREATE, FILE_SHARE_NONE, 0666u, 0u);
};

stringEx X(const std::string& s) {
    return stringEx(s.data(), s.size());
}

std::string Std(const stringEx& s) {
    return std::string(s.CStr(), s.Length());
}

// The entries of dir other than "." and "..".
size_t Entries(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        ::closedir(d);
    }
    return n;
}

TEST(SaveTemporaries, NoPublicMemberOpensAFileUnderAnotherName) {
    EXPECT_FALSE(kOpensUnderAnotherName<CSysFile>);
}

TEST(SaveTemporaries, ClosingAndRemovingATemporaryRemovesItNeverTheFileSaved) {
    ScratchDir dir("zorv_savetemp");
    const std::string precious = dir / "precious.txt";
    WriteText(precious, "precious\n");
    detail::dir::SaveFolder folder;
    folder.Open(X(precious));
    detail::dir::ReplaceOptions options;
    options.where = "test";

    std::string tempPath = "(never called)";
    bool tempGone = false;
    std::string failure;
    try {
        detail::dir::ReplaceFile(folder, options, [&](CSysFile& temp) {
            tempPath = Std(temp.GetFilePath());
            temp.Write("new\n", 4);
            CDir::CloseAndRemoveFile(temp, false);
            struct stat st;
            tempGone = ::lstat(tempPath.c_str(), &st) != 0;
        });
    } catch (const sysfileExp& e) {
        failure = Std(e.GetMessage());
    }
    // The temporary's own path, beside the file.
    EXPECT_EQ(tempPath.rfind(dir / "zr", 0), 0u) << tempPath;
    EXPECT_EQ(tempPath.substr(tempPath.size() - 4), ".tmp") << tempPath;
    EXPECT_TRUE(tempGone);
    // With its temporary gone the save fails; the file saved is whole, and nothing is beside it.
    EXPECT_NE(failure, "");
    EXPECT_EQ(ReadText(precious).value_or("(removed)"), "precious\n");
    EXPECT_EQ(Entries(dir.Path()), 1u);

    // A nameless copy has no path: removing it by its path removes nothing.
    CSysFile aside;
    ASSERT_TRUE(detail::dir::OpenAside(folder, aside));
    EXPECT_EQ(Std(aside.GetFilePath()), "");
    aside.Write("held\n", 5);
    CDir::CloseAndRemoveFile(aside, true);
    EXPECT_FALSE(aside.IsOpen());
    EXPECT_EQ(ReadText(precious).value_or("(removed)"), "precious\n");
    EXPECT_EQ(Entries(dir.Path()), 1u);
}

// The failures of a temporary's writes still name the file saved, never the temporary.
TEST(SaveTemporaries, ATemporarysFailureNamesTheFileSaved) {
    ScratchDir dir("zorv_savetempmsg");
    const std::string target = dir / "t.txt";
    WriteText(target, "old\n");
    detail::dir::SaveFolder folder;
    folder.Open(X(target));
    detail::dir::ReplaceOptions options;
    options.where = "test";
    std::string failure;
    try {
        detail::dir::ReplaceFile(folder, options, [&](CSysFile& temp) {
            unsigned char c;
            temp.Read(&c, 1); // open for writing only: EBADF
        });
    } catch (const sysfileExp& e) {
        failure = Std(e.GetMessage());
    }
    EXPECT_EQ(failure.rfind("CSysFile::Read - failed reading file\n  file path  = " + target + "\n", 0), 0u)
        << failure;
    EXPECT_EQ(ReadText(target).value_or("(removed)"), "old\n");
    EXPECT_EQ(Entries(dir.Path()), 1u);
}

} // namespace
