// The file layer's Debug records: written only while an installed log admits Debug records.
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "file/sysfile.h"
#include "file_test_util.h"
#include "log/global_log.h"

using namespace Zorv;
using FileTest::S;

namespace {

class DebugLog final : public IGlobalLog {
public:
    void WriteFatal(std::string_view, std::string_view) override {}
    void Flush() override {}
    std::size_t FormatBufferSize() const noexcept override { return 4096; }
    void WriteFatalFromSignal(std::string_view, std::string_view) noexcept override {}
    bool AdmitsDebug() const noexcept override { return admits; }
    void WriteDebug(std::string_view module, std::string_view message) override {
        records.push_back(std::string(module) + "|" + std::string(message));
    }
    bool admits = true;
    std::vector<std::string> records;
};

// Opens the reading end of a pipe by name with sequential access advice, which a pipe refuses.
void OpenPipeWithAdvice(int fd) {
    CSysFile f;
    f.OpenRawPath(S("/proc/self/fd/" + std::to_string(fd)), FILE_READ, 0, 0, 0666, FILE_ATTR_SEQUENTIAL);
}

} // namespace

TEST(DebugRecords, RefusedAccessAdviceIsRecorded) {
    std::setlocale(LC_ALL, "C");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    DebugLog log;
    EXPECT_FALSE(IsDebugLogged());
    OpenPipeWithAdvice(fds[0]); // no log: nothing to record, no failure

    IGlobalLog* previous = SetGlobalLog(&log);
    log.admits = false;
    OpenPipeWithAdvice(fds[0]);
    EXPECT_TRUE(log.records.empty());
    log.admits = true;
    EXPECT_TRUE(IsDebugLogged());
    OpenPipeWithAdvice(fds[0]);
    LogDebug("util.test", "value %d and %s", 42, "text");
    LogDebugStr(S("util.str"), S("ready text"));
    SetGlobalLog(previous);
    ::close(fds[0]);
    ::close(fds[1]);

    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[0],
              "util.sysfile|PosixOpenFile - failed set access advice\n  file path  = " + path +
                  "\n  error code = 29\n  error desc = the file is associated with a pipe or fifo device");
    EXPECT_EQ(log.records[1], "util.test|value 42 and text");
    EXPECT_EQ(log.records[2], "util.str|ready text");
}
