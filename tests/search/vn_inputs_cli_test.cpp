// The vn command's inputs and listings: a subdirectory that cannot be read ends an -errstop run,
// trees deeper than the longest path the system takes whole are searched, and so are folders around
// that length; names without wildcards are looked up directly (also in a directory that may be
// searched but not read), and an input whose reading fails is reported by its name and not counted as
// searched. A FIFO named on the command line is read as a named file is, a device named there up to
// its size (one without a size is unreadable), while a listing never opens either, nor one that takes
// a listed file's place before it is opened; an input that is the output file is searched like any
// other, up to what it held when opened. A file system that takes no share lock still has its files
// read. A large file gives what the same text through a pipe gives, and one cut short or rewritten
// under the search shows only what it held.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vn_test_util.h"

using vntest::Quote;
using vntest::RunVn;
using vntest::Shell;
using vntest::TempDir;

namespace {

const std::string kVn = VN_BINARY;

// Runs vn as the unprivileged user in cwd (permissions bind it, unlike the superuser); false when
// this machine cannot switch users.
bool RunAsNobody(const std::string& cwd, const std::string& args, vntest::Result& r) {
    if (::geteuid() != 0 || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        return false;
    TempDir io;
    ::chmod(io.Path().c_str(), 0777);
    const std::string cmd = "cd " + Quote(cwd) + " && LC_ALL=C.UTF-8 setpriv --reuid=65534 --regid=65534 " +
                            "--clear-groups " + kVn + " " + args + " >" + Quote(io / "out") + " 2>" +
                            Quote(io / "err") + " </dev/null";
    r = vntest::RunCommand(cmd, io / "out", io / "err");
    return true;
}

// Runs a shell command line in cwd with vn's standard error and output going to files of their own
// (unless the line redirects them itself), everything bounded by `timeout`: code 124 when it hangs.
vntest::Result RunLine(const std::string& cwd, const std::string& line) {
    TempDir io;
    const std::string cmd = "cd " + Quote(cwd) + " && LC_ALL=C.UTF-8 timeout 20 sh -c " + Quote(line) + " >" +
                            Quote(io / "out") + " 2>" + Quote(io / "err") + " </dev/null";
    return vntest::RunCommand(cmd, io / "out", io / "err");
}

// Makes the folder `name` in the open folder fd and moves fd into it (by names relative to it, so
// that paths longer than the system takes whole can be made).
void EnterNewFolder(int& fd, const std::string& name) {
    ASSERT_EQ(0, ::mkdirat(fd, name.c_str(), 0755));
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
}

TEST(VnInputs, ErrStopEndsTheRunAtAnUnreadableSubdirectory) {
    TempDir t;
    ::chmod(t.Path().c_str(), 0755);
    t.Write("a.txt", "hit\n");
    t.Write("closed/b.txt", "hit\n");
    t.Write("noentry/c.txt", "hit\n");
    for (const auto& [dir, mode] : {std::pair{"closed", 0300}, std::pair{"noentry", 0644}}) {
        ::chmod((t / dir).c_str(), mode);
        vntest::Result r;
        if (!RunAsNobody(t.Path(), "-s '*.txt' -f:hit -errstop", r))
            GTEST_SKIP() << "cannot run as another user";
        EXPECT_EQ(255, r.code) << dir;
        EXPECT_EQ(0u, r.err.find("[FATAL ERROR] Zorv runtime lib error: ")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(std::string("/") + dir)) << r.err;
        EXPECT_EQ("", r.out);
        // Without -errstop the directory is left out as before.
        ASSERT_TRUE(RunAsNobody(t.Path(), "-s '*.txt' -f:hit", r));
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("a.txt:1:hit\n")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find(dir)) << r.out;
        ::chmod((t / dir).c_str(), 0755);
    }
}

TEST(VnInputs, TreesDeeperThanTheLongestPathAreSearched) {
    TempDir t;
    // 400 levels of 20-character names: the bottom lies far beyond the longest path.
    int fd = ::open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name = "level_of_a_deep_tree";
    std::string rel;
    for (int i = 0; i < 400; ++i) {
        ASSERT_NO_FATAL_FAILURE(EnterNewFolder(fd, name));
        rel += name + "/";
    }
    const int f = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(4, ::write(f, "hit\n", 4));
    ::close(f);
    ::close(fd);
    t.Write("top.txt", "hit\n");
    const auto r = RunVn(t.Path(), "-s '*.txt' -f:hit -o:f");
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("top.txt\n" + rel + "bottom.txt\n", r.out);
    EXPECT_EQ("", r.err);
    std::system(("cd " + Quote(t.Path()) + " && rm -rf level_of_a_deep_tree 2>/dev/null").c_str());
}

// Folders whose path with its final '/' is one character short of the longest path the system takes
// whole, exactly that long, and one character longer: the files in them and below them are found,
// with and without -errstop.
TEST(VnInputs, FoldersAroundTheLongestPathAreSearched) {
    TempDir t;
    // The scratch directory cannot remove paths longer than the system takes whole.
    struct RemoveDeep {
        std::string dir;
        ~RemoveDeep() { std::system(("rm -rf " + Quote(dir) + "/*").c_str()); }
    } removeDeep{t.Path()};
    int fd = ::open(t.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A chain of long names up to a little below the limit, then the three folders side by side.
    std::string base = t.Path() + "/";
    while (base.size() < size_t(PATH_MAX) - 16) {
        const std::string name(std::min<size_t>(150, PATH_MAX - 16 - base.size() - 1), 'd');
        ASSERT_NO_FATAL_FAILURE(EnterNewFolder(fd, name));
        base += name + "/";
    }
    std::string want;
    for (const int length : {PATH_MAX - 1, PATH_MAX, PATH_MAX + 1}) {
        std::string name = "at" + std::to_string(length);
        name.resize(size_t(length) - base.size() - 1, '_');
        ASSERT_EQ(0, ::mkdirat(fd, name.c_str(), 0755));
        ASSERT_EQ(0, ::mkdirat(fd, (name + "/s").c_str(), 0755));
        for (const std::string file : {"/f.txt", "/s/f.txt"}) {
            const int out = ::openat(fd, (name + file).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(out, 0);
            const std::string line = "hit " + name + file + "\n";
            ASSERT_EQ(ssize_t(line.size()), ::write(out, line.data(), line.size()));
            ::close(out);
            want += line;
        }
    }
    ::close(fd);
    for (const char* stop : {"", " -errstop"}) {
        const auto r = RunVn(t.Path(), std::string("-s '*.txt' -f:hit -o:c") + stop);
        EXPECT_EQ(0, r.code) << stop;
        EXPECT_EQ("", r.err.substr(0, 300)) << stop;
        // Sorted: the folders come in the order their directory gives them.
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.out.substr(at, end + 1 - at));
        std::sort(lines.begin(), lines.end());
        std::string got;
        for (const std::string& l : lines)
            got += l;
        EXPECT_EQ(want, got) << stop;
    }
}

TEST(VnInputs, NamesWithoutWildcardsAreLookedUpDirectly) {
    TempDir t;
    ::chmod(t.Path().c_str(), 0755);
    t.Write("d/b.txt", "hit b\n");
    t.Write("d/a.txt", "hit a\n");
    t.Write("d/.h.txt", "hit h\n");
    t.Write("d/sub/x.txt", "hit x\n");
    ASSERT_EQ(0, ::symlink("a.txt", (t / "d/link.txt").c_str()));
    // The list and its order are those of the names given; names of nothing or of a directory add
    // nothing; a name given twice is searched twice.
    const auto r = RunVn(t.Path(), "d/b.txt d/missing.txt d/.h.txt d/sub/ d/link.txt d/b.txt -f:hit -o:f:k");
    EXPECT_EQ("b.txt:hit\n.h.txt:hit\nsub/x.txt:hit\nlink.txt:hit\nb.txt:hit\n", r.out);
    // A directory that may be searched but not read still gives up a file named in it.
    ::chmod((t / "d").c_str(), 0711);
    vntest::Result n;
    if (!RunAsNobody(t.Path(), "d/a.txt -f:hit -o:k", n)) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(0, n.code) << n.err;
    EXPECT_EQ("hit\n", n.out);
    ::chmod((t / "d").c_str(), 0755);
}

// A long list of names of one directory (as a shell expands a pattern) gives the same files, in
// the same order, as the names one by one, whatever the names stand for and in whatever order they
// come: a name is looked at only when it is searched, or (with -errstop, where a directory that
// cannot be read must end the run before anything is searched) from one read of the directory.
TEST(VnInputs, ManyNamesOfOneDirectoryListLikeTheNamesOneByOne) {
    TempDir t;
    ::chmod(t.Path().c_str(), 0755);
    const int kFiles = 150;
    auto fileName = [](int i) {
        char b[32];
        std::snprintf(b, sizeof b, "f%03d.txt", i);
        return std::string(b);
    };
    for (int i = 0; i < kFiles; ++i)
        t.Write("d/" + fileName(i), "hit " + std::to_string(i) + "\n");
    t.Write("d/sub/x.txt", "hit x\n");
    t.Write("d/secret.txt", "hit s\n");
    t.Write("d/closed/y.txt", "hit y\n");
    ASSERT_EQ(0, ::symlink("f001.txt", (t / "d/lnk.txt").c_str()));
    ASSERT_EQ(0, ::symlink("sub", (t / "d/dlnk").c_str()));
    // Every file once in a scrambled order, then the odd ones: links, a directory named with and
    // without its slash, a name of nothing, a name given twice.
    std::string args, expected;
    for (int k = 0; k < kFiles; ++k) {
        const int i = (k * 37) % kFiles;
        args += " d/" + fileName(i);
        expected += fileName(i) + ":hit " + std::to_string(i) + "\n";
    }
    args += " d/lnk.txt d/sub d/missing.txt d/dlnk d/sub/ d/f007.txt";
    expected += "lnk.txt:hit 1\nsub/x.txt:hit x\ndlnk/x.txt:hit x\nsub/x.txt:hit x\nf007.txt:hit 7\n";
    for (const std::string extra : {"", " -errstop"}) {
        const auto r = RunVn(t.Path(), args + " d/secret.txt d/closed -f:hit -o:f:c" + extra);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(expected + "secret.txt:hit s\nclosed/y.txt:hit y\n", r.out) << extra;
        EXPECT_EQ("", r.err);
    }
    // As a user who may search the directory but not read it, nor read secret.txt, nor list closed:
    // the named files are still found, secret.txt gets its error line and closed adds nothing.
    ::chmod((t / "d").c_str(), 0711);
    ::chmod((t / "d/secret.txt").c_str(), 0200);
    ::chmod((t / "d/closed").c_str(), 0300);
    vntest::Result n;
    if (!RunAsNobody(t.Path(), args + " d/secret.txt d/closed -f:hit -o:f:c", n))
        GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(0, n.code) << n.err;
    EXPECT_EQ(expected, n.out);
    EXPECT_EQ("[ERROR] failed open file: " + t.Path() + "/d/secret.txt\n", n.err);
    ::chmod((t / "d/closed").c_str(), 0755);
    ::chmod((t / "d").c_str(), 0755);
}

TEST(VnInputs, AReadFailureNamesTheInputAndIsNotCounted) {
    TempDir t;
    t.Write("a.txt", "hit\n");
    // Both report the size 0 and fail when read after the open: a process's memory at offset 0 (nothing
    // is mapped there), a file that may only be written (opened by the superuser).
    for (const std::string name : {"/proc/self/mem", "/proc/self/clear_refs"}) {
        const auto r = RunVn(t.Path(), name + " a.txt -f:hit -tmc -o:k");
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("[ERROR] failed open file: " + name + "\n", r.err);
        EXPECT_EQ("hit\n## total find 1 matchs in 1 files (search in 1 files).\n", r.out);
        const auto s = RunVn(t.Path(), name + " a.txt -f:hit -errstop");
        EXPECT_EQ(255, s.code);
        EXPECT_EQ("[FATAL ERROR] failed open file: " + name + "\n", s.err);
        EXPECT_EQ("", s.out);
    }
}

// A FIFO named on the command line is read as standard input is (once a writer has opened it, to its
// end), by its place in the list; one that a pattern or a listing meets is left out without waiting.
TEST(VnInputs, AFifoNamedOnTheCommandLineIsRead) {
    TempDir t;
    t.Write("a.txt", "hit a\n");
    t.Write("d/b.txt", "hit b\n");
    ASSERT_EQ(0, ::mkfifo((t / "pipe").c_str(), 0644));
    ASSERT_EQ(0, ::mkfifo((t / "d/pipe").c_str(), 0644));
    // Writers give up after a while when nobody opens the FIFO.
    const std::string feed = "(timeout 20 sh -c \"printf 'hit one\\nmiss\\nhit \\303\\251\\n' > pipe\" &); ";
    const struct {
        const char* args;
        const char* out;
        int code;
    } cases[] = {
        // First, or after a name of the same directory (looked at only when opened).
        {"pipe a.txt -f:hit", "pipe:1:hit one\npipe:3:hit \xC3\xA9\na.txt:1:hit a\n", 0},
        {"a.txt pipe -f:hit -tmc",
         "a.txt:1:hit a\npipe:1:hit one\npipe:3:hit \xC3\xA9\n## total find 3 matchs in 2 files (search in 2 "
         "files).\n",
         0},
        {"./pipe -f:nothing", "", 1},
    };
    for (const auto& c : cases) {
        const auto r = RunLine(t.Path(), feed + kVn + " " + c.args);
        EXPECT_EQ(c.code, r.code) << c.args << "\n" << r.err;
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ("", r.err) << c.args;
    }
    // A writer that opens the FIFO and leaves without writing ends it empty.
    auto r = RunLine(t.Path(), "(timeout 20 sh -c ': > pipe' &); " + kVn + " pipe a.txt -f:hit");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("a.txt:1:hit a\n", r.out);
    // Met by a pattern or a recursive listing, with no writer: left out at once, without a word.
    for (const char* args : {"'p*' a.txt -f:hit", "-s '*' -f:hit", "d -f:hit"}) {
        r = RunLine(t.Path(), kVn + " " + args);
        EXPECT_EQ(0, r.code) << args << "\n" << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("pipe")) << args;
        EXPECT_EQ("", r.err) << args;
    }
}

// A FIFO or a device met in a listing is never opened: its kind comes from the listing, also through
// a link. A writer waiting in the open of a FIFO of the tree still waits after every search, and a
// device node of a major number no driver serves (whose open fails) is not reported: with and without
// -errstop the run searches a.txt alone, quietly. (The device half needs the right to make devices.)
TEST(VnInputs, AListingNeverOpensAFifoOrADevice) {
    TempDir t;
    t.Write("tree/a.txt", "hello\n");
    t.Write("b.txt", "nothing\n");
    const std::string fifo = t / "tree/fifo", opened = t / "opened";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    ASSERT_EQ(0, ::symlink("fifo", (t / "tree/link").c_str()));
    const bool device = ::mknod((t / "tree/nodev").c_str(), S_IFCHR | 0644, ::makedev(240, 0)) == 0;
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::alarm(60); // never outlives the test for long
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ::close(::open(opened.c_str(), O_WRONLY | O_CREAT, 0644));
        if (fd >= 0) (void)!::write(fd, "hello\n", 6);
        ::_exit(0);
    }
    // The writer sleeps in its open before any search starts.
    const std::string statFile = "/proc/" + std::to_string(writer) + "/stat";
    for (int i = 0; i < 500; ++i) {
        const std::string st = vntest::ReadFile(statFile);
        const size_t paren = st.rfind(')');
        if (paren != std::string::npos && st.compare(paren, 4, ") S ") == 0) break;
        ::usleep(10000);
    }
    ::usleep(100000);
    const struct {
        const char* args;
        const char* out;
    } cases[] = {
        {"tree/ -s", "a.txt:1\n"},
        {"'tree/*'", "a.txt:1\n"},
        // A directory named after a file of the same folder stands for its files.
        {"b.txt tree", "tree/a.txt:1\n"},
    };
    for (const auto& c : cases) {
        for (const char* stop : {"", " -errstop"}) {
            const std::string args = std::string(c.args) + " -f:hello -o:f:l" + stop;
            const auto r = RunLine(t.Path(), kVn + " " + args);
            EXPECT_EQ(0, r.code) << args;
            EXPECT_EQ(c.out, r.out) << args;
            EXPECT_EQ("", r.err) << args;
            EXPECT_NE(0, ::access(opened.c_str(), F_OK)) << args << ": the FIFO's writer was let through";
        }
    }
    int status = 0;
    EXPECT_EQ(0, ::waitpid(writer, &status, WNOHANG)) << "the FIFO's writer is gone";
    // Let the writer through and see it end.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0);
    EXPECT_EQ(writer, ::waitpid(writer, &status, 0));
    if (reader >= 0) ::close(reader);
    if (!device) GTEST_SKIP() << "no device node could be made here: only the FIFO half ran";
}

