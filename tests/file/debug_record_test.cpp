// The file layer's Debug records: written only while the global log's threshold admits Debug records.
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "file/sysfile.h"
#include "file_test_util.h"
#include "log/global_log.h"
#include "log/log.h"
#include "support/record_logger.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToEx;

namespace {

// Opens the reading end of a pipe by name with sequential access advice, which a pipe refuses.
void OpenPipeWithAdvice(int fd) {
    CSysFile f;
    f.OpenRawPath(ToEx("/proc/self/fd/" + std::to_string(fd)), FILE_READ, 0, 0, 0666, FILE_ATTR_SEQUENTIAL);
}

} // namespace

TEST(DebugRecords, RefusedAccessAdviceIsRecorded) {
    std::setlocale(LC_ALL, "C");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> records;
    CLogHandle log(new CLog(LogLevelInfo, 4096));
    log->PushLogger(ILoggerHandle(new ZorvTest::RecordLogger(records)));
    ASSERT_FALSE(LogDebugEnabled());
    OpenPipeWithAdvice(fds[0]); // no log: nothing to record, no failure

    SetGlobalLog(log);
    OpenPipeWithAdvice(fds[0]); // the threshold keeps Debug records out
    EXPECT_TRUE(records.empty());
    log->ExchangeThreshold(LogLevelDebug);
    EXPECT_TRUE(LogDebugEnabled());
    OpenPipeWithAdvice(fds[0]);
    LogDebug("util.test", "value %d and %s", 42, "text");
    LogDebugStr(ToEx("util.str"), ToEx("ready text"));
    SetGlobalLog(CLogHandle());
    ::close(fds[0]);
    ::close(fds[1]);

    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0],
              "util.sysfile|PosixOpenFile - failed set access advice\n  file path  = " + path +
                  "\n  error code = 29\n  error desc = the file is associated with a pipe or fifo device");
    EXPECT_EQ(records[1], "util.test|value 42 and text");
    EXPECT_EQ(records[2], "util.str|ready text");
}
