// The process error handler: fault reports, installed dispositions and every fatal path (each run in a
// forked child, which must end with status 255).
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "capture_log.h"
#include "zorv.h"

using ZorvTest::OutputHas;
using ZorvTest::OutputHasTimes;
using ZorvTest::OutputIsEmpty;
using ZorvTest::ScopedCaptureLog;

namespace {

// Formats through the C library's own %p, so expected lines match whatever form it uses for a null
// pointer. The longest 64-bit address takes 2 + 16 characters and a terminator, well within the 32
// bytes.
std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The record is zeroed first because siginfo_t keeps several of its fields in a union: bytes not
// set here would otherwise be random. The four assignments have to follow the memset, or it would
// wipe them.
siginfo_t MakeInfo(int signalNumber, int code, int error, void* address) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = signalNumber;
    info.si_code = code;
    info.si_errno = error;
    info.si_addr = address;
    return info;
}

// Also checks, for each report built here, that the returned count is the text's length without
// the terminator. The string is built from that count, so a wrong count shows up in the caller's
// comparison too.
std::string Report(const siginfo_t* info, const void* context) {
    char text[1024];
    std::size_t n = Zorv::FormatSignalReport(text, sizeof text, info, context);
    EXPECT_EQ(n, std::strlen(text));
    return std::string(text, n);
}

// The one test that compares a complete report, with layout, order and the missing newline after
// the last line. The signal number is in upper-case hexadecimal: SIGSEGV is 11, hence 0xB. The
// error text and the pointers are computed, since their wording belongs to the C library.
TEST(SignalReport, SegvNotMappedHasAllSixLines) {
    siginfo_t info = MakeInfo(SIGSEGV, 1, 0, nullptr);
    EXPECT_EQ(Report(&info, nullptr), "invalid memory reference\n"
                                      "  signal number   = 0xB\n"
                                      "  reason code     = Address not mapped to object (1)\n"
                                      "  error number    = " +
                                          std::string(strerror(0)) + " (0)\n  roughly address = " +
                                          Pointer(nullptr) + "\n  thread context  = " + Pointer(nullptr));
}

TEST(SignalReport, HeadlineAndReasonPerSignalAndCode) {
    struct Case {
        int signalNumber;
        int code;
        const char* headline;
        const char* numberLine;
        const char* reasonLine;
    };
    // The codes sit at the edges of what each signal knows: SIGILL 8 has a text and 9 has none,
    // and SIGBUS 0 lies below its first code. SIGSEGV -6 is a negative code, as the kernel gives
    // for a signal sent by a thread rather than raised by a fault. SIGTRAP, SIGSYS and unlisted
    // signals have fixed words instead of "Unknown Reason"; for SIGSYS it is empty, which leaves
    // two spaces before the bracket.
    const Case cases[] = {
        {SIGILL, 1, "illegal instruction", "  signal number   = 0x4",
         "  reason code     = Illegal opcode (1)"},
        {SIGILL, 8, "illegal instruction", "  signal number   = 0x4",
         "  reason code     = Internal stack error (8)"},
        {SIGILL, 9, "illegal instruction", "  signal number   = 0x4",
         "  reason code     = Unknown Reason (9)"},
        {SIGTRAP, 2, "a breakpoint has reached", "  signal number   = 0x5", "  reason code     = none (2)"},
        {SIGBUS, 3, "hardware fault", "  signal number   = 0x7",
         "  reason code     = Object specific hardware error (3)"},
        {SIGBUS, 0, "hardware fault", "  signal number   = 0x7", "  reason code     = Unknown Reason (0)"},
        {SIGFPE, 1, "arithmetic exception", "  signal number   = 0x8",
         "  reason code     = Integer divide by zero (1)"},
        {SIGFPE, 3, "arithmetic exception", "  signal number   = 0x8",
         "  reason code     = Unknown Reason (3)"},
        {SIGFPE, 8, "arithmetic exception", "  signal number   = 0x8",
         "  reason code     = Subscript out of range (8)"},
        {SIGFPE, 9, "arithmetic exception", "  signal number   = 0x8",
         "  reason code     = Unknown Reason (9)"},
        {SIGSEGV, 2, "invalid memory reference", "  signal number   = 0xB",
         "  reason code     = Invalid permissions for mapped object (2)"},
        {SIGSEGV, -6, "invalid memory reference", "  signal number   = 0xB",
         "  reason code     = Unknown Reason (-6)"},
        {SIGSYS, 1, "invalid system call", "  signal number   = 0x1F", "  reason code     =  (1)"},
        {SIGUSR1, 0, "unknown system error", "  signal number   = 0xA", "  reason code     = unknown (0)"},
        {0, 0, "unknown system error", "  signal number   = 0x0", "  reason code     = unknown (0)"},
    };
    for (const Case& c : cases) {
        siginfo_t info = MakeInfo(c.signalNumber, c.code, 0, nullptr);
        const std::string text = Report(&info, nullptr);
        // Only the first three lines are compared, everything before the error number. If that
        // line were absent, find would give npos, the whole text would be taken and the comparison
        // would fail.
        EXPECT_EQ(text.substr(0, text.find("\n  error number")),
                  std::string(c.headline) + "\n" + c.numberLine + "\n" + c.reasonLine)
            << "signal " << c.signalNumber << " code " << c.code;
    }
}

