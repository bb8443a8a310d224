// Saves whose writing fails part way (a file size limit, a full disk).
// - A CSV writer whose row fails to go out, and whose caller then goes on once the cause is gone,
//   never ends with a success over a file that holds a row cut short or rows twice: either every row
//   it accepted is there once, in order, or Close fails and the old file (or no file) stays.
// - Every saver's failure names the file being saved, never a temporary file the caller never gave
//   nor the folder where a nameless one was.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

class SaveFailedWrite : public SaveFolders {};

// What makes the writes fail in the saving child, and what lets them go on again there.
struct Cause {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> relieve;
};

// A file size limit of bytes that the saving user may lift again (its hard limit stays open).
Cause SizeLimit(rlim_t bytes) {
    return {"a file size limit",
            [bytes] {
                const rlimit limit{bytes, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
            },
            [] {
                const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
            }};
}

// A disk with room bytes free; the filler goes when the writes are to go on. The folder (mode 0777,
// not sticky) lets the saving user remove it.
Cause FullDisk(SmallDisk& disk, const std::string& folder, uint64_t room) {
    return {"a full disk", [&disk, room] { disk.Fill(room); },
            [folder] { ::unlink((folder + "/filler").c_str()); }};
}

// The text CsvRow(i) takes in a file, its line end included.
std::string CsvLine(size_t i) {
    return "row" + std::to_string(i) + ",\"" + std::string(90, static_cast<char>('a' + i % 26)) + ",q\"\n";
}

constexpr size_t kRows = 6000;

// The saving user's own file, which a save replaces through a temporary one unless it has two names.
void OwnedBySaver(const std::string& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
}

// The rows of a CSV save, one by one; a row that fails is noted in the file failed (its index and a
// line end), the cause of the failure goes after the first, and the rows go on. keep: the file is
// written in place from its first byte.
std::function<void()> SaveGoingOn(const std::string& path, const std::string& failed,
                                  const std::function<void()>& relieve, bool keep = false) {
    return [=] {
        CCsvWriter writer;
        writer.Open(X(path), ',', '"', keep, X("\n"));
        bool relieved = false;
        for (size_t i = 0; i < kRows; ++i) {
            try {
                writer.AppendRow(CsvRow(i));
            } catch (const zrExp&) {
                if (FILE* f = std::fopen(failed.c_str(), "a")) {
                    std::fprintf(f, "%zu\n", i);
                    std::fclose(f);
                }
                if (!relieved) relieve();
                relieved = true;
            }
        }
        writer.Close();
    };
}

std::vector<size_t> Indices(const std::string& text) {
    std::vector<size_t> out;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(std::stoul(text.substr(at, end - at)));
    return out;
}

// A saved text holds whole rows only, each once and in order, and every row accepted.
void ExpectRowsOnce(const std::string& text, const std::vector<size_t>& refused) {
    size_t at = 0;
    size_t next = 0; // the first row that may come
    for (size_t i = 0; i < kRows; ++i) {
        const std::string line = CsvLine(i);
        const bool accepted = std::find(refused.begin(), refused.end(), i) == refused.end();
        if (text.compare(at, line.size(), line) == 0) {
            at += line.size();
            next = i + 1;
        } else if (accepted) {
            ADD_FAILURE() << "row " << i << " is not where it belongs (byte " << at << ", after row " << next
                          << "): " << text.substr(at, 60);
            return;
        }
    }
    EXPECT_EQ(at, text.size()) << "more after the last row: " << text.substr(at, 60);
}

TEST_F(SaveFailedWrite, CsvRowsGoingOnAfterAFailedWrite) {
    // The text of the rows, as a save that meets no failure writes it.
    std::string all;
    for (size_t i = 0; i < kRows; ++i)
        all += CsvLine(i);
    const auto fresh = [](const std::string& path) { SaveGoingOn(path, path + ".failed", [] {})(); };
    ASSERT_TRUE(SavedFresh(fresh, "fresh") == all);
    ::unlink((Rw() + "/fresh").c_str());

    SmallDisk disk(m_work.Path() + "/disk", "size=1m,mode=0777");
    const std::string old = OldContent(5000);
    enum Target { kNew, kExisting, kTwoNames, kKept };
    struct Case {
        const char* what;
        Target target;
        bool onDisk;
    };
    const Case kCases[] = {
        {"a new file", kNew, false},
        {"an existing file", kExisting, false},
        {"a file of two names", kTwoNames, false},
        {"a new file", kNew, true},
        {"an existing file", kExisting, true},
        {"a file of two names", kTwoNames, true},
        {"a file written in place (keep)", kKept, false},
    };
    for (const Case& c : kCases) {
        if (c.onDisk && (::geteuid() != 0 || !disk.Mounted())) {
            std::printf("skipped on a full disk (%s): %s\n", c.what, disk.Error().c_str());
            continue;
        }
        const std::string folder = c.onDisk ? m_work.Path() + "/disk" : Rw();
        const Cause cause = c.onDisk ? FullDisk(disk, folder, 64 << 10) : SizeLimit(100000);
        SCOPED_TRACE(std::string(c.what) + ", " + cause.what);
        const std::string name = "t" + std::to_string(&c - kCases);
        const std::string path = folder + "/" + name;
        if (c.target != kNew) {
            WriteAll(path, old);
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            OwnedBySaver(path);
        }
        if (c.target == kTwoNames) {
            ASSERT_EQ(::link(path.c_str(), (path + "_other").c_str()), 0);
        }
        const std::string failed = m_work.Path() + "/failed" + std::to_string(&c - kCases);
        WriteAll(failed, "");
        ASSERT_EQ(::chmod(failed.c_str(), 0666), 0);
        // The disk is filled here, so that only the save meets it.
        if (c.onDisk) {
            cause.prepare();
        }
        const ChildEnd end = SaveInChild(SaveGoingOn(path, failed, cause.relieve, c.target == kKept),
                                         c.onDisk ? std::function<void()>() : cause.prepare);
        ::unlink((folder + "/filler").c_str());
        EXPECT_EQ(end.status, 0);
        const std::vector<size_t> refused = Indices(ReadAll(failed));
        ASSERT_FALSE(refused.empty()) << "no write failed";
        if (end.outcome.empty()) {
            SCOPED_TRACE("the save reported success");
            ExpectRowsOnce(ReadAll(path), refused);
            if (c.target == kTwoNames) {
                EXPECT_TRUE(ReadAll(path) == ReadAll(path + "_other"));
            }
        } else {
            // A failure: the one of the write, with the old content whole.
            EXPECT_EQ(end.outcome.substr(0, 12), "sysfileExp 9") << end.outcome;
            if (c.target == kNew) {
                EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a new file was made";
            } else if (c.target != kKept) { // written where it is: nothing to keep whole
                EXPECT_TRUE(ReadAll(path) == old);
            }
            if (c.target == kTwoNames) {
                EXPECT_TRUE(ReadAll(path + "_other") == old);
            }
        }
        // Nothing was left beside the target.
        const size_t names =
            c.target == kNew ? (end.outcome.empty() ? 1 : 0) : (c.target == kTwoNames ? 2 : 1);
        EXPECT_EQ(Listing(folder).size(), names) << "files beside the target";
        // The next case starts from a clean folder.
        ::unlink(path.c_str());
        ::unlink((path + "_other").c_str());
    }
}

// The file a save names in its messages: the path the caller gave (a real path here), never a
// temporary ("zr....tmp") or the folder of a nameless one.
TEST_F(SaveFailedWrite, WriteFailuresNameTheFileSaved) {
    constexpr size_t kContent = 200000;
    SmallDisk disk(m_work.Path() + "/disk", "size=1m,mode=0777");
    enum Target { kNew, kExisting, kTwoNames };
    const char* const kTargetNames[] = {"a new file", "an existing file", "a file of two names"};
    for (const bool onDisk : {false, true}) {
        if (onDisk && (::geteuid() != 0 || !disk.Mounted())) {
            std::printf("skipped on a full disk: %s\n", disk.Error().c_str());
            continue;
        }
        const std::string folder = onDisk ? m_work.Path() + "/disk" : Rw();
        for (const Saver& s : kSavers) {
            for (const Target target : {kNew, kExisting, kTwoNames}) {
                SCOPED_TRACE(std::string(s.what) + ", " + kTargetNames[target] +
                             (onDisk ? ", a full disk" : ", a file size limit"));
                const auto save = s.make(m_work.Path(), kContent);
                const std::string path = folder + "/t" + std::to_string(&s - kSavers) + "_" +
                                         std::to_string(static_cast<int>(target));
                if (target != kNew) {
                    WriteAll(path, "old");
                    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
                    OwnedBySaver(path);
                }
                if (target == kTwoNames) {
                    ASSERT_EQ(::link(path.c_str(), (path + "_other").c_str()), 0);
                }
                if (onDisk) {
                    disk.Fill(16 << 10);
                }
                const ChildEnd end =
                    SaveInChild([&] { save(path); }, onDisk ? std::function<void()>() : FileSizeLimit(50000),
                                MessageOfFailure);
                disk.Empty();
                EXPECT_EQ(end.status, 0);
                const std::string message = end.outcome;
                EXPECT_NE(message.find("CSysFile::Write - failed writing file"), std::string::npos)
                    << message;
                EXPECT_NE(message.find("  file path  = " + path + "\n"), std::string::npos) << message;
                EXPECT_NE(message.find(onDisk ? "error code = 28" : "error code = 27"), std::string::npos)
                    << message;
                EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
                EXPECT_EQ(message.find("= " + folder + "/\n"), std::string::npos) << message;
                if (target != kNew) {
                    EXPECT_EQ(ReadAll(path), "old");
                }
                ::unlink(path.c_str());
                ::unlink((path + "_other").c_str());
                EXPECT_EQ(Listing(folder).size(), 0u);
            }
        }
    }
}

} // namespace
