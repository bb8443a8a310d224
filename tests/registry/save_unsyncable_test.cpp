// A save to a target that has nothing to bring to a disk (/dev/null, a pipe) succeeds once every byte
// is written, although the target refuses the sync; a target that refuses a write (/dev/full) fails
// the save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "file/byteio.h"
#include "registry/fake_registry.h"
#include "savers_test_util.h"
#include "support/temp_dir.h"

using namespace Zorv;
using savetest::MessageOfFailure;
using savetest::Outcome;
using savetest::X;

TEST(SaveUnsyncable, PipesAndDevicesTakeTheWholeImage) {
    CFakeRegistry key;
    key.WriteStringValue(X("name"), X("value"), false);
    key.WriteDwordValue(X("count"), 7);
    // More than the save's buffer holds, less than a pipe holds.
    key.WriteStringValue(X("bulk"), X(std::string(20000, 'b')), false);
    byteEx compiled;
    CByteIO io(&compiled);
    key.Compile(io);
    const std::string image(reinterpret_cast<const char*>(compiled.Data()), compiled.Length());
    ASSERT_GT(image.size(), 20000u);

    ZorvTest::ScopedTempDir dir("zorv_save_unsyncable");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string target;
        bool pipe;     // read back through the FIFO
        bool succeeds; // else fails with the write's error
    } kCases[] = {
        {"/dev/null", false, true},
        {fifo, true, true},
        {"/dev/full", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target);
        struct stat st;
        if (::stat(c.target.c_str(), &st) != 0) {
            std::printf("%s is not here: left out\n", c.target.c_str());
            continue;
        }
        // A reader is there before the save opens the FIFO, so the open does not wait.
        const int reader = c.pipe ? ::open(c.target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        if (c.pipe) {
            ASSERT_GE(reader, 0);
        }
        const std::string outcome = Outcome([&] { key.Save(X(c.target), 0); });
        if (c.succeeds) {
            EXPECT_EQ(outcome, "") << MessageOfFailure([&] { key.Save(X(c.target), 0); });
        } else {
            // (The write fails while the image is compiled or at its last write-out.)
            EXPECT_EQ(outcome.substr(0, 10), "regExp 5: ") << outcome;
            const std::string message = MessageOfFailure([&] { key.Save(X(c.target), 0); });
            EXPECT_NE(message.find("CSysFile::Write - failed writing file"), std::string::npos) << message;
        }
        if (reader >= 0) {
            std::string got;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(reader, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            EXPECT_EQ(n, 0) << "the writer is gone, so the FIFO ends (errno " << errno << ")";
            ::close(reader);
            EXPECT_TRUE(got == image) << got.size() << " of " << image.size() << " bytes";
        }
    }
}