TEST(SignalReport, ErrorNumberAddressAndContext) {
    int dummy = 0;
    siginfo_t info = MakeInfo(SIGBUS, 2, ENOENT, reinterpret_cast<void*>(0x1234abcdULL));
    const std::string text = Report(&info, &dummy);
    // The newlines at both ends of the needle pin down a whole line, not just a part of one.
    // ENOENT is 2, the same number as the reason code, so the label matters here.
    EXPECT_NE(text.find("\n  error number    = " + std::string(strerror(ENOENT)) + " (2)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n  roughly address = " + Pointer(info.si_addr) + "\n"), std::string::npos);
    // Takes what follows the last newline. A report ending in a newline would give an empty string
    // here and fail.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "  thread context  = " + Pointer(&dummy));

    // Numbers without an error text, too large or negative, must still give a line that shows the
    // number in decimal.
    info = MakeInfo(SIGSEGV, 1, 99999, nullptr);
    EXPECT_NE(Report(&info, nullptr).find("  error number    = Unknown error 99999 (99999)\n"),
              std::string::npos);
    info = MakeInfo(SIGSEGV, 1, -3, nullptr);
    EXPECT_NE(Report(&info, nullptr).find("  error number    = Unknown error -3 (-3)\n"), std::string::npos);
}

TEST(SignalReport, DescribeSignalGivesTheSameReportAsAString) {
    int dummy = 0;
    siginfo_t info = MakeInfo(SIGFPE, 1, EINVAL, &dummy);
    const Zorv::stringEx report = Zorv::DescribeSignal(&info, &dummy);
    EXPECT_EQ(std::string(report.CStr(), report.Length()), Report(&info, &dummy));
    // Length leaves out the terminator, so this index is the one just past the text; the string
    // can be handed on as a C string.
    EXPECT_EQ(report.CStr()[report.Length()], '\0');
    EXPECT_NE(report.CStr()[report.Length() - 1], '\n');
}

