// Thread mode: the bounded queue, order, flushing means written, switching off, failures.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/global_log.h"
#include "log/logging_thread.h"
#include "log_support.h"
#include "time/clock.h"

namespace {

using namespace Zorv;
using ZorvTest::RecordingLogger;
using ZorvTest::ScopedGlobalLog;

class RejectAll : public ILogFilter {
public:
    bool Accept(const CTime&, uint32_t, const stringEx&, const stringEx&) noexcept override {
        ++asked;
        return false;
    }
    std::atomic<int> asked{0};
};

TEST(ThreadMode, SwitchingAnswersAndRefusesCapacityZero) {
    CLog log(0, 64);
    EXPECT_TRUE(log.EnableThread(false, 5)); // already synchronous
    // A queue without a place could take no record, so capacity 0 is refused and the log stays
    // synchronous. When switching off, the capacity has no say and 0 is accepted.
    EXPECT_FALSE(log.EnableThread(true, 0));
    EXPECT_FALSE(log.IsThreadEnabled());
    EXPECT_TRUE(log.EnableThread(true, 4));
    EXPECT_TRUE(log.IsThreadEnabled());
    EXPECT_TRUE(log.EnableThread(true, 100)); // already on: nothing changes
    log.Flush();                              // nothing written yet: returns at once
    EXPECT_TRUE(log.EnableThread(false, 0));
    EXPECT_FALSE(log.IsThreadEnabled());
}

TEST(ThreadMode, CapacityOneKeepsOrderAndFlushMeansWritten) {
    auto* logger = new RecordingLogger;
    // A slow logger behind a queue of one place: records come faster than one per millisecond, so
    // Write has to wait for room and may neither drop nor reorder.
    logger->delayMs = 1;
    CLog log(0, 64);
    log.PushLogger(ILoggerHandle(logger));
    ASSERT_TRUE(log.EnableThread(true, 1));
    std::vector<int64_t> written;
    for (int i = 0; i < 50; ++i) {
        // Taken before the Write, so the stamp of record i must lie between this value and the one
        // of record i + 1. A stamp taken later by the writing thread could pass the upper bound.
        const CTime before = GetSysTime();
        log.Write(1, stringEx("m"), stringEx(std::to_string(i).c_str()));
        written.push_back(before.GetValue());
    }
    log.Flush();
    // Every record is with the logger once Flush returns, in order, with the time of its Write.
    const auto seen = logger->Records();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i].message, std::to_string(i));
        EXPECT_GE(seen[i].time, written[i]);
        if (i + 1 < 50) {
            EXPECT_LE(seen[i].time, written[i + 1]);
        }
    }
    EXPECT_EQ(logger->flushes, 1);
}

TEST(ThreadMode, FilterRejectingAllAndARaisingLogger) {
    auto* raising = new RecordingLogger;
    raising->raises = true;
    auto* second = new RecordingLogger;
    auto* filter = new RejectAll;
    CLog log(0, 64);
    log.PushLogger(ILoggerHandle(raising));
    log.PushLogger(ILoggerHandle(second));
    ASSERT_TRUE(log.EnableThread(true, 8));
    log.SetFilter(ILogFilterHandle(filter));
    for (int i = 0; i < 20; ++i)
        log.Write(1, stringEx("m"), stringEx("x"));
    log.Flush();
    // Twenty records and two loggers give 20, so the filter is asked once per record. The count is
    // read before the filter is taken out, since the log holds the last handle and the pointer is
    // dead afterwards.
    EXPECT_EQ(filter->asked, 20);
    EXPECT_TRUE(second->Records().empty());
    log.SetFilter(ILogFilterHandle());
    for (int i = 0; i < 20; ++i)
        log.Write(1, stringEx("m"), stringEx("y"));
    log.Flush();
    EXPECT_EQ(raising->Records().size(), 20u);
    EXPECT_EQ(second->Records().size(), 20u); // the thread kept running past the failures
    EXPECT_TRUE(log.IsThreadEnabled());
}

TEST(ThreadMode, SwitchingOffAndDestroyingWriteWhatIsQueued) {
    for (bool destroy : {false, true}) {
        auto* logger = new RecordingLogger;
        logger->delayMs = 2;
        // This handle keeps the logger alive past the log, so that its records can be read after
        // the log's destructor has run.
        ILoggerHandle handle(logger);
        {
            CLog log(0, 64);
            log.PushLogger(handle);
            // The queue has room for all 30 records and the logger needs at least 60 ms for them,
            // so the loop ends with records still waiting.
            ASSERT_TRUE(log.EnableThread(true, 100));
            for (int i = 0; i < 30; ++i)
                log.Write(2, stringEx("m"), stringEx(std::to_string(i).c_str()));
            if (!destroy) {
                EXPECT_TRUE(log.EnableThread(false, 0));
                EXPECT_FALSE(log.IsThreadEnabled());
                // Switching off returns after the queue has been written out, so the 30 records
                // are there without a Flush. The next Write runs in the calling thread and shows
                // at once.
                EXPECT_EQ(logger->Records().size(), 30u);
                log.Write(2, stringEx("m"), stringEx("sync"));
                EXPECT_EQ(logger->Records().size(), 31u);
            }
        }
        const auto seen = logger->Records();
        ASSERT_EQ(seen.size(), destroy ? 30u : 31u);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(seen[i].message, std::to_string(i));
        // One flush in total in both runs: switching off and then destroying the log must not
        // flush twice.
        EXPECT_EQ(logger->flushes, 1) << destroy;
    }
}

