// A thread's fatal end in a program without a log says why on standard error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "error/fault_report_text.h"
#include "support/exhaust.h"
#include "thread/thread.h"
#include "thread_test_util.h"

using namespace Zorv;

namespace {

class Unhandled : public TThread {
public:
    ~Unhandled() override { EndThread(); }
    int Run() override { throw std::runtime_error("body"); }
    bool OnUnhandledException() override { return false; }
};

class Overflowing : public TThread {
public:
    ~Overflowing() override { EndThread(); }
    int Run() override { return ZorvTest::Recurse(0); }
};

void RaisingHook() {
    throw std::runtime_error("hook");
}

// Runs body in a child whose standard error goes to a pipe; gives the exit status and what it wrote.
std::pair<int, std::string> StderrOfChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    const int status = threadtest::RunInChild([&] {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        body();
    });
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    return {status, text};
}

} // namespace

TEST(ThreadFatalText, EndsWithItsReasonOnStandardError) {
    const struct {
        const char* name;
        std::function<void()> body;
        const char* text;
    } cases[] = {
        {"no hook",
         [] {
             SetThreadExceptionHandler(nullptr);
             Unhandled t;
             t.Create();
             t.Resume();
             t.WaitFor(10000);
             _exit(3); // not reached: the thread ends the process
         },
         "an exception of a thread was not handled, process aborted\n"},
        {"raising hook",
         [] {
             SetThreadExceptionHandler(&RaisingHook);
             Unhandled t;
             t.Create();
             t.Resume();
             t.WaitFor(10000);
             _exit(3);
         },
         "an exception of a thread was not handled, process aborted\n"},
        {"no owner", [] { CThread_Imp::ThreadEntry(nullptr); }, "invalid thread handle, program aborted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, text] = StderrOfChild(c.body);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(255, WEXITSTATUS(status));
        EXPECT_EQ(c.text, text);
    }
}

// A thread that uses up its stack has the fault reported: the handler runs on a stack of its own.
TEST(ThreadFatalText, StackOverflowIsReported) {
    for (std::size_t stackSize : {std::size_t(0), std::size_t(256) << 10}) {
        SCOPED_TRACE(stackSize);
        const auto [status, text] = StderrOfChild([stackSize] {
            Overflowing t;
            t.Create(false, stackSize);
            t.Resume();
            t.WaitFor(20000);
            _exit(3); // not reached: the fault ends the process
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(255, WEXITSTATUS(status));
        EXPECT_TRUE(ZorvTest::IsStackFaultLine(text)) << text;
    }
}
