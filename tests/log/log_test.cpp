// The log object, the global log and the record functions, synchronous writing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/global_log.h"
#include "log_support.h"

namespace {

using namespace Zorv;
using ZorvTest::RecordingLogger;
using ZorvTest::ScopedGlobalLog;

// A filter that accepts by a flag and counts what it was asked.
class FlagFilter : public ILogFilter {
public:
    explicit FlagFilter(bool accept) : accept(accept) {}
    bool Accept(const CTime&, uint32_t, const stringEx&, const stringEx&) noexcept override {
        // Counted before the answer is given, so a rejected record counts too: one record dropped
        // and one kept give asked == 2.
        ++asked;
        return accept;
    }
    bool accept;
    std::atomic<int> asked{0};
};

TEST(Log, EmptyLogWritesAndFlushesNothing) {
    CLog log(0, 256);
    EXPECT_NO_THROW(log.Write(3, stringEx("m"), stringEx("x")));
    EXPECT_NO_THROW(log.Flush());
    EXPECT_FALSE(log.HasLoggers());
    EXPECT_FALSE(log.HasFilter());
    EXPECT_FALSE(log.IsThreadEnabled());
}

TEST(Log, EveryLoggerBottomFirstWithOneStampAndFailuresDropped) {
    std::vector<std::string> order;
    // The log's handles own both loggers. The raw pointers used for the checks below stay good as
    // long as the log lives, and order, declared before the log, outlives the loggers that write
    // to it.
    auto* first = new RecordingLogger("first", &order);
    auto* second = new RecordingLogger("second", &order);
    // RecordingLogger stores the record and its name before it throws, so the failing first logger
    // still shows up in order and in seen.
    first->raises = true;
    CLog log(4, 256);
    log.PushLogger(ILoggerHandle(first));
    log.PushLogger(ILoggerHandle(second));
    // No threshold test in Write: a Debug record under threshold 4 is written.
    EXPECT_NO_THROW(log.Write(0, stringEx("mod"), stringEx("text")));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(second->seen.size(), 1u);
    EXPECT_EQ(first->seen[0].time, second->seen[0].time);
    EXPECT_EQ(second->seen[0].level, 0u);
    EXPECT_EQ(second->seen[0].module, "mod");
    EXPECT_EQ(second->seen[0].message, "text");
    log.Flush();
    EXPECT_EQ(first->flushes, 1);
    EXPECT_EQ(second->flushes, 1);
}

TEST(Log, StackOperations) {
    CLog log(0, 256);
    auto* raw = new RecordingLogger;
    ILoggerHandle a(raw);
    ILoggerHandle b(new RecordingLogger);
    log.PushLogger(a);
    log.PushLogger(a); // the same logger twice gets every record twice
    log.PushLogger(b);
    EXPECT_EQ(log.GetLoggerCount(), 3u);
    log.Write(1, stringEx("m"), stringEx("x"));
    EXPECT_EQ(raw->seen.size(), 2u);
    EXPECT_TRUE(log.ContainsLogger(a));

    ILoggerHandle popped = log.PopLogger();
    EXPECT_TRUE(popped.SameAs(b));
    EXPECT_EQ(popped.RefCount(), 2); // b and the returned copy: it stays alive off the stack
    // One call takes off one entry. The logger was pushed twice, so two calls succeed and the
    // third finds nothing.
    EXPECT_TRUE(log.RemoveLogger(a));
    EXPECT_TRUE(log.RemoveLogger(a));
    EXPECT_FALSE(log.RemoveLogger(a));
    EXPECT_FALSE(log.ContainsLogger(a));
    EXPECT_EQ(a.RefCount(), 1);

    // A plain try block instead of EXPECT_THROW, because the code and the text of the exception
    // are checked as well; ADD_FAILURE covers the case where nothing is thrown.
    try {
        log.PopLogger();
        ADD_FAILURE() << "popped an empty stack";
    } catch (const logExp& e) {
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_STREQ(e.GetMessage().CStr(), "CLog::PopLogger - nothing to pop");
    }
    try {
        log.PushLogger(ILoggerHandle());
        ADD_FAILURE() << "pushed an invalid handle";
    } catch (const logExp& e) {
        EXPECT_EQ(e.GetCode(), 5);
        EXPECT_STREQ(e.GetMessage().CStr(), "CLog::PushLogger - invalid logger handle");
    }
    EXPECT_EQ(log.GetLoggerCount(), 0u);

    log.SetLoggers({b, a});
    // Three stale entries go in, so a GetLoggers that appended would end with five. The result has
    // to be the two loggers in the order given to SetLoggers.
    std::vector<ILoggerHandle> out{a, a, a};
    log.GetLoggers(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].SameAs(b));
    EXPECT_TRUE(out[1].SameAs(a));
}