namespace {

// Before the first open (openat, which vn opens its inputs with) of a name that ends in
// VN_TEST_SWAP_NAME, the file VN_TEST_SWAP_FROM is renamed over it: what was listed has been replaced
// when it is opened.
constexpr const char* kSwappingOpen = R"(
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
static void Swap(int dir, const char* path) {
    static bool done = false;
    const char* name = std::getenv("VN_TEST_SWAP_NAME");
    const char* from = std::getenv("VN_TEST_SWAP_FROM");
    const size_t n = name ? std::strlen(name) : 0, length = std::strlen(path);
    if (done || !name || !from || length < n || std::strcmp(path + length - n, name) != 0) return;
    done = true;
    renameat(AT_FDCWD, from, dir, path);
}
static int Open(const char* real, int dir, const char* path, int flags, int mode) {
    Swap(dir, path);
    using Real = int (*)(int, const char*, int, ...);
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, real))(dir, path, flags, mode);
}
extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = flags & (O_CREAT | O_TMPFILE) ? va_arg(ap, int) : 0;
    va_end(ap);
    return Open("openat", dir, path, flags, mode);
}
extern "C" int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = flags & (O_CREAT | O_TMPFILE) ? va_arg(ap, int) : 0;
    va_end(ap);
    return Open("openat64", dir, path, flags, mode);
}
)";

} // namespace

