// Directory listings: the step-wise enumerators and the whole wildcard listings over a small tree
// with a hidden file, links to a file, a directory and an ancestor, a dangling link, an unreadable
// subdirectory and a FIFO. Two oracles: find (as a set, for wildcards without '['), and a plain walk
// that asks the status of every entry (for the exact order).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "dir/cdir.h"
#include "dir/listing_impl.h"
#include "dir_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace dirtest;

namespace {

using Paths = std::vector<std::string>;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

Paths ToPaths(const std::vector<stringEx>& v) {
    Paths out;
    for (const stringEx& s : v)
        out.push_back(ToStd(s));
    return out;
}

Paths Sorted(Paths v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The files (not directories; links as what they point to) of one directory, in stream order.
Paths RefFiles(const std::string& dir, const std::string& pattern, bool hidden) {
    Paths out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        const std::string path = dir + e->d_name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (e->d_name[0] == '.' && !hidden) continue;
        if (::fnmatch(pattern.c_str(), e->d_name, 0) == 0) out.push_back(path);
    }
    ::closedir(d);
    return out;
}

// Directories below dir, depth first, each (device, inode) entered once.
void RefSubDirs(const std::string& dir, bool hidden, std::set<std::pair<dev_t, ino_t>>& seen, Paths& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    struct stat self;
    if (::stat(dir.c_str(), &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second) {
        ::closedir(d);
        return;
    }
    Paths subs;
    while (struct dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (e->d_name[0] == '.' && !hidden) continue;
        struct stat st;
        const std::string path = dir + e->d_name + "/";
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subs.push_back(path);
    }
    ::closedir(d);
    for (const std::string& s : subs) {
        struct stat st;
        ::stat(s.c_str(), &st);
        if (seen.count({st.st_dev, st.st_ino})) continue;
        out.push_back(s);
        RefSubDirs(s, hidden, seen, out);
    }
}

Paths RefListing(const std::string& dir, const std::string& pattern, bool recursive, bool hidden) {
    Paths out = RefFiles(dir, pattern, hidden);
    if (!recursive) return out;
    std::set<std::pair<dev_t, ino_t>> seen;
    Paths dirs;
    RefSubDirs(dir, hidden, seen, dirs);
    for (const std::string& d : dirs) {
        const Paths f = RefFiles(d, pattern, hidden);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// find's answer as a set: links followed, directories and dangling links left out.
Paths FindFiles(const std::string& dir, const std::string& pattern, bool recursive, bool hidden) {
    std::string cmd = "find -L " + Quote(dir) + " -mindepth 1";
    if (!recursive) cmd += " -maxdepth 1";
    if (!hidden) cmd += " ! -path '*/.*'";
    cmd += " ! -type d ! -type l -name " + Quote(pattern) + " 2>/dev/null";
    Paths out;
    std::string text = RunShell(cmd);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return Sorted(out);
}

// e/twin2 is a second way into sub; whichever way a walk took, name it by sub.
Paths Canonical(Paths v, const std::string& top) {
    const std::string twin = top + "e/twin2/", sub = top + "sub/";
    for (std::string& p : v)
        if (p.compare(0, twin.size(), twin) == 0) p = sub + p.substr(twin.size());
    for (std::string& p : v)
        if (p == top + "e/twin2") p = top + "sub";
    return v;
}

Paths List(const CDir& dir, const std::string& pattern, bool recursive, bool hidden, bool skip = true) {
    std::vector<stringEx> out;
    stringEx p = ToEx(pattern);
    const uint32 n = dir.GetAllFiles(out, p, recursive, hidden, skip);
    EXPECT_EQ(n, out.size());
    return ToPaths(out);
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_top = m_root / "t/";
        for (const char* d : {"t/d.c", "t/sub/deep", "t/.hid", "t/unread", "t/e", "t/noexec"})
            MakeDirs(m_root / d);
        for (const char* f :
             {"t/a.c", "t/b.C", "t/.x.c", "t/a.cc", "t/abc", "t/ac", "t/abbc", "t/sub/y.c", "t/sub/deep/z.c",
              "t/sub/deep/.zz.c", "t/.hid/h.c", "t/unread/u.c", "t/d.c/in.c", "t/noexec/r.c"})
            WriteText(m_root / f, f);
        ASSERT_EQ(::symlink("a.c", (m_root / "t/link.c").c_str()), 0);
        ASSERT_EQ(::symlink("missing.c", (m_root / "t/dangling.c").c_str()), 0);
        ASSERT_EQ(::symlink("..", (m_root / "t/sub/up").c_str()), 0);
        ASSERT_EQ(::symlink("../sub", (m_root / "t/e/twin2").c_str()), 0);
        ASSERT_EQ(::mkfifo((m_root / "t/pipe.c").c_str(), 0644), 0);
        ASSERT_EQ(::chmod((m_root / "t/unread").c_str(), 0), 0);
        // Readable but not searchable for others: its names can be read, their status cannot.
        ASSERT_EQ(::chmod((m_root / "t/noexec").c_str(), 0744), 0);
        m_dir.Open(ToEx(m_top));
    }

    ScratchDir m_root;
    std::string m_top;
    CDir m_dir;
};

TEST_F(ListingTest, AgreesWithFindAndWithAWalkOfStatuses) {
    for (const char* pattern : {"*", "*.c", "a?c", "*.C", ".*", "?", "*c*", "a*c"}) {
        for (bool recursive : {false, true}) {
            for (bool hidden : {false, true}) {
                const Paths got = List(m_dir, pattern, recursive, hidden);
                const std::string what =
                    std::string(pattern) + (recursive ? " -s" : "") + (hidden ? " -h" : "");
                EXPECT_EQ(got, RefListing(m_top, pattern, recursive, hidden)) << what;
                // find enters the directory that two paths lead to twice, and stops at the loop.
                Paths fromFind = Canonical(FindFiles(m_top, pattern, recursive, hidden), m_top);
                std::erase_if(fromFind, [](const std::string& p) { return p.find("/sub/up/") != p.npos; });
                fromFind = Sorted(fromFind);
                fromFind.erase(std::unique(fromFind.begin(), fromFind.end()), fromFind.end());
                EXPECT_EQ(Sorted(Canonical(got, m_top)), fromFind) << what;
            }
        }
    }
}

TEST_F(ListingTest, WhatAListingHolds) {
    const Paths flat = Sorted(List(m_dir, "*.c", false, false));
    EXPECT_EQ(flat, (Paths{m_top + "a.c", m_top + "link.c", m_top + "pipe.c"}));
    const Paths withHidden = Sorted(List(m_dir, "*.c", false, true));
    EXPECT_EQ(withHidden, (Paths{m_top + ".x.c", m_top + "a.c", m_top + "link.c", m_top + "pipe.c"}));
    EXPECT_EQ(Sorted(List(m_dir, "a?c", false, true)), (Paths{m_top + "a.c", m_top + "abc"}));

    // Recursion enters every directory once: the link to an ancestor and the second way into "sub"
    // add nothing, and no path goes through the loop.
    const Paths deep = Canonical(List(m_dir, "*.c", true, true), m_top);
    EXPECT_EQ(std::count(deep.begin(), deep.end(), m_top + "sub/deep/z.c"), 1);
    EXPECT_EQ(std::count(deep.begin(), deep.end(), m_top + "a.c"), 1);
    for (const std::string& p : deep)
        EXPECT_EQ(p.find("/up/"), std::string::npos) << p;
    EXPECT_NE(std::find(deep.begin(), deep.end(), m_top + ".hid/h.c"), deep.end());
    EXPECT_NE(std::find(deep.begin(), deep.end(), m_top + "d.c/in.c"), deep.end());
}

// The regular-files form leaves out what is no regular file by the type the listing gives (a link by
// what it leads to), and otherwise lists as GetAllFiles does, in the same order.
TEST_F(ListingTest, RegularFilesAloneLeaveFifosAndLinksToThemOut) {
    ASSERT_EQ(::symlink("pipe.c", (m_root / "t/pipelink.c").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_root / "t/sub/deep/pipe2.c").c_str(), 0644), 0);
    // (The walk may reach sub by its second way in, e/twin2.)
    const auto special = [](const std::string& path) {
        const std::string name = path.substr(path.rfind('/') + 1);
        return name == "pipe.c" || name == "pipelink.c" || name == "pipe2.c";
    };
    for (const char* pattern : {"*.c", "*", "pipe*"}) {
        for (bool recursive : {false, true}) {
            SCOPED_TRACE(std::string(pattern) + (recursive ? " -s" : ""));
            Paths want = List(m_dir, pattern, recursive, true);
            EXPECT_NE(std::count_if(want.begin(), want.end(), special), 0);
            std::erase_if(want, special);
            std::vector<stringEx> out;
            stringEx p = ToEx(pattern);
            const uint32 n = m_dir.GetAllRegularFiles(out, p, recursive, true, true);
            EXPECT_EQ(n, out.size());
            EXPECT_EQ(ToPaths(out), want);
        }
    }
}

TEST_F(ListingTest, OrderIsThisDirectoryFirstThenDepthFirst) {
    ScratchDir tree;
    const std::string d = tree / "d/";
    for (const char* sub : {"d/s/t", "d/u"})
        MakeDirs(tree / sub);
    for (const char* f : {"d/x.c", "d/s/y.c", "d/s/t/z.c", "d/u/w.c"})
        WriteText(tree / f, "");
    CDir dir;
    dir.Open(ToEx(d));
    const Paths got = List(dir, "*.c", true, false);
    // s and u come in the stream's order, whichever that is.
    const Paths sFirst = {d + "x.c", d + "s/y.c", d + "s/t/z.c", d + "u/w.c"};
    const Paths uFirst = {d + "x.c", d + "u/w.c", d + "s/y.c", d + "s/t/z.c"};
    EXPECT_TRUE(got == sFirst || got == uFirst);
    EXPECT_EQ(got, RefListing(d, "*.c", true, false));
    EXPECT_EQ(List(dir, "*.c", false, false), (Paths{d + "x.c"}));
}

TEST_F(ListingTest, PatternsAndTheOutputList) {
    // An empty pattern lists like "*" and becomes "*" in the caller's string.
    std::vector<stringEx> out;
    stringEx pattern;
    const uint32 first = m_dir.GetAllFiles(out, pattern, false, true, true);
    EXPECT_EQ(ToStd(pattern), "*");
    EXPECT_EQ(Sorted(ToPaths(out)), Sorted(RefListing(m_top, "*", false, true)));
    // The list is appended to.
    const uint32 second = m_dir.GetAllFiles(out, pattern, false, true, true);
    EXPECT_EQ(second, 2 * first);

    // A directory part is listed relative to this directory.
    EXPECT_EQ(List(m_dir, "sub/*.c", false, false), (Paths{m_top + "sub/y.c"}));
    EXPECT_EQ(Sorted(List(m_dir, "sub/deep/*.c", true, true)),
              (Paths{m_top + "sub/deep/.zz.c", m_top + "sub/deep/z.c"}));
    EXPECT_EQ(List(m_dir, m_top + "sub/y.?", false, false), (Paths{m_top + "sub/y.c"}));
    EXPECT_EQ(List(m_dir, "./a.c", false, false), (Paths{m_top + "a.c"}));
    // A name that is a subdirectory of this directory lists that subdirectory, whatever the working
    // directory holds.
    {
        CwdGuard cwd;
        ASSERT_EQ(::chdir("/"), 0);
        EXPECT_EQ(List(m_dir, "sub", false, false), (Paths{m_top + "sub/y.c"}));
        EXPECT_EQ(List(m_dir, "sub/", false, false), (Paths{m_top + "sub/y.c"}));
    }
    const Caught missing = CatchExp<dirExp>([&] { List(m_dir, "nosub/*.c", false, false); });
    EXPECT_EQ(missing.code, 3);

    const Caught empty = CatchExp<dirExp>([&] { List(CDir(), "*", false, false); });
    EXPECT_EQ(empty.code, 19);
    EXPECT_EQ(empty.message,
              "CDir::GetAllFiles - failed find files\n  base dir = \n@ CDir::Open - nothing to open");
}

TEST_F(ListingTest, RootDirectory) {
    CDir root;
    root.Open(ToEx("/"));
    const Paths got = List(root, "*", false, true);
    EXPECT_EQ(got, RefListing("/", "*", false, true));
    for (const std::string& p : got)
        EXPECT_EQ(p.rfind('/'), 0u) << p;
}

TEST_F(ListingTest, SubDirectories) {
    std::vector<stringEx> out;
    stringEx star = ToEx("*");
    m_dir.GetAllSubDirs(out, star, false, false, false, true);
    EXPECT_EQ(Sorted(ToPaths(out)),
              (Paths{m_top + "d.c", m_top + "e", m_top + "noexec", m_top + "sub", m_top + "unread"}));

    out.clear();
    m_dir.GetAllSubDirs(out, star, true, true, true, true);
    const Paths all = Canonical(ToPaths(out), m_top);
    // Dot entries are listed at every level but never entered.
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "."), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + ".."), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "sub/deep/.."), 1);
    EXPECT_NE(std::find(all.begin(), all.end(), m_top + ".hid"), all.end());
    // Each directory is listed before what lies below it.
    const auto sub = std::find(all.begin(), all.end(), m_top + "sub");
    const auto deep = std::find(all.begin(), all.end(), m_top + "sub/deep");
    ASSERT_NE(deep, all.end());
    EXPECT_LT(sub, deep);
    // Links to directories are listed, the link to the ancestor too; what they lead to is entered
    // once ("sub" is listed twice: as itself and as e/twin2).
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "sub/up"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "sub"), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "sub/deep"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), m_top + "sub/up/sub"), 0);

    // The pattern selects at every depth.
    out.clear();
    stringEx deepOnly = ToEx("de*");
    m_dir.GetAllSubDirs(out, deepOnly, true, false, false, true);
    EXPECT_EQ(ToPaths(out).size(), 1u);
}