TEST(Log, FilterDecidesAndTheSameFilterKeepsItsCount) {
    auto* logger = new RecordingLogger;
    auto* filter = new FlagFilter(false);
    ILogFilterHandle handle(filter);
    CLog log(0, 256);
    log.PushLogger(ILoggerHandle(logger));
    log.SetFilter(handle);
    // One reference is the local handle, the other the log's. Setting the same filter again must
    // neither add a reference nor drop the one held.
    EXPECT_EQ(handle.RefCount(), 2);
    log.SetFilter(handle);
    EXPECT_EQ(handle.RefCount(), 2);
    log.Write(1, stringEx("m"), stringEx("dropped"));
    filter->accept = true;
    log.Write(1, stringEx("m"), stringEx("kept"));
    EXPECT_EQ(filter->asked, 2);
    ASSERT_EQ(logger->seen.size(), 1u);
    EXPECT_EQ(logger->seen[0].message, "kept");
    EXPECT_TRUE(log.GetFilter().SameAs(handle));
    // An empty handle is the way to take the filter out. The local handle keeps the object alive,
    // so its count falls to 1 instead of the object being deleted.
    log.SetFilter(ILogFilterHandle());
    EXPECT_FALSE(log.HasFilter());
    EXPECT_EQ(handle.RefCount(), 1);
}

TEST(Log, HandlesShareAndTheLastDeletes) {
    struct Counted : ILogger {
        explicit Counted(int& gone) : gone(gone) {}
        ~Counted() noexcept(false) override { ++gone; }
        void Write(const CTime&, uint32_t, const stringEx&, const stringEx&) override {}
        // Refers to the test's counter, since a deletion can't be read from the deleted object
        // itself. The counter must outlive the last handle.
        int& gone;
    };
    int gone = 0;
    {
        ILoggerHandle a(new Counted(gone));
        ILoggerHandle b = a;
        ILoggerHandle c;
        c = b;
        c = a; // the same object: nothing changes
        EXPECT_EQ(a.RefCount(), 3);
        b.Release();
        EXPECT_TRUE(b.IsEmpty());
        // c lets go of the first object and becomes the sole owner of a second one. With b
        // released as well, a alone holds the first: 3 - 1 - 1 = 1, and nothing is deleted yet.
        c = ILoggerHandle(new Counted(gone));
        EXPECT_EQ(gone, 0);
        EXPECT_EQ(a.RefCount(), 1);
    }
    // Closing the scope drops a and c, the last owners of one object each, hence two deletions.
    EXPECT_EQ(gone, 2);
}

// ---- the member record functions ----

TEST(LogRecords, ThresholdTable) {
    // The rule behind the rows is level >= threshold, with no upper end: 7 passes at 6. Level -1
    // fails even at 0, so the comparison has to be signed.
    const struct {
        int32_t threshold;
        int level;
        bool written;
    } cases[] = {
        {1, 0, false}, {1, 1, true}, {0, -1, false}, {6, 5, false}, {6, 6, true}, {6, 7, true}, {3, 4, true},
    };
    for (const auto& c : cases) {
        auto* logger = new RecordingLogger;
        CLog log(c.threshold, 256);
        log.PushLogger(ILoggerHandle(logger));
        log.Printf(c.level, "m", "%d", c.level);
        log.WriteStr(c.level, stringEx("m"), stringEx("s"));
        // Printf and WriteStr go through the same threshold test, so a level that passes leaves
        // two records and one that fails leaves none.
        EXPECT_EQ(logger->seen.size(), c.written ? 2u : 0u) << c.threshold << " " << c.level;
        // Only level 5 flushes.
        EXPECT_EQ(logger->flushes, c.written && c.level == 5 ? 2 : 0) << c.threshold << " " << c.level;
    }
}

