// CTlsSlot: per-thread values, clearing, and the failure messages of storing and deleting the key.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "support/catch_exp.h"
#include "support/wait.h"
#include "thread/tls.h"

using namespace Zorv;

namespace {

using ZorvTest::MessageOf;

// Checks CTlsSlot through two views of one pthread key: the class's own calls, and a raw
// pthread_getspecific on the key it exposes. The failure tests delete that key behind the slot's
// back or use up the process's keys, then compare the code and full text of the tlsExp raised. Key
// exhaustion runs in a forked child that reports through a pipe.
void* Read(const CTlsSlot& slot) {
    return pthread_getspecific(slot.Key());
}

} // namespace

TEST(CTlsSlot, ValuesBelongToTheirThread) {
    CTlsSlot slot;
    EXPECT_EQ(nullptr, Read(slot));
    int mine = 1, theirs = 2;
    slot.SetValue(&mine);
    // Starts non-null so that the null expected later can only come from the read in the new
    // thread.
    void* seenFresh = &theirs;
    void* seenOwn = nullptr;
    std::thread other([&] {
        seenFresh = Read(slot);
        slot.SetValue(&theirs);
        seenOwn = Read(slot);
    });
    other.join();
    EXPECT_EQ(nullptr, seenFresh);
    EXPECT_EQ(&theirs, seenOwn);
    EXPECT_EQ(&mine, Read(slot));
    // Storing replaces; storing null clears.
    slot.SetValue(&theirs);
    EXPECT_EQ(&theirs, Read(slot));
    slot.SetValue(nullptr);
    EXPECT_EQ(nullptr, Read(slot));
}

TEST(CTlsSlot, FailuresOnADeletedKey) {
    auto* slot = new CTlsSlot;
    // With the key gone, pthread calls on it return EINVAL, the 22 in both messages; the slot
    // still holds the stale key.
    ASSERT_EQ(0, pthread_key_delete(slot->Key()));
    int v = 0;
    try {
        slot->SetValue(&v);
        ADD_FAILURE() << "no exception";
    } catch (const tlsExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("CTlsSlot::SetValue - error set TLS Slot\n"
                  "  error code = 22\n"
                  "  error desc = the handle (key) value is invalid",
                  MessageOf(e));
    }
    try {
        // A heap slot lets the destructor run, and throw, at a chosen point inside the try.
        delete slot;
        ADD_FAILURE() << "no exception";
    } catch (const tlsExp& e) {
        EXPECT_EQ(4, e.GetCode());
        EXPECT_EQ("CTlsSlot::~CTlsSlot - error release TLS Slot\n"
                  "  error code = 22\n"
                  "  error desc = the handle (key) value is invalid",
                  MessageOf(e));
    }
}

TEST(CTlsSlot, DeletionFailureWhileUnwindingIsDropped) {
    try {
        CTlsSlot slot;
        pthread_key_delete(slot.Key());
        // Unwinding destroys the slot with its key already deleted. An exception leaving the
        // destructor now would call std::terminate, so reaching the int handler proves it was held
        // back.
        throw 5;
    } catch (int v) {
        EXPECT_EQ(5, v);
    } catch (...) {
        ADD_FAILURE() << "the slot's failure replaced the first exception";
    }
}

TEST(CTlsSlot, CreationFailsWhenKeysRunOut) {
    // Exhausting the process's keys is done in a child so this process keeps its own.
    int out[2];
    ASSERT_EQ(0, pipe(out));
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        close(out[0]);
        std::string text = "no failure";
        int code = 0;
        // The bound ends the loop even if creation never fails; the parent would then read "0:no
        // failure".
        for (int i = 0; i < 100000; ++i) {
            try {
                new CTlsSlot; // deliberately kept: the child ends right after
            } catch (const tlsExp& e) {
                text = MessageOf(e);
                code = e.GetCode();
                break;
            }
        }
        text = std::to_string(code) + ":" + text;
        if (write(out[1], text.data(), text.size()) < 0) _exit(2);
        // _exit leaves the child without running the test program's exit handlers.
        _exit(0);
    }
    // The parent must drop its own write end, or read would never report end of file and the loop
    // would hang.
    close(out[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ("1:CTlsSlot::CTlsSlot - error create TLS Slot\n"
              "  error code = 11\n"
              "  error desc = no necessary resources or process limit reached",
              got);
}