TEST_F(ListingTest, Enumerators) {
    DirCookie cookie;
    stringEx path;
    Paths files;
    while (m_dir.NextFile(cookie, path, true))
        files.push_back(ToStd(path));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(cookie.IsEmpty());
    EXPECT_EQ(files, RefFiles(m_top, "*", true));

    // An empty cookie starts a new pass; a caller that stops early leaves the stream to the cookie.
    ASSERT_TRUE(m_dir.NextFile(cookie, path, false));
    EXPECT_FALSE(cookie.IsEmpty());
    {
        DirCookie copy = cookie;
        EXPECT_EQ(copy.GetStream(), cookie.GetStream());
    }
    cookie.Release();
    EXPECT_TRUE(cookie.IsEmpty());

    Paths dirs;
    while (m_dir.NextSubDir(cookie, path, true, true))
        dirs.push_back(ToStd(path));
    EXPECT_EQ(Sorted(dirs), (Paths{m_top + ".", m_top + "..", m_top + ".hid", m_top + "d.c", m_top + "e",
                                   m_top + "noexec", m_top + "sub", m_top + "unread"}));
    dirs.clear();
    while (m_dir.NextSubDir(cookie, path, false, false))
        dirs.push_back(ToStd(path));
    EXPECT_EQ(Sorted(dirs),
              (Paths{m_top + "d.c", m_top + "e", m_top + "noexec", m_top + "sub", m_top + "unread"}));

    // A directory that cannot be opened yields nothing and raises nothing.
    CDir gone;
    gone.Open(ToEx(m_top + "nothing"), false, true);
    EXPECT_FALSE(gone.NextFile(cookie, path, true));
    EXPECT_TRUE(cookie.IsEmpty());
}