TEST(ThreadMode, BorrowedTextMayGoRightAfterWrite) {
    auto* logger = new RecordingLogger;
    logger->delayMs = 1;
    CLog log(0, 64);
    log.PushLogger(ILoggerHandle(logger));
    ASSERT_TRUE(log.EnableThread(true, 16));
    for (int i = 0; i < 10; ++i) {
        std::vector<char> module(8, 'm');
        std::vector<char> text(32, static_cast<char>('a' + i));
        // WrapMemory borrows the buffers, which can be overwritten and freed before the slow
        // logger gets to them. Write must therefore copy module and text before it returns; a '?'
        // in a message would mean that the borrowed memory was read later.
        log.Write(1, stringEx::WrapMemory(module.data(), module.size()),
                  stringEx::WrapMemory(text.data(), text.size()));
        std::memset(text.data(), '?', text.size()); // then freed: the sanitizer watches the thread's reads
    }
    log.Flush();
    const auto seen = logger->Records();
    ASSERT_EQ(seen.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(seen[i].message, std::string(32, static_cast<char>('a' + i)));
        EXPECT_EQ(seen[i].module, "mmmmmmmm");
    }
}

TEST(ThreadMode, FatalThroughASlowLoggerIsInTheFileWhenItReturns) {
    ZorvTest::ScopedTempDir dir("log_fatal_slow");
    const std::string path = dir / "log.txt";
    auto* slow = new RecordingLogger;
    slow->delayMs = 20;
    CLogHandle log(new CLog(0, 256));
    log->PushLogger(ILoggerHandle(slow)); // bottom: every record waits here first
    log->PushLogger(ILoggerHandle(new CFileLogger<CSysFile>(ZorvTest::OpenForAppend(path))));
    ASSERT_TRUE(log->EnableThread(true, 64));
    ScopedGlobalLog scope(log);
    for (int i = 0; i < 5; ++i)
        LogInfo("m", "before %d", i);
    // Nothing else flushes the log before the file is read. LogFatal itself has to wait until the
    // six records have passed the slow logger, about 120 ms at 20 ms each, and reached the file.
    LogFatal("util.test", "the end %d", 42);
    const std::string text = ZorvTest::ReadAll(path);
    EXPECT_NE(text.find("][Fatal]   (util.test) the end 42\n"), std::string::npos) << text;
    EXPECT_EQ(ZorvTest::CountOf(text, "\n"), 6) << text;
}

// ---- the fatal paths in forked children ----

class FatalChild : public ::testing::Test {
protected:
    // The fast style forks at EXPECT_EXIT, so the child goes on with the parent's path and table
    // row as they stand in memory.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// A logger whose Write runs a body on whatever thread writes.
class HookLogger : public ILogger {
public:
    explicit HookLogger(void (*hook)()) : m_hook(hook) {}
    // With a synchronous log this runs on the thread that called LogInfo, in thread mode on the
    // log's own, so one hook covers both ways of dying.
    void Write(const CTime&, uint32_t, const stringEx&, const stringEx&) override { m_hook(); }

private:
    void (*m_hook)();
};

TEST_F(FatalChild, FatalLineReachesTheFileOnEveryPath) {
    ZorvTest::ScopedTempDir dir("log_fatal_child");
    // Each path in a child of its own; the file tells what the child wrote before it ended.
    const struct {
        const char* name;
        bool threaded;
        void (*hook)();
        const char* expected;
    } cases[] = {
        {"segv", false, [] { raise(SIGSEGV); },
         "][Fatal]   (util.errhnd) unrecoverable underlaying error ocurred"},
        {"segv-thread", true, [] { raise(SIGSEGV); },
         "][Fatal]   (util.errhnd) unrecoverable underlaying error ocurred"},
        {"unexpected-thread", true, [] { OnUnexpectedException(); },
         "][Fatal]   (util.errhnd) an unexpected exception has occured, process aborted\n@ unknown system "
         "error\n"},
        {"terminate", false, [] { std::terminate(); },
         "][Fatal]   (util.errhnd) process has been terminated in an unexpected way\n"},
        {"terminate-thread", true, [] { std::terminate(); },
         "][Fatal]   (util.errhnd) process has been terminated in an unexpected way\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        // The file logger lies below the hook, so "trigger" is written before the hook ends the
        // process. ExitedWithCode accepts an ordinary exit with 255; a child killed by the signal
        // itself fails the case.
        EXPECT_EXIT(
            {
                CLogHandle log(new CLog(0, 256));
                log->PushLogger(ILoggerHandle(new CFileLogger<CSysFile>(ZorvTest::OpenForAppend(path))));
                log->PushLogger(ILoggerHandle(new HookLogger(c.hook)));
                if (c.threaded) log->EnableThread(true, 8);
                SetGlobalLog(log);
                LogInfo("app", "trigger");
                LogFlush();
                std::this_thread::sleep_for(std::chrono::seconds(3)); // never reached
            },
            ::testing::ExitedWithCode(255), "")
            << c.name;
        const std::string text = ZorvTest::ReadAll(path);
        // Both lines count: the first shows that the record reached the file before the hook ran,
        // the second that a fatal line could still be logged, even when the writing thread is the
        // one that failed.
        EXPECT_NE(text.find("][Info]    (app) trigger\n"), std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << "\n" << text;
    }
}

} // namespace
