// The messages of a failed save name the path its caller gave, never one the save made up or
// resolved: an empty path is refused by every saver as opening it is refused, before anything is
// looked for or made beside it; and a second saver of a new file reached through a linked folder or
// a dangling link is told the path it gave, made full, as at an existing file reached the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/replace_file.h"
#include "savers_test_util.h"
#include "support/catch_exp.h"

using namespace Zorv;
using namespace savetest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::Raises;

namespace {

// Works in folder for as long as it lives: relative paths are given from there.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : m_back(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder() {
        EXPECT_EQ(::fchdir(m_back), 0);
        ::close(m_back);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int m_back;
};

int g_newFileSteps = 0;
void CountNewFileStep() {
    ++g_newFileSteps;
}

// A saver run on a path, with what it raises caught under its own class.
struct GivenPathSaver {
    const char* what;
    std::function<Caught(const std::string& path)> save;
    // The message it raises when opening or locking the path it was given fails with inner.
    std::function<std::string(const std::string& path, const std::string& inner)> wrap;
};

std::vector<GivenPathSaver> Savers(const std::string& source) {
    auto sysfile = [](const std::string&, const std::string& inner) { return inner; };
    auto copy = [source](const std::string& path, const std::string& inner) {
        return "CDir::DuplicateFile - error copy file\n  source file       = " + source +
               "\n  destination file  = " + path + "\n@ " + inner;
    };
    auto registry = [](const std::string& path, const std::string& inner) {
        return "CFakeRegistry::Save - failed open file\n  file name = " + path + "\n@ " + inner;
    };
    return {
        {"CDir::WriteFile",
         [](const std::string& path) {
             return CatchExp<sysfileExp>([&] { CDir::WriteFile(X(path), X(std::string("text\n"))); });
         },
         sysfile},
        {"CDir::WriteFile, appending",
         [](const std::string& path) {
             return CatchExp<sysfileExp>(
                 [&] { CDir::WriteFile(X(path), X(std::string("text\n")), false, true); });
         },
         sysfile},
        {"CCsv::SaveFile",
         [](const std::string& path) {
             CCsv table;
             table.Open(X(std::string("a,b\n")), X(","), X("\""), true, X("\n"));
             return CatchExp<sysfileExp>([&] { table.SaveFile(X(path), X(","), X("\""), true, X("\n")); });
         },
         sysfile},
        {"CCsvWriter::Open",
         [](const std::string& path) {
             CCsvWriter writer;
             return CatchExp<sysfileExp>([&] { writer.Open(X(path), ',', '"', false, X("\n")); });
         },
         sysfile},
        {"CDir::DuplicateFile",
         [source](const std::string& path) {
             return CatchExp<dirExp>([&] { CDir::DuplicateFile(X(source), X(path), true, false); });
         },
         copy},
        {"CFakeRegistry::Save",
         [](const std::string& path) {
             CFakeRegistry key;
             key.WriteStringValue(X("name"), X("value"), false);
             return CatchExp<regExp>([&] { key.Save(X(path), 0); });
         },
         registry},
    };
}

int CodeOf(const GivenPathSaver& saver) {
    const std::string what = saver.what;
    if (what.rfind("CDir::DuplicateFile", 0) == 0) return 15;
    if (what == "CFakeRegistry::Save") return 5;
    return 4;
}