// The walks that the listings by regular expression use, driven by a selector that finds "c"
// anywhere in a name (as a regular expression search would): same entries and order as the wildcard
// "*c*", and the count of what one call appended.
TEST_F(ListingTest, SelectorWalks) {
    const auto hasC = [](const char* name, uint64_t length) {
        return std::string_view(name, length).find('c') != std::string_view::npos;
    };
    for (bool recursive : {false, true}) {
        for (bool hidden : {false, true}) {
            std::vector<stringEx> out{ToEx("kept")};
            const uint32 n =
                detail::dir::SelectFiles(m_dir, out, detail::dir::SelectBy(hasC), recursive, hidden, true);
            EXPECT_EQ(n + 1, out.size());
            Paths got = ToPaths(out);
            got.erase(got.begin());
            EXPECT_EQ(got, RefListing(m_top, "*c*", recursive, hidden)) << recursive << hidden;
        }
    }

    std::vector<stringEx> dirs;
    const detail::dir::NameSelector all = detail::dir::SelectBy([](const char*, uint64_t) { return true; });
    const uint32 n =
        detail::dir::SelectSubDirs(m_dir, dirs, all, true, true, true, false, ToEx("/."), ToEx("/.."));
    EXPECT_EQ(n, dirs.size());
    const Paths got = Canonical(ToPaths(dirs), m_top);
    EXPECT_EQ(std::count(got.begin(), got.end(), m_top + "."), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), m_top + "sub/deep/.."), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), m_top + "sub/deep"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), m_top + "sub/up"), 1);

    // Nothing is read from an object without a directory.
    EXPECT_EQ(detail::dir::SelectFiles(CDir(), dirs, all, true, true, false), 0u);
}