// A FIFO with a writer waiting in its open is renamed over a listed file between the listing and the
// file's opening (the race made certain): vn does not open it, so the writer still waits, and the
// run searches the other files quietly; through a pattern, -s, and a directory named after a file of
// its folder, with and without -errstop.
TEST(VnInputs, AFifoThatTookAListedFilesPlaceIsNeverOpened) {
    TempDir t;
    std::string log;
    const std::string library = vntest::BuildPreload(t, "swap", kSwappingOpen, log);
    ASSERT_FALSE(library.empty()) << log;
    t.Write("b.txt", "nothing\n");
    for (int i = 0; i < 50; ++i)
        t.Write("dir/f" + std::to_string(i) + ".txt", "hello " + std::to_string(i) + "\n");
    const std::string fifo = t / "fifo", taken = t / "dir/f17.txt";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    vntest::WaitingFifoWriter writer(fifo, t / "opened");
    ASSERT_TRUE(writer.Started());
    const struct {
        const char* args;
        const char* prefix; // of the names printed
        int searched;
    } cases[] = {{"'dir/*.txt'", "", 49}, {"dir -s", "", 49}, {"b.txt dir", "dir/", 50}};
    for (const auto& c : cases) {
        for (const char* stop : {"", " -errstop"}) {
            const std::string args = std::string(c.args) + " -f:hello -o:f:l -tmc" + stop;
            SCOPED_TRACE(args);
            std::vector<std::string> want;
            for (int i = 0; i < 50; ++i)
                if (i != 17) want.push_back(c.prefix + ("f" + std::to_string(i)) + ".txt:1");
            want.push_back("## total find 49 matchs in 49 files (search in " + std::to_string(c.searched) +
                           " files).");
            std::sort(want.begin(), want.end());
            const auto r = RunLine(
                t.Path(),
                "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" + Quote(library) +
                    " VN_TEST_SWAP_NAME=f17.txt VN_TEST_SWAP_FROM=" + Quote(fifo) + " " + kVn + " " + args);
            std::vector<std::string> lines;
            for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
                lines.push_back(r.out.substr(at, nl - at));
            std::sort(lines.begin(), lines.end());
            EXPECT_EQ(want, lines);
            EXPECT_EQ("", r.err);
            EXPECT_EQ(0, r.code);
            struct stat st;
            ASSERT_EQ(0, ::lstat(taken.c_str(), &st));
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was not swapped in";
            ASSERT_TRUE(writer.StillWaiting()) << "the FIFO was opened: its writer was let through";
            ASSERT_EQ(0, ::rename(taken.c_str(), fifo.c_str()));
            t.Write("dir/f17.txt", "hello 17\n");
        }
    }
}