TEST(LogRecords, PerLevelFunctionsAndFormatting) {
    auto* logger = new RecordingLogger;
    CLog log(0, 256);
    log.PushLogger(ILoggerHandle(logger));
    log.Debug("d", "%s", "0");
    log.Info("i", "%d", 1);
    log.Warning("w", "%c", '2');
    log.Error("e", "3");
    log.Note("n", "%x", 4);
    log.Fatal("f", "%s", "5");
    log.DebugStr(stringEx("d"), stringEx("s0"));
    log.FatalStr(stringEx("f"), stringEx("s5"));
    const std::vector<std::pair<uint32_t, std::string>> want{{0, "0"}, {1, "1"}, {2, "2"},  {3, "3"},
                                                             {4, "4"}, {5, "5"}, {0, "s0"}, {5, "s5"}};
    ASSERT_EQ(logger->seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(logger->seen[i].level, want[i].first);
        EXPECT_EQ(logger->seen[i].message, want[i].second);
    }
    EXPECT_EQ(logger->flushes, 2);
}

TEST(LogRecords, MessageCutToTheMaximumLengthAndEmptyFormats) {
    // Formatted text keeps at most maxLength - 1 characters: 300 at 256 leaves 255, and 255 fits
    // whole. A maximum of 1 leaves nothing, and 0 must do the same instead of wrapping round to a
    // huge length.
    const struct {
        uint32_t maxLength;
        int produced;
        std::size_t kept;
    } cases[] = {{256, 300, 255}, {256, 255, 255}, {1, 5, 0}, {0, 5, 0}, {256, 0, 0}};
    for (const auto& c : cases) {
        auto* logger = new RecordingLogger;
        CLog log(0, c.maxLength);
        log.PushLogger(ILoggerHandle(logger));
        const std::string text(static_cast<std::size_t>(c.produced), 'x');
        log.Info("m", "%s", text.c_str());
        ASSERT_EQ(logger->seen.size(), 1u) << c.maxLength;
        EXPECT_EQ(logger->seen[0].message, text.substr(0, c.kept)) << c.maxLength << " " << c.produced;
        // The string forms are not cut.
        log.InfoStr(stringEx("m"), stringEx(text.c_str()));
        EXPECT_EQ(logger->seen[1].message, text);
    }
}

// ---- the global log ----

TEST(GlobalLog, NoLogMeansNothing) {
    // Stops the test if an earlier one left a global log behind, as the calls below would then
    // write to it.
    ASSERT_TRUE(GetGlobalLog().IsEmpty());
    EXPECT_FALSE(HasGlobalLog());
    EXPECT_FALSE(LogDebugEnabled());
    LogInfo("m", "%s", "x");
    LogFatal("m", "%s", "x");
    LogFatalStr(stringEx("m"), stringEx("x"));
    LogFlush();
    LogSuspend();
    LogResume();
    EXPECT_TRUE(GetGlobalLog().IsEmpty());
}

TEST(GlobalLog, SetSameEmptyAndReplace) {
    int gone = 0;
    struct Counted : ILogger {
        explicit Counted(int& gone) : gone(gone) {}
        ~Counted() noexcept(false) override { ++gone; }
        void Write(const CTime&, uint32_t, const stringEx&, const stringEx&) override {}
        int& gone;
    };
    {
        CLogHandle log(new CLog(0, 64));
        log->PushLogger(ILoggerHandle(new Counted(gone)));
        SetGlobalLog(log);
        SetGlobalLog(log);
        EXPECT_EQ(log.RefCount(), 2);
        EXPECT_TRUE(GetGlobalLog().SameAs(log));
        EXPECT_TRUE(HasGlobalLog());
    }
    EXPECT_EQ(gone, 0); // the global log keeps it
    // The global log held the last reference, so replacing it with an empty handle deletes the
    // log, and with it the logger on its stack.
    SetGlobalLog(CLogHandle());
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(GetGlobalLog().IsEmpty());
    EXPECT_FALSE(HasGlobalLog());
}