// The unreadable and the unsearchable directory bind an ordinary user only: run the listing as
// "nobody" in a child.
// Skipping failures, a subdirectory that cannot be read or entered contributes nothing; not
// skipping them, it fails the listing (dirExp 20) instead of being left out silently.
TEST_F(ListingTest, UnreadableSubdirectoryContributesNothingOrFails) {
    if (::geteuid() != 0) {
        EXPECT_EQ(List(m_dir, "u.c", true, true, true), Paths{});
        std::vector<stringEx> out;
        stringEx p = ToEx("u.c");
        try {
            m_dir.GetAllFiles(out, p, true, true, false);
            ADD_FAILURE() << "no failure";
        } catch (const dirExp& e) {
            EXPECT_EQ(e.GetCode(), 20);
        }
        return;
    }
    ::chmod(m_root.Path().c_str(), 0755);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string text;
        for (const std::string& p : List(m_dir, "*.c", true, true, true))
            text += p + "\n";
        text += "--\n";
        try {
            List(m_dir, "*.c", true, true, false);
        } catch (const dirExp& e) {
            text += "raised " + std::to_string(e.GetCode()) + "\n";
        }
        text += RunShell("find -L " + Quote(m_top) + " -name u.c 2>/dev/null") + "\n";
        [[maybe_unused]] ssize_t n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text.find("u.c"), std::string::npos) << text;
    EXPECT_EQ(text.find("r.c"), std::string::npos) << text;
    EXPECT_NE(text.find("/y.c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--\nraised 20\n"), std::string::npos) << text;
}