TEST(SignalReport, NullInfoAndSmallBuffers) {
    // The 21 characters are the 20 of the headline and its newline. A null info must give the
    // unknown signal's headline rather than be read.
    EXPECT_EQ(Report(nullptr, nullptr).substr(0, 21), "unknown system error\n");

    siginfo_t info = MakeInfo(SIGSEGV, 1, 0, nullptr);
    const std::string full = Report(&info, nullptr);
    char text[10];
    std::memset(text, 'x', sizeof text);
    // Ten bytes hold nine characters and the terminator, here "invalid m". The result counts what
    // was stored, unlike snprintf, which returns the length it would have needed. The fill with
    // 'x' means the terminator has to come from the function.
    EXPECT_EQ(Zorv::FormatSignalReport(text, sizeof text, &info, nullptr), 9u);
    EXPECT_EQ(std::string(text), full.substr(0, 9));

    char one = 'x';
    // With one byte there is room for the terminator alone; with a size of 0 there is not even
    // that, and the count is 0 in both cases.
    EXPECT_EQ(Zorv::FormatSignalReport(&one, 1, &info, nullptr), 0u);
    EXPECT_EQ(one, '\0');
    EXPECT_EQ(Zorv::FormatSignalReport(&one, 0, &info, nullptr), 0u);
}

// ---- installed dispositions ----

TEST(Installed, IgnoredAndFatalSignals) {
    // This test installs nothing: a null new action makes sigaction only read the disposition that
    // the process already has.
    for (int signalNumber : {SIGPIPE, SIGURG, SIGTTIN, SIGTTOU, SIGXFSZ, SIGXCPU}) {
        struct sigaction current {};
        ASSERT_EQ(0, sigaction(signalNumber, nullptr, &current));
        EXPECT_EQ(current.sa_handler, SIG_IGN) << "signal " << signalNumber;
    }
    // SA_SIGINFO gives the handler the siginfo_t and context that the report is made from, and
    // makes sa_sigaction the valid member to compare. SA_ONSTACK lets it run on an alternate stack
    // where the thread has one, which a fault from an overflowed stack needs.
    for (int signalNumber : {SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) {
        struct sigaction current {};
        ASSERT_EQ(0, sigaction(signalNumber, nullptr, &current));
        EXPECT_TRUE(current.sa_flags & SA_SIGINFO) << "signal " << signalNumber;
        EXPECT_TRUE(current.sa_flags & SA_ONSTACK) << "signal " << signalNumber;
        EXPECT_EQ(current.sa_sigaction, &Zorv::OnFatalSignal) << "signal " << signalNumber;
    }
    EXPECT_EQ(std::get_new_handler(), &Zorv::OnOutOfMemory);
    EXPECT_EQ(std::get_terminate(), &Zorv::OnTerminate);
}

// With a null set, pthread_sigmask ignores SIG_BLOCK and only fetches the calling thread's mask,
// so asking changes nothing.
bool RealtimeBlocked() {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGRTMIN) == 1;
}

TEST(Installed, RealtimeSignalBlockedHereAndInNewThreads) {
    EXPECT_TRUE(RealtimeBlocked());
    bool inThread = false;
    // A new thread inherits the mask of the thread that creates it. The join comes before inThread
    // is read, so the two threads never touch it at once.
    std::thread([&] { inThread = RealtimeBlocked(); }).join();
    EXPECT_TRUE(inThread);
}

// The read end is closed first, so the write has no reader. Under the default action of SIGPIPE
// this would end the whole test program; with the signal ignored, write fails with EPIPE.
TEST(Installed, WritingToClosedPipeFailsInsteadOfKilling) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(-1, write(fds[1], "x", 1));
    EXPECT_EQ(EPIPE, errno);
    close(fds[1]);
}

// ---- fatal paths ----

using ::testing::ExitedWithCode;

// The "fast" style forks without starting the program again, so the child inherits the handlers,
// masks and global log as they are at that moment. Each statement runs in the child alone: a log
// or hook set there never reaches the parent. A statement that returns instead of exiting fails
// the test.
class FatalPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// Reads a bad address on purpose; GCC sees the constant address of a caller and says so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
__attribute__((noinline, no_sanitize("address", "undefined"))) int LoadFrom(std::uintptr_t address) {
    return *reinterpret_cast<volatile int*>(address);
}
#pragma GCC diagnostic pop

