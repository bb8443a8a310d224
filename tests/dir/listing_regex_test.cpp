// The listings by regular expression over a small tree: selection anywhere in a name, the order
// (a directory's own entries before those below it), counts of what one call appended, the text and
// handle forms, case, dot entries, and the refusal of a null handle or an empty pattern.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "error/zrExp.h"
#include "support/temp_dir.h"

using namespace Zorv;

namespace {

class RegexListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash belongs to the prefix, so that Rel can cut exactly m_top.size()
        // characters and get "main.c" rather than "/main.c".
        m_top = m_tmp.Path() + "/";
        // Parents come before their children, because mkdir doesn't create missing parents.
        for (const char* d : {"src", "src/net", "Docs", ".cache"})
            ASSERT_EQ(0, ::mkdir((m_top + d).c_str(), 0755));
        for (const char* f : {"main.c", "util.h", "README", ".hidden.c", "src/net/sock.c", "src/a.cc",
                              "Docs/Guide.C", ".cache/x.c"}) {
            const int fd = ::open((m_top + f).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        m_dir.Open(stringEx(m_top.c_str()), false, false);
    }
    // Cuts the top folder off and sorts, because the order of entries within a directory is not
    // fixed. Each path used must begin with m_top; for a shorter text the length subtraction would
    // wrap around, so a seeded entry like "kept" must be skipped through from.
    std::vector<std::string> Rel(const std::vector<stringEx>& paths, size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < paths.size(); ++i)
            out.push_back(std::string(paths[i].CStr() + m_top.size(), paths[i].Length() - m_top.size()));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Members are destroyed in reverse order, so m_dir goes away before the temporary folder it
    // was opened on.
    ZorvTest::ScopedTempDir m_tmp{"regex_listing"};
    std::string m_top;
    CDir m_dir;
};

TEST_F(RegexListingTest, FilesByPatternAndByHandleAgree) {
    // The switches are tested against each other. Without hidden entries .cache/x.c is missing
    // although x.c has no leading dot, so a dot folder is not entered either. Guide.C appears only
    // when case is ignored.
    struct Case {
        const char* pattern;
        bool recursive, hidden, caseSensitive;
        std::vector<std::string> files;
    } cases[] = {
        {"\\.c$", false, false, true, {"main.c"}},
        {"\\.c$", false, true, true, {".hidden.c", "main.c"}},
        {"\\.c$", true, false, true, {"main.c", "src/net/sock.c"}},
        {"\\.c$", true, true, true, {".cache/x.c", ".hidden.c", "main.c", "src/net/sock.c"}},
        {"\\.c$", true, false, false, {"Docs/Guide.C", "main.c", "src/net/sock.c"}},
        {"^[[:upper:]]+$", true, false, true, {"README"}},
        {"\\w\\.c", true, false, true, {"main.c", "src/a.cc", "src/net/sock.c"}}, // anywhere in the name
    };
    for (const Case& c : cases) {
        // The seeded entry shows that the call appends to the vector, and that its return value
        // counts only the new paths.
        std::vector<stringEx> out{stringEx("kept")};
        const uint32 n = m_dir.GetAllFilesRegEx(out, stringEx(c.pattern), c.recursive, c.hidden, true, true,
                                                c.caseSensitive);
        EXPECT_EQ(c.files.size(), n) << c.pattern;
        EXPECT_EQ(c.files, Rel(out, 1)) << c.pattern;
        EXPECT_EQ("kept", std::string(out[0].CStr()));
        // RegexCompile takes an ignore-case flag, the opposite of the listing's caseSensitive,
        // hence the negation.
        RegexHandle h = stringEx::RegexCompile(stringEx(c.pattern), !c.caseSensitive, true, true, true);
        std::vector<stringEx> byHandle;
        EXPECT_EQ(n, m_dir.GetAllFilesRegEx(byHandle, h, c.recursive, c.hidden, true)) << c.pattern;
        EXPECT_EQ(c.files, Rel(byHandle)) << c.pattern;
    }
    // A directory's own files come before those below it.
    std::vector<stringEx> out;
    m_dir.GetAllFilesRegEx(out, stringEx("c$"), true, false, true, true, true);
    // This has to be an ASSERT, because out[0] is read next. The three are main.c, src/a.cc and
    // src/net/sock.c.
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(m_top + "main.c", std::string(out[0].CStr()));
}

TEST_F(RegexListingTest, SubDirectoriesWithAndWithoutDotEntries) {
    std::vector<stringEx> out;
    // Docs matches through its lower-case letters, since the pattern may hit anywhere. .cache
    // would match too but is left out as hidden.
    EXPECT_EQ(3u, m_dir.GetAllSubDirsRegEx(out, stringEx("[a-z]"), true, false, false, true, true, true));
    EXPECT_EQ((std::vector<std::string>{"Docs", "src", "src/net"}), Rel(out));
    out.clear();
    RegexHandle dots = stringEx::RegexCompile(stringEx("^\\.+$"), false, true, true, true);
    // Dot entries are listed at every depth but never entered.
    EXPECT_EQ(8u, m_dir.GetAllSubDirsRegEx(out, dots, true, false, true, true));
    // Four directories are visited (the top, Docs, src and src/net), with two dot entries each,
    // making 8. None of their own names matches the pattern, so matching decides what is listed,
    // not what is entered.
    EXPECT_EQ((std::vector<std::string>{".", "..", "Docs/.", "Docs/..", "src/.", "src/..", "src/net/.",
                                        "src/net/.."}),
              Rel(out));
    out.clear();
    // Only src/net counts, although dot entries are on. The pattern is held against the name
    // alone; against the whole path, src/net/. and src/net/.. would match as well and give 3.
    EXPECT_EQ(1u, m_dir._GetAllSubDirsRegEx(out, stringEx("net"), true, false, true, true, true, true,
                                            stringEx("/."), stringEx("/..")));
}

TEST_F(RegexListingTest, NullHandleAndEmptyPatternAreRefused) {
    // The directory messages name _GetAllSubDirsRegEx even though the calls go through
    // GetAllSubDirsRegEx, so the check sits in the inner method.
    struct Case {
        std::function<void(std::vector<stringEx>&)> call;
        const char* message;
    } cases[] = {
        {[&](auto& o) { m_dir.GetAllFilesRegEx(o, RegexHandle(), true, true, true); },
         "CDir::GetAllFilesRegEx - invalid regex handle"},
        {[&](auto& o) { m_dir.GetAllFilesRegEx(o, stringEx(), true, true, true, true, true); },
         "CDir::GetAllFilesRegEx - nothing to find"},
        {[&](auto& o) { m_dir.GetAllSubDirsRegEx(o, RegexHandle(), true, true, true, true); },
         "CDir::_GetAllSubDirsRegEx - invalid regex handle"},
        {[&](auto& o) { m_dir.GetAllSubDirsRegEx(o, stringEx(), true, true, true, true, true, true); },
         "CDir::_GetAllSubDirsRegEx - nothing to find"},
        // A pattern that does not compile gives the null handle.
        {[&](auto& o) {
             // The unbalanced "((" doesn't raise an error in RegexCompile; it surfaces only when
             // the listing gets the null handle.
             m_dir.GetAllFilesRegEx(o, stringEx::RegexCompile(stringEx("(("), false, true, true, true), true,
                                    true, true);
         },
         "CDir::GetAllFilesRegEx - invalid regex handle"},
    };
    for (const Case& c : cases) {
        std::vector<stringEx> out;
        try {
            c.call(out);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const dirExp& e) {
            EXPECT_EQ(2, e.GetCode());
            // Position 0 means that the message begins with the expected text; anything after it
            // is not compared.
            EXPECT_EQ(0u, std::string(e.GetMessage().CStr()).find(c.message)) << e.GetMessage().CStr();
        }
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