// The same bytes through a named FIFO and through a named file give the same lines: under -unicode
// both are native 4-byte characters, not text in the system encoding (as standard input is). The
// writer hands them over in pieces that cut characters and lines apart, and more of them than the
// window holds at once.
TEST(VnInputs, ANamedFifoIsReadAsTheSameFileIs) {
    TempDir t;
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += "hello " + std::to_string(i) + (i % 7 ? " \xC3\xA9t\xC3\xA9" : "") + (i % 5 ? "\n" : "\r\n");
    t.Write("utf8.txt", text + "hello end");
    t.WriteWide("u32.txt", text + "hello end");
    // Two bytes behind the last whole wide character are not part of it.
    vntest::WriteFile(t / "u32.txt", vntest::ReadFile(t / "u32.txt") + std::string("h\0", 2));
    ASSERT_EQ(0, ::mkfifo((t / "pipe").c_str(), 0644));
    const struct {
        const char* file;
        const char* args;
    } cases[] = {
        {"utf8.txt", "-f:hello -o:l:O:k"},
        {"utf8.txt", "'-r:o [0-9]+' -o:l:O:k"},
        {"u32.txt", "-unicode -f:hello -o:l:O:k"},
        {"u32.txt", "-unicode '-r:\xC3\xA9.\xC3\xA9' -o:l:O:k"},
        {"u32.txt", "-unicode '-fic:\xC3\x89T\xC3\x89' -o:l:O"},
        {"u32.txt", "-unicode -r:end -o:l:O:k"},
        {"u32.txt", "-f:h -o:O"}, // the bytes, without -unicode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.args);
        const auto file = RunLine(t.Path(), kVn + " " + c.file + " " + c.args);
        // Writers give up after a while when nobody opens the FIFO.
        const auto fifo = RunLine(t.Path(), std::string("(timeout 20 dd if=") + c.file +
                                                " bs=4099 status=none > pipe &); " + kVn + " pipe " + c.args);
        EXPECT_EQ(0, file.code) << file.err;
        EXPECT_EQ("", file.err);
        EXPECT_GT(file.out.size(), 5u);
        EXPECT_EQ(file.code, fifo.code) << fifo.err;
        EXPECT_EQ("", fifo.err);
        EXPECT_TRUE(file.out == fifo.out) << file.out.size() << " against " << fifo.out.size() << " bytes\n"
                                          << fifo.out.substr(0, 200);
    }
}