// Folders whose path with its final "/" is one character short of the longest path the system takes
// whole, exactly that long, and one character longer: each is listed and entered like any other.
TEST(ListingLongPaths, FoldersAroundTheLongestPathAreListed) {
    ScratchDir root;
    // The scratch directory cannot remove paths longer than the system takes whole.
    struct RemoveDeep {
        std::string dir;
        ~RemoveDeep() { RunShell("rm -rf " + Quote(dir) + "/*"); }
    } removeDeep{root.Path()};
    // A chain of long names up to a little below the limit, then the three folders side by side.
    std::string base = root.Path() + "/";
    int fd = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    while (base.size() < size_t(PATH_MAX) - 16) {
        const std::string name(std::min<size_t>(150, PATH_MAX - 16 - base.size() - 1), 'd');
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        base += name + "/";
    }
    Paths files, dirs;
    for (const int length : {PATH_MAX - 1, PATH_MAX, PATH_MAX + 1}) {
        std::string name = "at" + std::to_string(length);
        name.resize(size_t(length) - base.size() - 1, '_');
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, (name + "/s").c_str(), 0755), 0);
        for (const char* f : {"/f.txt", "/s/g.txt"}) {
            const int out = ::openat(fd, (name + f).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(out, 0);
            ::close(out);
        }
        ASSERT_EQ(base.size() + name.size() + 1, size_t(length));
        files.push_back(base + name + "/f.txt");
        files.push_back(base + name + "/s/g.txt");
        dirs.push_back(base + name);
        dirs.push_back(base + name + "/s");
    }
    ::close(fd);
    // Paths below the chain, shown without it.
    auto below = [&](const Paths& all) {
        Paths out;
        for (const std::string& p : all)
            if (p.size() > base.size() && p.compare(0, base.size(), base) == 0)
                out.push_back(p.substr(base.size()));
        return Sorted(out);
    };
    CDir dir;
    dir.Open(ToEx(root.Path() + "/"));
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        try {
            const Paths listed = List(dir, "*.txt", true, false, skip);
            EXPECT_EQ(listed.size(), files.size());
            EXPECT_EQ(below(listed), below(files));
            std::vector<stringEx> out;
            stringEx all = ToEx("*");
            dir.GetAllSubDirs(out, all, true, false, false, skip);
            EXPECT_EQ(below(ToPaths(out)), below(dirs));
        } catch (const dirExp& e) {
            ADD_FAILURE() << "dirExp " << e.GetCode();
        }
    }
}

} // namespace