TEST(GlobalLog, RecordFunctionsFollowTheThreshold) {
    auto* logger = new RecordingLogger;
    // Threshold 1 and maximum length 16: Debug records fall away and formatted messages keep 15
    // characters, so "1-a long text beyond sixteen" becomes "1-a long text b".
    CLogHandle log(new CLog(1, 16));
    log->PushLogger(ILoggerHandle(logger));
    ScopedGlobalLog scope(log);
    EXPECT_FALSE(LogDebugEnabled());
    LogDebug("d", "x");
    LogDebugStr(stringEx("d"), stringEx("x"));
    LogInfo("util.i", "%d-%s", 1, "a long text beyond sixteen");
    LogWarning("w", "2");
    LogError("e", "3");
    LogNote("n", "4");
    LogInfoStr(stringEx("i"), stringEx("s1"));
    LogWarningStr(stringEx("w"), stringEx("s2"));
    LogErrorStr(stringEx("e"), stringEx("s3"));
    LogNoteStr(stringEx("n"), stringEx("s4"));
    LogPrintf(-1, "p", "never");
    LogPrintf(7, "p", "above");
    LogWriteStr(0, stringEx("p"), stringEx("never"));
    // Level 7 was written above and still caused no flush: flushing belongs to level 5 itself, not
    // to everything from 5 up.
    EXPECT_EQ(logger->flushes, 0);
    LogFatal("f", "%s", "5");
    EXPECT_EQ(logger->flushes, 1);
    LogFatalStr(stringEx("f"), stringEx("s5"));
    EXPECT_EQ(logger->flushes, 2);
    LogFlush();
    EXPECT_EQ(logger->flushes, 3);
    std::vector<std::string> messages;
    for (const auto& s : logger->seen)
        messages.push_back(s.module + ":" + s.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"util.i:1-a long text b", "w:2", "e:3", "n:4", "i:s1",
                                                  "w:s2", "e:s3", "n:s4", "p:above", "f:5", "f:s5"}));
}

// Suspending raises the threshold to 6, and the resume that matches the outermost suspend brings 2
// back. A resume without a suspend is ignored, not saved up: in "RSR" the S still gives 6.
TEST(GlobalLog, SuspendAndResumeNest) {
    // Each row: the calls in order ('S' suspend, 'R' resume), then the threshold after each.
    const struct {
        const char* calls;
        std::vector<int32_t> thresholds;
    } cases[] = {
        {"SR", {6, 2}}, {"SSRR", {6, 6, 6, 2}}, {"R", {2}}, {"RSR", {2, 6, 2}}, {"SRRS", {6, 2, 2, 6}},
    };
    for (const auto& c : cases) {
        CLogHandle log(new CLog(2, 64));
        ScopedGlobalLog scope(log);
        for (std::size_t i = 0; c.calls[i] != '\0'; ++i) {
            if (c.calls[i] == 'S')
                LogSuspend();
            else
                LogResume();
            EXPECT_EQ(log->GetThreshold(), c.thresholds[i]) << c.calls << " step " << i;
        }
        // Replacing the global log ends a suspension: the log gets its threshold back.
        SetGlobalLog(CLogHandle());
        // "SRRS" ends suspended at 6, so that row shows the threshold being restored by the
        // removal itself. The local handle keeps the log readable after it.
        EXPECT_EQ(log->GetThreshold(), 2) << c.calls;
    }
}

TEST(GlobalLog, DebugEnabledFollowsTheThreshold) {
    CLogHandle log(new CLog(0, 64));
    ScopedGlobalLog scope(log);
    EXPECT_TRUE(LogDebugEnabled());
    LogSuspend();
    EXPECT_FALSE(LogDebugEnabled());
    LogResume();
    EXPECT_TRUE(LogDebugEnabled());
}

} // namespace