TEST(SaveGivenPaths, AnEmptyPathIsRefusedAsItsOpenRefusesItBeforeAnyNewFileStep) {
    ZorvTest::ScopedTempDir work("zorv_given_empty");
    const std::string source = work.Path() + "/source";
    WriteAll(source, "source\n");
    const std::string kOpenEmpty = "CSysFile::Open - failed determine the file path to open\n  file name  = "
                                   "\n@ CDir::ConvToFullPath - nothing to convert";
    const std::string kWriteWhat = "CDir::WriteFile - write what ?";
    struct Row {
        const char* what;
        std::function<Caught()> save;
        Caught expected;
    };
    const Row kRows[] = {
        // The whole-file writer refuses an empty path with its own text (as the table's save does,
        // which goes through it).
        {"CDir::WriteFile", [] { return CatchExp<dirExp>([] { CDir::WriteFile(X(""), X("text")); }); },
         Raises(2, kWriteWhat)},
        {"CDir::WriteFile, appending",
         [] { return CatchExp<dirExp>([] { CDir::WriteFile(X(""), X("text"), false, true); }); },
         Raises(2, kWriteWhat)},
        {"CCsv::SaveFile",
         [] {
             CCsv table;
             table.Open(X(std::string("a,b\n")), X(","), X("\""), true, X("\n"));
             return CatchExp<dirExp>([&] { table.SaveFile(X(""), X(","), X("\""), true, X("\n")); });
         },
         Raises(2, kWriteWhat)},
        {"CCsvWriter::Open",
         [] {
             CCsvWriter writer;
             return CatchExp<sysfileExp>([&] { writer.Open(X(""), ',', '"', false, X("\n")); });
         },
         Raises(4, kOpenEmpty)},
        {"CCsvWriter::Open, keeping",
         [] {
             CCsvWriter writer;
             return CatchExp<sysfileExp>([&] { writer.Open(X(""), ',', '"', true, X("\n")); });
         },
         Raises(4, kOpenEmpty)},
        {"CDir::DuplicateFile",
         [&] { return CatchExp<dirExp>([&] { CDir::DuplicateFile(X(source), X(""), true, false); }); },
         Raises(15, "CDir::DuplicateFile - error copy file\n  source file       = " + source +
                        "\n  destination file  = \n@ " + kOpenEmpty)},
        {"CDir::DuplicateFile, not overwriting",
         [&] { return CatchExp<dirExp>([&] { CDir::DuplicateFile(X(source), X(""), false, false); }); },
         Raises(15, "CDir::DuplicateFile - error copy file\n  source file       = " + source +
                        "\n  destination file  = \n@ " + kOpenEmpty)},
        {"CFakeRegistry::Save, offset 0",
         [] {
             CFakeRegistry key;
             key.WriteStringValue(X("name"), X("value"), false);
             return CatchExp<regExp>([&] { key.Save(X(""), 0); });
         },
         Raises(5, "CFakeRegistry::Save - failed open file\n  file name = \n@ " + kOpenEmpty)},
        {"CFakeRegistry::Save, offset 5",
         [] {
             CFakeRegistry key;
             key.WriteStringValue(X("name"), X("value"), false);
             return CatchExp<regExp>([&] { key.Save(X(""), 5); });
         },
         Raises(5, "CFakeRegistry::Save - failed open file\n  file name = \n@ " + kOpenEmpty)},
    };
    // Nothing is looked for or made beside the working folder's files.
    const std::string cwd = work.Path() + "/cwd";
    ASSERT_EQ(::mkdir(cwd.c_str(), 0755), 0);
    InFolder in(cwd);
    struct Unhook {
        ~Unhook() { detail::dir::g_newFileHeld = nullptr; }
    } unhook;
    detail::dir::g_newFileHeld = CountNewFileStep;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        g_newFileSteps = 0;
        EXPECT_EQ(row.save(), row.expected);
        EXPECT_EQ(g_newFileSteps, 0) << "a new file's lock was taken for an empty path";
        EXPECT_EQ(Listing(cwd), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadAll(source), "source\n");
}

std::string Conflict(const std::string& path) {
    return "SetShareMode - failed set file sharing mode\n  file path    = " + path +
           "\n  sharing mode = exclusive\n  error code   = 11\n  error desc   = sharing mode conflict";
}

// A second saver is told the path it gave, made full (relative ones from the working folder), with
// its links as given: the same at a new file held through its placeholder as at an existing file.
TEST(SaveGivenPaths, ASecondSaverIsToldThePathItGaveWithItsLinksNotTheFileTheyLeadTo) {
    ZorvTest::ScopedTempDir work("zorv_given_links");
    const std::string w = work.Path();
    const std::string source = w + "/source";
    WriteAll(source, "source\n");
    ASSERT_EQ(::mkdir((w + "/d").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("d", (w + "/dl").c_str()), 0);
    ASSERT_EQ(::symlink("nothing.txt", (w + "/d/dangling.txt").c_str()), 0);
    WriteAll(w + "/d/old.txt", "old\n");
    struct Row {
        std::string given; // the path the second saver is given
        std::string held;  // the file the first saver holds: the one given leads to
        std::string shown; // the path its message names
        bool exists;
    };
    const Row kRows[] = {
        {w + "/dl/new.txt", w + "/d/new.txt", w + "/dl/new.txt", false},
        {"dl/new.txt", w + "/d/new.txt", w + "/dl/new.txt", false},
        {"./dl/../dl/new.txt", w + "/d/new.txt", w + "/dl/new.txt", false},
        {w + "/d/dangling.txt", w + "/d/nothing.txt", w + "/d/dangling.txt", false},
        {"dl/dangling.txt", w + "/d/nothing.txt", w + "/dl/dangling.txt", false},
        // An existing file reached through the linked folder, which the new file's messages follow.
        {w + "/dl/old.txt", w + "/d/old.txt", w + "/dl/old.txt", true},
        {"dl/old.txt", w + "/d/old.txt", w + "/dl/old.txt", true},
    };
    InFolder in(w);
    for (const Row& row : kRows) {
        for (const GivenPathSaver& saver : Savers(source)) {
            SCOPED_TRACE(std::string(saver.what) + " of " + row.given);
            CSysFile old;
            CCsvWriter first;
            if (row.exists) {
                old.Open(X(row.held), FILE_WRITE, FILE_OPEN_EXISTING, FILE_SHARE_EXCLUSIVE, 0666, 0);
            } else {
                first.Open(X(row.held), ',', '"', false, X("\n"));
                first.AppendRow({X("first")});
            }
            EXPECT_EQ(saver.save(row.given),
                      Raises(CodeOf(saver), saver.wrap(row.given, Conflict(row.shown))));
            if (row.exists) {
                old.Close();
                EXPECT_EQ(ReadAll(row.held), "old\n");
            } else {
                first.Close();
                EXPECT_EQ(ReadAll(row.held), "first\n");
                ASSERT_EQ(::unlink(row.held.c_str()), 0);
            }
        }
    }
    std::vector<std::string> listing = Listing(w + "/d");
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"dangling.txt", "old.txt"}));
}

} // namespace