// A device named on the command line is read up to the size its end is sought at: /dev/null and the
// endless /dev/zero have the size 0 and are empty inputs, left out without a word (with -errstop too);
// /dev/ptmx has none and is an unreadable input. Met by a pattern, a device is left out.
TEST(VnInputs, ADeviceNamedOnTheCommandLineIsReadUpToItsSize) {
    TempDir t;
    t.Write("a.txt", "hit a\n");
    const std::string total = "## total find 1 matchs in 1 files (search in 1 files).\n";
    const struct {
        std::string args, out, err;
        int code;
    } cases[] = {
        {"/dev/zero -f:hit", "", "", 1},
        {"/dev/null -f:hit -errstop", "", "", 1},
        {"/dev/zero a.txt -f:hit", "hit\n", "", 0},
        // The second name of one directory is looked at only when it is opened.
        {"/dev/null /dev/zero a.txt -f:hit -tmc", "hit\n" + total, "", 0},
        {"a.txt /dev/zero -f:hit -errstop", "hit\n", "", 0},
        {"/dev/null a.txt /dev/zero -f:hit -errstop", "hit\n", "", 0},
        {"/dev/ptmx a.txt -f:hit -tmc", "hit\n" + total, "[ERROR] failed open file: /dev/ptmx\n", 0},
        {"/dev/null /dev/ptmx -f:hit", "", "[ERROR] failed open file: /dev/ptmx\n", 1},
        {"a.txt /dev/ptmx -f:hit -errstop", "hit\n", "[FATAL ERROR] failed open file: /dev/ptmx\n", 255},
        {"/dev/ptmx a.txt -f:hit -errstop", "", "[FATAL ERROR] failed open file: /dev/ptmx\n", 255},
        {"'/dev/ptm?' a.txt -f:hit -errstop", "hit\n", "", 0},
    };
    for (const auto& c : cases) {
        const auto r = RunLine(t.Path(), kVn + " " + c.args + " -o:k");
        EXPECT_EQ(c.code, r.code) << c.args;
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ(c.err, r.err) << c.args;
    }
}

// A disk named on the command line is read up to its size, under -unicode as 4-byte characters: a
// loop device over a file of 4 KiB.
TEST(VnInputs, ADiskNamedOnTheCommandLineIsRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting up a loop device needs the superuser";
    TempDir t;
    std::string image(4096, '\0');
    image.replace(0, 6, "hello\n");
    image.replace(4000, 11, "tail hello\n");
    const char32_t wide[] = U"wide";
    image.replace(2048, 16, reinterpret_cast<const char*>(wide), 16);
    vntest::WriteFile(t / "disk.img", image);
    t.Write("a.txt", "hello a\n");
    std::string device = Shell("losetup --find --show " + Quote(t / "disk.img") + " 2>/dev/null");
    if (!device.empty() && device.back() == '\n') device.pop_back();
    if (device.empty()) GTEST_SKIP() << "no loop device could be set up here";
    struct Detach {
        std::string device;
        ~Detach() { std::system(("losetup -d " + Quote(device)).c_str()); }
    } detach{device};
    const struct {
        std::string args, out;
    } cases[] = {
        {device + " -f:hello -o:l:O:k", "1:0:hello\n2:4005:hello\n"},
        {device + " a.txt -f:hello -o:k -errstop", "hello\nhello\nhello\n"},
        {device + " -unicode -f:wide -o:O:k", "512:wide\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunLine(t.Path(), kVn + " " + c.args);
        EXPECT_EQ(0, r.code) << c.args;
        EXPECT_EQ(c.out, r.out) << c.args;
        EXPECT_EQ("", r.err) << c.args;
    }
}

// An input that is the file standard output writes is searched like any other input, wherever it
// stands in the list, and the run ends: the file is read only up to the size it had when opened,
// not into what the run writes behind it. Standard input read from the file it appends to the same.
TEST(VnInputs, AnInputThatIsTheOutputFileIsSearchedUpToWhatItHeld) {
    TempDir t;
    std::string many; // more than the output keeps before writing, so the output file has grown
    for (int i = 0; i < 30000; ++i)
        many += "hit " + std::to_string(i) + "\n";
    t.Write("a.txt", many);
    t.Write("b.txt", "hit b\n");
    for (const char* args : {"a.txt out.txt b.txt -f:hit", "out.txt a.txt b.txt -f:hit",
                             "'*.txt' -f:hit -errstop", "a.txt out.txt b.txt -f:hit -errstop"}) {
        SCOPED_TRACE(args);
        ::unlink((t / "out.txt").c_str());
        const auto r = RunLine(t.Path(), kVn + " " + std::string(args) + " -o:f:c > out.txt");
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
        // Every match of a.txt and b.txt, in order; what out.txt held when opened is searched too,
        // each of its lines a line written before.
        const std::string out = vntest::ReadFile(t / "out.txt");
        std::string others, fromOut;
        size_t lines = 0;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
            const std::string line = out.substr(at, end + 1 - at);
            if (line.rfind("out.txt:", 0) == 0)
                fromOut += line.substr(8);
            else
                others += line;
        }
        EXPECT_EQ(out.size(), out.empty() ? 0 : out.rfind('\n') + 1);
        std::string want;
        for (int i = 0; i < 30000; ++i)
            want += "a.txt:hit " + std::to_string(i) + "\n";
        EXPECT_TRUE(others == want + "b.txt:hit b\n" || others == "b.txt:hit b\n" + want)
            << others.size() << " bytes";
        EXPECT_EQ(0u, others.rfind(fromOut, 0)) << fromOut.size() << " bytes";
    }
    // A file appending to itself, named or as standard input: every match once, then the end.
    std::string hello;
    for (int i = 0; i < 30000; ++i)
        hello += "hello " + std::to_string(i) + "\n";
    for (const char* line : {" b.txt -f:hello -o:c >> b.txt", " -f:hello < b.txt >> b.txt",
                             " -f:hello -unicode < b.txt >> b.txt"}) {
        SCOPED_TRACE(line);
        t.Write("b.txt", hello);
        const auto r = RunLine(t.Path(), kVn + line);
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(vntest::ReadFile(t / "b.txt") == hello + hello) << vntest::ReadFile(t / "b.txt").size();
    }
}

