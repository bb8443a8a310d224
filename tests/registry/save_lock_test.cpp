// Every saver that replaces a whole file refuses while another process holds a lock on the file,
// shared or exclusive, and leaves it as it was; once the lock goes, the save goes through.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

// Another process that holds a flock on a file for as long as this object lives.
class LockHolder {
public:
    LockHolder(const std::string& path, int op) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0) return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = fd >= 0 && ::flock(fd, op) == 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
            char c;
            n = ::read(m_release[0], &c, 1); // until the holder object goes
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char ok = 'n';
        m_locked = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(m_release[1]);
        if (m_pid > 0) regtest::WaitChild(m_pid, 30);
    }
    bool Locked() const { return m_locked; }

private:
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_locked = false;
};

TEST(SaveLock, EverySaverRefusesAFileLockedByAnotherProcess) {
    const std::pair<const char*, int> kLocks[] = {{"exclusive lock", LOCK_EX}, {"shared lock", LOCK_SH}};
    for (const auto& [lockName, op] : kLocks) {
        for (const Saver& s : kSavers) {
            SCOPED_TRACE(std::string(s.what) + ", " + lockName);
            ZorvTest::ScopedTempDir work("zorv_savelock");
            const auto save = s.make(work.Path(), 100);
            const std::string path = work.Path() + "/target";
            WriteAll(path, "locked content\n");
            std::vector<std::string> before = Listing(work.Path());
            std::sort(before.begin(), before.end());
            {
                LockHolder holder(path, op);
                ASSERT_TRUE(holder.Locked());
                const std::string message = MessageOfFailure([&] { save(path); });
                EXPECT_NE(message.find("sharing mode conflict"), std::string::npos) << message;
                EXPECT_EQ(ReadAll(path), "locked content\n");
                std::vector<std::string> after = Listing(work.Path());
                std::sort(after.begin(), after.end());
                EXPECT_EQ(after, before); // no temporary file left either
            }
            EXPECT_EQ(Outcome([&] { save(path); }), "");
            EXPECT_NE(ReadAll(path), "locked content\n");
        }
    }
}

} // namespace