TEST_F(FatalPath, SignalWithoutLogIsToldOnStandardError) {
    EXPECT_EXIT(raise(SIGSEGV), ExitedWithCode(255),
                OutputHasTimes("unrecoverable underlaying error ocurred: invalid memory reference\n", 1));
    EXPECT_EXIT(raise(SIGFPE), ExitedWithCode(255),
                OutputHasTimes("unrecoverable underlaying error ocurred: arithmetic exception\n", 1));
    // A real fault, unlike raise, carries reason code 1 and the address that was read. The needles
    // leave out the error line between them and stop at 0x, because the context's address differs
    // from run to run.
    EXPECT_EXIT(LoadFrom(0x10), ExitedWithCode(255),
                OutputHas({"unrecoverable underlaying error ocurred: invalid memory reference\n"
                           "  signal number   = 0xB\n"
                           "  reason code     = Address not mapped to object (1)\n",
                           "\n  roughly address = 0x10\n  thread context  = 0x"}));
}

// The line expected is in the file logger's form, "[Fatal]   (util.errhnd)", not the capturing
// logger's "[FATAL util.errhnd]", so it proves which logger the signal path used. The needle
// starts at "][" to leave out what comes before the level.
TEST_F(FatalPath, RealFaultIsReportedToTheLog) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture(4096, true);
            LoadFrom(0x10);
        },
        ExitedWithCode(255),
        OutputHas(
            {"][Fatal]   (util.errhnd) unrecoverable underlaying error ocurred: invalid memory reference\n"
             "  signal number   = 0xB\n"
             "  reason code     = Address not mapped to object (1)\n",
             "  roughly address = 0x10\n  thread context  = 0x"}));
}

// LogFatal reaches the capturing logger, whose hook raises SIGSEGV while the log is still in the
// middle of that record. Sending the report back through the same logger would run the hook again;
// it has to come out through the file logger, exactly once.
TEST_F(FatalPath, FaultInsideALoggerIsReportedOnceThroughTheFileLoggers) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture(4096, true);
            capture.log().onWrite = [] { raise(SIGSEGV); }; // a fault while a record is written
            Zorv::LogFatal("app", "first");
        },
        ExitedWithCode(255),
        OutputHasTimes(
            "][Fatal]   (util.errhnd) unrecoverable underlaying error ocurred: invalid memory reference\n",
            1));
}

TEST_F(FatalPath, UncaughtExceptionGoesThroughTerminate) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            // std::thread's body is noexcept territory: the exception reaches std::terminate.
            std::thread([] { throw 42; }).join();
        },
        ExitedWithCode(255),
        OutputHas({"[FATAL util.errhnd] process has been terminated in an unexpected way\n", "[FLUSH]"}));
}

// The record written by the first entry calls the hook, which enters the terminate handler again.
// The second entry must end the process without a record, or the two would call each other without
// end.
TEST_F(FatalPath, TerminateWritesOnlyOnFirstEntry) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            capture.log().onWrite = [] { std::terminate(); };
            std::terminate();
        },
        ExitedWithCode(255), OutputHasTimes("terminated in an unexpected way", 1));
}

TEST_F(FatalPath, OutOfMemoryHandler) {
    // The first pair of parentheses fetches the installed handler and the second calls it, so the
    // path is tested without using up memory. No log is installed here, so the text goes straight
    // to standard error; the case below enters the handler again from its own record.
    EXPECT_EXIT(std::get_new_handler()(), ExitedWithCode(255),
                OutputHasTimes("not enough memory, process aborted\n", 1));
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            capture.log().onWrite = [] { std::get_new_handler()(); };
            std::get_new_handler()();
        },
        ExitedWithCode(255), OutputHasTimes("[FATAL util.errhnd] not enough memory, process aborted\n", 1));
}