// Periodic patterns in periodic text: searches that would compare the pattern at every position
// stay linear, with the same matches.
TEST(VnInputs, PeriodicPatternsInPeriodicText) {
    TempDir t;
    std::string text;
    while (text.size() < 2'000'000)
        text += "ab";
    std::string pattern;
    while (pattern.size() < 3998)
        pattern += "AB";
    pattern += "AA";
    std::string planted = text;
    planted.replace(1'500'000, pattern.size(), pattern);
    t.Write("plain.txt", text);
    t.Write("planted.txt", planted);
    std::string lower = pattern;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto none = RunVn(t.Path(), "plain.txt -fic:" + pattern + " -o:O");
    EXPECT_EQ(1, none.code);
    EXPECT_EQ("", none.out);
    const auto one = RunVn(t.Path(), "planted.txt -fic:" + lower + " -o:O");
    EXPECT_EQ("1500000\n", one.out);
    const auto exact = RunVn(t.Path(), "planted.txt -f:" + pattern + " -o:O");
    EXPECT_EQ("1500000\n", exact.out);
    // A pattern of 128,000 bytes.
    std::string longPattern;
    while (longPattern.size() < 127'998)
        longPattern += "ab";
    longPattern += "aa";
    const auto longNone = RunVn(t.Path(), "plain.txt -f:" + longPattern + " -o:O");
    EXPECT_EQ(1, longNone.code);
    EXPECT_EQ("", longNone.out);
}

} // namespace

namespace {

// flock fails with the error number VN_TEST_FLOCK_ERRNO names, when it is set.
constexpr const char* kFailingFlock = R"(
#include <dlfcn.h>
#include <cerrno>
#include <cstdlib>
extern "C" int flock(int fd, int op) {
    if (const char* e = std::getenv("VN_TEST_FLOCK_ERRNO")) {
        errno = std::atoi(e);
        return -1;
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "flock"));
    return real(fd, op);
}
)";

} // namespace

// Without flock on its file system a file is read without the share lock; a lock held elsewhere
// still refuses it.
TEST(VnInputs, AFileSystemWithoutShareLocksIsReadWithoutOne) {
    TempDir dir;
    std::string log;
    const std::string library = vntest::BuildPreload(dir, "flock", kFailingFlock, log);
    ASSERT_FALSE(library.empty()) << log;
    vntest::WriteFile(dir / "a.txt", "alpha\n");
    const struct {
        int error;
        bool read;
    } cases[] = {{EOPNOTSUPP, true}, {EINVAL, true}, {EBADF, true}, {EWOULDBLOCK, false}, {ENOLCK, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string cmd =
            "cd " + Quote(dir.Path()) +
            " && ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" + Quote(library) +
            " VN_TEST_FLOCK_ERRNO=" + std::to_string(c.error) + " " + kVn + " -f:alpha a.txt >" +
            Quote(dir / "out") + " 2>" + Quote(dir / "err");
        const vntest::Result r = vntest::RunCommand(cmd, dir / "out", dir / "err");
        if (c.read) {
            EXPECT_EQ("a.txt:1:alpha\n", r.out);
            EXPECT_EQ("", r.err);
            EXPECT_EQ(0, r.code);
        } else {
            EXPECT_EQ("", r.out);
            EXPECT_EQ("[ERROR] failed open file: " + dir / "a.txt" + "\n", r.err);
            EXPECT_EQ(1, r.code);
        }
    }
}

namespace {

// flock, which vn calls on a file after taking its size and before reading it, first cuts the file
// named by VN_TEST_CUT_NAME down to VN_TEST_CUT_TO bytes: the file is cut short under the search.
constexpr const char* kCuttingFlock = R"(
#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
extern "C" int flock(int fd, int op) {
    const char* name = std::getenv("VN_TEST_CUT_NAME");
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (name && n > 0) {
        path[n] = 0;
        const size_t len = std::strlen(name), at = size_t(n);
        if (at >= len && std::strcmp(path + at - len, name) == 0)
            truncate(path, std::atoll(std::getenv("VN_TEST_CUT_TO")));
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "flock"));
    return real(fd, op);
}
)";

// About `bytes` of short lines of a few frequent words (matches of the patterns below on almost
// every line), some ended by CR LF, the last one ending without a line end on a match.
std::string DenseText(size_t bytes) {
    std::mt19937 rng(11);
    static const char* const words[] = {"ab", "abc", "e", "Q", "x1", "b22", "AB", " ", "\t", "zz"};
    std::string t;
    while (t.size() < bytes) {
        for (int w = int(rng() % 6); w >= 0; --w)
            t += words[rng() % 10];
        t += rng() % 50 == 0 ? "\r\n" : "\n";
    }
    return t + "abc";
}

} // namespace

// A large file, read window by window, gives what the same text gives through a pipe: dense matches,
// matches crossing line ends, a line range, a last line without its line end.
TEST(VnInputs, ALargeFileGivesWhatAPipeGives) {
    TempDir t;
    const std::string text = DenseText(3 << 20);
    vntest::WriteFile(t / "big.txt", text);
    for (const char* args :
         {"-f:abc -o:B:k", "-fic:ab -o:l:O", "-r:'b[0-9]+' -o:B:k", "-r:'[a-z]+$' -o:l:k",
          "-rnnl:'e[^Q]*Q' -o:B:s", "-r:'***:\\w+\\y' -o:B", "-l:70000-70004 -o:k", "-r:'abc' -o:c -tmc"}) {
        SCOPED_TRACE(args);
        const vntest::Result file = RunLine(t.Path(), kVn + " big.txt -format:unix " + args);
        const vntest::Result pipe = RunLine(t.Path(), "cat big.txt | " + kVn + " -stdin " + args);
        EXPECT_EQ(0, file.code) << file.err;
        EXPECT_EQ("", file.err);
        EXPECT_GT(file.out.size(), 10u);
        EXPECT_TRUE(file.out == pipe.out) << file.out.size() << " against " << pipe.out.size() << " bytes";
    }
}

