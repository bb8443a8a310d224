// A file its user may not write (mode 0444) in a folder that takes new files: every saver
// (registry, CSV table and writer, whole files, file copies) refuses it as the open for writing
// does, before anything is written: the file keeps its content, identity and mode, and no
// temporary file is left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

class SaveRefusesReadOnly : public SaveFolders {};

TEST_F(SaveRefusesReadOnly, ReadOnlyFileInAWritableFolder) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 0);
        const std::string path = Rw() + "/readonly" + std::to_string(&s - kSavers);
        WriteAll(path, "read only\n");
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        // As root the permission bits do not bind: the save runs as an unprivileged user then.
        const ChildEnd end = SaveInChild([&] { save(path); });
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.outcome.substr(0, std::strlen(s.openFailure)), s.openFailure) << end.outcome;
        EXPECT_EQ(ReadAll(path), "read only\n");
        ExpectSameFile(before, path);
    }
    EXPECT_EQ(Listing(Rw()).size(), std::size(kSavers));
}

// The CSV writer refuses at Open, before a row is given to it.
TEST_F(SaveRefusesReadOnly, CsvWriterRefusesAtOpen) {
    const std::string path = Rw() + "/readonly.csv";
    WriteAll(path, "a,b\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    const ChildEnd end = SaveInChild([&] {
        CCsvWriter writer;
        try {
            writer.Open(X(path), ',', '"', false, X("\n"));
        } catch (const sysfileExp& e) {
            if (e.GetCode() == 4) throw;
            std::abort();
        }
        std::abort(); // opened: the rows would have replaced the file
    });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.outcome, "sysfileExp 4: PosixOpenFile - failed open specified file");
    EXPECT_EQ(ReadAll(path), "a,b\n");
    EXPECT_EQ(Listing(Rw()).size(), 1u);
}

} // namespace