TEST_F(FatalPath, UnexpectedExceptionReportsItsText) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            try {
                throw std::runtime_error("boom");
            } catch (...) {
                // The handler takes no argument and has to find the exception itself, so it must
                // be called while the catch block is still handling it.
                Zorv::OnUnexpectedException();
            }
        },
        ExitedWithCode(255),
        OutputHas(
            {"[FATAL util.errhnd] an unexpected exception has occured, process aborted\n@ boom\n[FLUSH]"}));
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            try {
                // An int carries no message, so the text after "@" falls back to "unknown system
                // error". The third case does the same without a log, and the same wording must
                // reach standard error.
                throw 7;
            } catch (...) {
                Zorv::OnUnexpectedException();
            }
        },
        ExitedWithCode(255), OutputHas({"process aborted\n@ unknown system error\n"}));
    EXPECT_EXIT(
        {
            try {
                throw 7;
            } catch (...) {
                Zorv::OnUnexpectedException();
            }
        },
        ExitedWithCode(255),
        OutputHas({"an unexpected exception has occured, process aborted\n@ unknown system error\n"}));
}

// An exception of the library gives its own message after "@". The needle goes straight from the
// message to the flush, so the code 1 must not appear between them.
TEST_F(FatalPath, UnexpectedLibraryExceptionReportsItsMessage) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            try {
                throw Zorv::dirExp(Zorv::stringEx("CDir::Open - nothing to open"), 1);
            } catch (...) {
                Zorv::OnUnexpectedException();
            }
        },
        ExitedWithCode(255), OutputHas({"process aborted\n@ CDir::Open - nothing to open\n[FLUSH]"}));
}

// The capturing logger echoes each record and flush, so an empty standard error proves that
// without the flag there is neither. The process ends inside the block, before the log's
// destructor could run.
TEST_F(FatalPath, AbortProcessFlushesOnlyWhenAsked) {
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            Zorv::AbortProcess(true);
        },
        ExitedWithCode(255), OutputHas({"[FLUSH]"}));
    EXPECT_EXIT(
        {
            ScopedCaptureLog capture;
            Zorv::AbortProcess(false);
        },
        ExitedWithCode(255), OutputIsEmpty());
}

// ---- the log calls of the fatal paths ----

TEST(GlobalLog, CallsReturnAtOnceWithoutLog) {
    // Holds only if each earlier test has taken its log down again, which ScopedCaptureLog does in
    // its destructor. The two calls below must then simply return.
    ASSERT_TRUE(Zorv::GetGlobalLog().IsEmpty());
    Zorv::LogFatal("util.errhnd", "%s %d", "text", 1);
    Zorv::LogFlush();
}

TEST(GlobalLog, ReadyRecordPassesBorrowedTextUnchanged) {
    ScopedCaptureLog capture;
    capture.log().echo = false;
    const char text[] = "two\nlines";
    // Only the first six characters are wrapped, "two", the newline and "li". No terminator
    // follows them, so the length alone must bound the text, and the newline has to pass through
    // as it is.
    Zorv::LogFatalStr(Zorv::stringEx::WrapLiteral("mod"), Zorv::stringEx::WrapMemory(text, 6));
    EXPECT_EQ(capture.log().records, 1);
    EXPECT_EQ(capture.log().last, "two\nli");
}

TEST(GlobalLog, FatalRecordIsFormattedWithinTheBufferSize) {
    // The full text "abcdef-12" has nine characters; a buffer of 8 keeps seven and the terminator,
    // "abcdef-". The short record after it shows that nothing of the longer one is left behind.
    ScopedCaptureLog capture(8);
    capture.log().echo = false;
    Zorv::LogFatal("m", "%s-%d", "abcdef", 12);
    EXPECT_EQ(capture.log().records, 1);
    EXPECT_EQ(capture.log().last, "abcdef-");
    Zorv::LogFatal("m", "%d", 5);
    EXPECT_EQ(capture.log().last, "5");
    Zorv::LogFlush();
    EXPECT_EQ(capture.log().flushes, 3); // each Fatal record flushes, then the explicit flush
}

} // namespace