// A line range's block, the line of its start and the whole input (C), too long to hold, are read
// again from a named file when printed; standard input and a named FIFO hold them as before. All
// three give the same lines: a block on a long line, a block from there to the end, the long line
// behind an empty line that starts the block, and the whole input of each match.
TEST(VnInputs, ALongBlockOrWholeInputFromAFileGivesWhatAPipeAndAFifoGive) {
    TempDir t;
    const std::string head = DenseText(200000);
    std::string longLine = std::string(5u << 20, 'x');
    longLine.replace(3u << 20, 6, "UNIQUE");
    vntest::WriteFile(t / "big.txt", head + "\n\n" + longLine + "\n\ntail\n");
    ASSERT_EQ(0, ::mkfifo((t / "pipe").c_str(), 0644));
    // Line numbers: the empty line and the long line behind the head's last line.
    const size_t empty = size_t(std::count(head.begin(), head.end(), '\n')) + 2, longNo = empty + 1;
    const std::string searches[] = {
        "-l:" + std::to_string(longNo) + "-" + std::to_string(longNo) + " -o:l:o:c",
        "-l:" + std::to_string(longNo) + " '-o:s|k'",
        "-l:" + std::to_string(empty) + "-" + std::to_string(empty) + " '-o:l|c|s'",
        "-f:UNIQUE -o:O:C",
    };
    for (const std::string& args : searches) {
        SCOPED_TRACE(args);
        const std::string vn = kVn + " -format:unix " + args;
        const vntest::Result file = RunLine(t.Path(), vn + " big.txt");
        const vntest::Result pipe = RunLine(t.Path(), "cat big.txt | " + vn + " -stdin");
        const vntest::Result fifo =
            RunLine(t.Path(), "(timeout 20 dd if=big.txt bs=65536 status=none > pipe &); " + vn + " pipe");
        EXPECT_EQ(0, file.code) << file.err;
        EXPECT_EQ("", file.err);
        EXPECT_GT(file.out.size(), longLine.size());
        EXPECT_TRUE(file.out == pipe.out) << file.out.size() << " against " << pipe.out.size() << " bytes";
        EXPECT_TRUE(file.out == fifo.out) << file.out.size() << " against " << fifo.out.size() << " bytes";
    }
}

// A large file cut short after vn took its size is searched up to the cut, without an error line, and
// the run goes on with the next file.
TEST(VnInputs, ALargeFileCutShortBeforeItIsReadEndsAtTheCut) {
    TempDir dir;
    std::string log;
    const std::string library = vntest::BuildPreload(dir, "cut", kCuttingFlock, log);
    ASSERT_FALSE(library.empty()) << log;
    std::string text;
    while (text.size() < (2u << 20))
        text += "aaaaaaaaab\n";
    vntest::WriteFile(dir / "cut.txt", text);
    vntest::WriteFile(dir / "next.txt", "b\n");
    const unsigned long cut = 10 * (unsigned long)sysconf(_SC_PAGESIZE) - 5;
    for (const char* stop : {"", " -errstop"}) {
        SCOPED_TRACE(stop);
        vntest::WriteFile(dir / "cut.txt", text);
        const std::string cmd =
            "cd " + Quote(dir.Path()) +
            " && ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD=" + Quote(library) +
            " VN_TEST_CUT_NAME=/cut.txt VN_TEST_CUT_TO=" + std::to_string(cut) + " " + kVn +
            " cut.txt next.txt -r:'[^a\\n]' -o:f:B" + stop + " >" + Quote(dir / "out") + " 2>" +
            Quote(dir / "err");
        const vntest::Result r = vntest::RunCommand(cmd, dir / "out", dir / "err");
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.code);
        // Every 'b' in front of the cut, then next.txt's.
        std::string want;
        for (unsigned long off = 9; off < cut; off += 11)
            want += "cut.txt:" + std::to_string(off) + "\n";
        EXPECT_EQ(want + "next.txt:0\n", r.out);
    }
}

// A file changed while vn waits on a slow reader of its output (cut inside its last page, cut to
// nothing, rewritten in place with the pattern gone): every match printed is one the file held, at
// its place, with the line it stood in; what the file still held after a cut is searched; no error
// line. (Zero bytes would match the pattern; the rewritten text holds no match at all.)
TEST(VnInputs, AFileChangedUnderTheSearchShowsOnlyWhatItHeld) {
    TempDir t;
    std::string text, gone;
    for (int i = 0; text.size() < (4u << 20); ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%08d", i);
        text += head + std::string(50, 'a') + "NEEDLE\n";
        gone += head + std::string(50, 'a') + "HAYSTK\n";
    }
    const size_t lineBytes = 65, lines = text.size() / lineBytes;
    const struct {
        const char* name;
        std::string change;
        size_t held; // bytes of the file left for the search's end
    } cases[] = {
        {"cut inside the last page", "truncate -s " + std::to_string(text.size() - 100) + " f",
         text.size() - 100},
        {"cut to nothing", "truncate -s 0 f", 0},
        {"rewritten in place", "cat g > f", 0},
    };
    // A search by regular expression that shows the line, and a plain one that shows the match.
    const char* const searches[] = {" '-r:NEEDLE|[^ -~\\n]' '-o:B|k|c'", " -f:NEEDLE '-o:B|k'"};
    for (const auto& c : cases)
        for (const char* search : searches) {
            SCOPED_TRACE(std::string(c.name) + search);
            vntest::WriteFile(t / "f", text);
            vntest::WriteFile(t / "g", gone);
            // The change waits for vn's first output (a slow start on a busy machine must not let it
            // come first), then for vn to be held by the full pipe.
            const vntest::Result r =
                RunLine(t.Path(), kVn + " f" + search + " | { c=$(dd bs=1 count=1 2>/dev/null); sleep 1; " +
                                      c.change + "; printf %s \"$c\"; cat; }");
            EXPECT_EQ(0, r.code);
            EXPECT_EQ("", r.err);
            const bool showsLine = std::string(search).find("|c") != std::string::npos;
            size_t at = 0, found = 0;
            for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++found) {
                const std::string line = r.out.substr(at, end - at);
                const size_t bar = line.find('|');
                ASSERT_NE(std::string::npos, bar) << line;
                const size_t off = std::stoul(line.substr(0, bar));
                ASSERT_EQ(found * lineBytes + 58, off) << line;
                ASSERT_EQ(showsLine ? "NEEDLE|" + text.substr(off - 58, 64) : "NEEDLE", line.substr(bar + 1))
                    << line;
            }
            EXPECT_EQ(r.out.size(), at);
            // The run was held before it read the whole file; after a cut it read on to the cut.
            EXPECT_GT(found, 0u);
            if (c.held)
                EXPECT_EQ((c.held + 1) / lineBytes, found);
            else
                EXPECT_LT(found, lines);
        }
}

// A line too long to hold, shown whole, is read again from the file for each match: a file cut or
// rewritten in place while vn waits on a slow reader of its output gives no crash and no error line,
// every match printed is one the file held, and every character of a line printed is one the file
// held at its place (before or after the change; a line read again after a cut ends where the file
// does).
TEST(VnInputs, ALongLineReadAgainFromAChangedFileShowsOnlyWhatItHeld) {
    TempDir t;
    const size_t size = 6u << 20, every = 768u << 10;
    std::string text(size, 'a'), gone(size, 'a');
    std::vector<size_t> needles;
    for (size_t at = 1000; at + 6 < size; at += every) {
        text.replace(at, 6, "NEEDLE");
        gone.replace(at, 6, "HAYSTK");
        needles.push_back(at);
    }
    text += '\n';
    gone += '\n';
    const struct {
        const char* name;
        std::string change;
        size_t held; // the file's size after the change
    } cases[] = {
        {"cut inside the line", "truncate -s " + std::to_string(size / 2) + " f", size / 2},
        {"cut to nothing", "truncate -s 0 f", 0},
        {"rewritten in place", "cat g > f", size + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vntest::WriteFile(t / "f", text);
        vntest::WriteFile(t / "g", gone);
        const vntest::Result r =
            RunLine(t.Path(), kVn + " f -r:NEEDLE '-o:B|c' | { c=$(dd bs=1 count=1 2>/dev/null); sleep 1; " +
                                  c.change + "; printf %s \"$c\"; cat; }");
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("", r.err);
        size_t at = 0, found = 0;
        for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++found) {
            const size_t bar = r.out.find('|', at);
            ASSERT_LT(bar, end);
            const size_t off = std::stoul(r.out.substr(at, bar - at));
            ASSERT_NE(needles.end(), std::find(needles.begin(), needles.end(), off)) << off;
            const size_t shown = end - bar - 1;
            ASSERT_LE(shown, size);
            for (size_t i = 0; i < shown; ++i) {
                const char ch = r.out[bar + 1 + i];
                ASSERT_TRUE(ch == text[i] || ch == gone[i]) << "match " << off << " character " << i;
            }
        }
        EXPECT_EQ(r.out.size(), at);
        EXPECT_GT(found, 0u);
    }
}

// The same for a line range's block and line, and for the whole input (C), each read again when it
// is printed: what is printed of the first line (or of the whole input) is, character by character,
// what the file held there before or after the change, and no longer than the file was.
TEST(VnInputs, ABlockOrWholeInputReadAgainFromAChangedFileShowsOnlyWhatItHeld) {
    TempDir t;
    const size_t size = 6u << 20, every = 768u << 10;
    std::string text(size, 'a'), gone(size, 'a');
    for (size_t at = 1000; at + 6 < size; at += every) {
        text.replace(at, 6, "NEEDLE");
        gone.replace(at, 6, "HAYSTK");
    }
    const struct {
        const char* name;
        std::string change;
    } changes[] = {
        {"cut inside the line", "truncate -s " + std::to_string(size / 2) + " f"},
        {"cut to nothing", "truncate -s 0 f"},
        {"rewritten in place", "cat g > f"},
    };
    // Each line printed is a number, a bar and text from the file's start on. The whole input is
    // one line without its end, so that each of its lines printed is one line of the output.
    const struct {
        const char* args;
        const char* end;    // behind the text of the file
        std::string number; // what each line starts with (empty: an offset of a NEEDLE)
    } searches[] = {
        {" -l:1-1 '-o:O|c'", "\nb\n", "0"},
        {" -l:1-1 '-o:s|k'", "\nb\n", std::to_string(size)},
        {" -f:NEEDLE '-o:O|C'", "", ""},
    };
    for (const auto& c : changes)
        for (const auto& search : searches) {
            SCOPED_TRACE(std::string(c.name) + search.args);
            vntest::WriteFile(t / "f", text + search.end);
            vntest::WriteFile(t / "g", gone + search.end);
            const vntest::Result r = RunLine(
                t.Path(), kVn + " f" + search.args + " | { c=$(dd bs=1 count=1 2>/dev/null); sleep 1; " +
                              c.change + "; printf %s \"$c\"; cat; }");
            EXPECT_EQ(0, r.code);
            EXPECT_EQ("", r.err);
            size_t at = 0, found = 0;
            for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++found) {
                const size_t bar = r.out.find('|', at);
                ASSERT_LT(bar, end);
                const std::string number = r.out.substr(at, bar - at);
                if (search.number.empty())
                    EXPECT_EQ(1000 + found * every, std::stoul(number));
                else
                    EXPECT_EQ(search.number, number);
                const size_t shown = end - bar - 1;
                ASSERT_LE(shown, size);
                for (size_t i = 0; i < shown; ++i) {
                    const char ch = r.out[bar + 1 + i];
                    ASSERT_TRUE(ch == text[i] || ch == gone[i]) << "line " << found << " character " << i;
                }
            }
            EXPECT_EQ(r.out.size(), at);
            EXPECT_GT(found, 0u);
            if (!search.number.empty()) {
                EXPECT_EQ(1u, found);
            }
        }
}
