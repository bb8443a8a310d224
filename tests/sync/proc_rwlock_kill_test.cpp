// CProcRWLock among processes that are killed: three processes create-or-open one name, take access
// within a time-out, give it back and destroy their object, over and over, while one of them is killed
// -9 and replaced every 10 to 90 ms. A killed holder may leave the lock held, but every timed call of the
// others still returns within its bound, no create-or-open fails, and once the survivors are gone one
// more user creates, uses and destroys the name and nothing of it stays behind. The points where a kill
// used to matter are also hit on purpose: between the token step and the state step, in the middle of
// removing the names, and a generation left without its token.
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "support/wait.h"
#include "sync/proc_mutex.h"
#include "sync/proc_rwlock.h"
#include "trace_util.h"

using namespace Zorv;
using namespace shmtest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimeoutMs = 50;
// The gate and then the token may each take the whole time-out; past that and a margin for a busy
// machine, the time-out did not bound the wait.
constexpr long long kBoundMs = 2 * kTimeoutMs + 2000;
constexpr int kRounds = 4;
constexpr int kKillsPerRound = 40;
constexpr int kProcesses = 3;
// How long the survivors may take to finish their last round and end once told to stop.
constexpr int kStopMs = 15000;

long long MsSince(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// One line to the test through the shared pipe; shorter than PIPE_BUF, so lines never interleave.
void Report(int fd, const std::string& line) {
    std::string text = line.substr(0, 1000);
    for (char& c : text)
        if (c == '\n') c = '|';
    text += '\n';
    (void)!write(fd, text.data(), text.size());
}

// A user's life: rounds of create-or-open, one timed try, release and destroy, until told to stop.
// "B <id>" opens a timed call, "E <id> <ms> <held>" closes it, "X <id> <message>" is a failure.
[[noreturn]] void User(int id, const std::string& name, int out, const std::atomic<int>& stop) {
    alarm(60);
    std::mt19937 rng(static_cast<unsigned>(id) * 7919u + static_cast<unsigned>(getpid()));
    const std::string me = std::to_string(id);
    while (stop.load() == 0) {
        try {
            CProcRWLock lock(name.c_str());
            CProcRWGuard guard(lock);
            const bool write = rng() % 3 != 0;
            Report(out, "B " + me);
            const auto start = Clock::now();
            write ? guard.TryWriteLock(kTimeoutMs) : guard.TryReadLock(kTimeoutMs);
            Report(out, "E " + me + " " + std::to_string(MsSince(start)) + " " + (guard.Held() ? "1" : "0"));
            if (guard.Held() && rng() % 4 == 0) usleep(rng() % 2000);
        } catch (const zrExp& e) {
            Report(out, "X " + me + " " + std::string(e.GetMessage().CStr(), e.GetMessage().Length()));
        }
    }
    _exit(0);
}

// The users of one round, the test's view of them, and what they reported.
class Churn {
public:
    Churn(const std::string& name, std::atomic<int>& stop, unsigned seed)
        : m_name(name), m_stop(stop), m_rng(seed) {
        int fds[2];
        if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
        m_in = fds[0];
        m_out = fds[1];
    }
    ~Churn() {
        for (auto& [pid, user] : m_users)
            KillAndReap(pid);
        close(m_in);
        close(m_out);
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

    void Start() {
        const int id = m_nextId++;
        const pid_t pid = fork();
        if (pid == 0) {
            close(m_in);
            User(id, m_name, m_out, m_stop);
        }
        ASSERT_GT(pid, 0);
        m_users[pid] = UserState{id, false, {}};
        m_pidOf[id] = pid;
    }

    // Reads what the users report for ms, watching for timed calls that outlast their bound.
    void Watch(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            pollfd p{m_in, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) ReadReports();
            for (auto it = m_users.begin(); it != m_users.end();) {
                UserState& u = it->second;
                if (u.inCall && MsSince(u.callStart) > kBoundMs) {
                    m_failures.push_back("user " + std::to_string(u.id) +
                                         ": a timed call still waits after " +
                                         std::to_string(MsSince(u.callStart)) + " ms");
                    const pid_t pid = it->first;
                    ++it;
                    Forget(pid);
                    Start();
                } else {
                    ++it;
                }
            }
        }
    }

    // Kills one user at random and starts another in its place.
    void KillOne() {
        auto it = m_users.begin();
        std::advance(it, m_rng() % m_users.size());
        Forget(it->first);
        Start();
    }

    // Tells the users to stop and waits for each to end by itself; true when all did.
    bool Stop() {
        m_stop.store(1);
        const auto start = Clock::now();
        while (!m_users.empty() && MsSince(start) < kStopMs) {
            Watch(10);
            for (auto it = m_users.begin(); it != m_users.end();) {
                int status = 0;
                if (waitpid(it->first, &status, WNOHANG) == it->first) {
                    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                        m_failures.push_back("user " + std::to_string(it->second.id) + " ended badly");
                    it = m_users.erase(it);
                } else {
                    ++it;
                }
            }
        }
        ReadReports();
        for (const auto& [pid, u] : m_users)
            m_failures.push_back("user " + std::to_string(u.id) + " did not end" +
                                 (u.inCall ? " (inside a timed call)" : ""));
        return m_users.empty();
    }

    const std::vector<std::string>& Failures() const { return m_failures; }
    int Calls() const { return m_calls; }
    long long SlowestMs() const { return m_slowestMs; }

private:
    struct UserState {
        int id;
        bool inCall;
        Clock::time_point callStart;
    };

    static void KillAndReap(pid_t pid) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    // Kills a user; what it was doing no longer counts.
    void Forget(pid_t pid) {
        KillAndReap(pid);
        ReadReports();
        m_users.erase(pid);
    }

    void ReadReports() {
        char buf[4096];
        for (;;) {
            pollfd p{m_in, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            const ssize_t got = read(m_in, buf, sizeof buf);
            if (got <= 0) break;
            m_pending.append(buf, size_t(got));
        }
        for (size_t eol; (eol = m_pending.find('\n')) != std::string::npos;) {
            Parse(m_pending.substr(0, eol));
            m_pending.erase(0, eol + 1);
        }
    }

    void Parse(const std::string& line) {
        std::istringstream in(line);
        char kind = 0;
        int id = -1;
        in >> kind >> id;
        const auto pid = m_pidOf.find(id);
        UserState* u = nullptr;
        if (pid != m_pidOf.end()) {
            const auto user = m_users.find(pid->second);
            if (user != m_users.end()) u = &user->second;
        }
        if (kind == 'X') {
            std::string message;
            std::getline(in, message);
            m_failures.push_back("user " + std::to_string(id) + " raised:" + message);
            return;
        }
        if (kind == 'B' && u != nullptr) {
            u->inCall = true;
            u->callStart = Clock::now();
            return;
        }
        if (kind == 'E') {
            long long ms = 0;
            int held = 0;
            in >> ms >> held;
            ++m_calls;
            if (ms > m_slowestMs) m_slowestMs = ms;
            if (ms > kBoundMs)
                m_failures.push_back("user " + std::to_string(id) + ": a timed call took " +
                                     std::to_string(ms) + " ms");
            if (u != nullptr) u->inCall = false;
        }
    }

    std::string m_name;
    std::atomic<int>& m_stop;
    std::mt19937 m_rng;
    int m_in = -1;
    int m_out = -1;
    int m_nextId = 0;
    std::map<pid_t, UserState> m_users;
    std::map<int, pid_t> m_pidOf;
    std::string m_pending;
    std::vector<std::string> m_failures;
    int m_calls = 0;
    long long m_slowestMs = 0;
};

} // namespace

TEST(ProcRWLockKilled, TimedCallsReturnAndCreateOrOpenSucceedsWhileUsersAreKilled) {
    void* mem =
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mem);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto& stop = *new (mem) std::atomic<int>(0);
        Names names;
        const std::string n = names.Next();
        {
            Churn churn(n, stop, rng());
            for (int i = 0; i < kProcesses; ++i)
                churn.Start();
            for (int kill = 0; kill < kKillsPerRound; ++kill) {
                churn.Watch(10 + int(rng() % 81));
                churn.KillOne();
            }
            churn.Watch(50);
            EXPECT_TRUE(churn.Stop());
            for (const std::string& f : churn.Failures())
                ADD_FAILURE() << f;
            EXPECT_GT(churn.Calls(), 0);
            RecordProperty("slowest_ms_round_" + std::to_string(round), int(churn.SlowestMs()));
        }
        // One more user after them all: it gets the lock, and its end leaves nothing of the name.
        Child last([&](Child& c) {
            CProcRWLock lock(n.c_str());
            CProcRWGuard guard(lock);
            guard.TryWriteLock(1000);
            c.Say(guard.Held() ? "held" : "refused");
        });
        EXPECT_EQ("held", last.Hear(kBoundMs + 5000));
        EXPECT_TRUE(last.EndedWell());
        EXPECT_TRUE(ShmEntriesWith(n).empty()) << ShmEntriesWith(n).size() << " entries left";
    }
    munmap(mem, sizeof(std::atomic<int>));
}

namespace {

// The name of one part of the lock's current generation, as the system lists it ("<name><part>.<gen>").
std::string PartOf(const std::string& name, const std::string& part) {
    const auto found = ShmEntriesWith(name + part + ".");
    return found.size() == 1 ? found[0] : std::string();
}

// A process's scheduler state letter ('S' asleep, 'R' running, 't' stopped by its tracer).
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

} // namespace

// A process killed between its token step and its state step leaves the state at 0 and the token taken:
// killed as it releases, after it set the state and before it gave the token back, or as it acquires,
// after it took the token and before it set the state. The others' timed calls still return within their
// bound (the lock may stay held), and once they are all gone a new user gets the lock afresh.
TEST(ProcRWLockKilled, TimedCallsReturnAfterAUserDiedBetweenTokenAndState) {
    for (const bool releasing : {true, false}) {
        SCOPED_TRACE(releasing ? "killed releasing" : "killed acquiring");
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        auto lock = std::make_unique<CProcRWLock>(n.c_str());
        auto reader = std::make_unique<CProcRWGuard>(*lock);
        if (!releasing) reader->ReadLock();
        {
            TracedChild child([&](TracedChild& t) {
                // Whatever is set up once per process is set up before the breakpoint.
                { CProcRWLock(warm.c_str()); }
                CProcRWLock l(n.c_str());
                CProcRWGuard g(l);
                if (releasing) {
                    g.ReadLock();
                    t.Arm();
                    return;
                }
                t.Arm();
                g.TryWriteLock(60000);
            });
            if (releasing) {
                ASSERT_TRUE(child.StopAt("sem_post"));
                EXPECT_EQ(0, lock->State());
                child.Kill();
            } else {
                // Stopped as it begins to wait for the reader's token (the gate is its): the reader gives
                // the token back, and the state lock held here keeps the child between the token it then
                // takes and the state it would set.
                ASSERT_TRUE(child.StopAt("sem_timedwait"));
                reader.reset();
                const std::string statePart = PartOf(n, ".state");
                ASSERT_FALSE(statePart.empty());
                CProcMutex stateLock(false, statePart.c_str());
                stateLock.Lock();
                ASSERT_TRUE(child.Resume());
                ASSERT_TRUE(ZorvTest::Eventually([&] { return ProcessState(child.Pid()) == 'S'; }));
                child.Kill();
                stateLock.UnLock();
                EXPECT_EQ(0, lock->State());
            }
        }
        Child other([&](Child& c) {
            CProcRWLock l(n.c_str());
            for (const bool write : {false, true}) {
                CProcRWGuard g(l);
                const auto start = Clock::now();
                write ? g.TryWriteLock(kTimeoutMs) : g.TryReadLock(kTimeoutMs);
                const long long ms = MsSince(start);
                const bool consistent = !g.Held() || l.State() == (write ? -1 : 1);
                c.Say(ms <= kBoundMs && consistent ? "returned" : "late " + std::to_string(ms));
            }
        });
        EXPECT_EQ("returned", other.Hear(kBoundMs + 5000));
        EXPECT_EQ("returned", other.Hear(kBoundMs + 5000));
        EXPECT_TRUE(other.EndedWell(5000));
        reader.reset();
        lock.reset();
        Child next([&](Child& c) {
            CProcRWLock l(n.c_str());
            CProcRWGuard g(l);
            g.TryWriteLock(1000);
            c.Say(g.Held() ? "held" : "refused");
        });
        EXPECT_EQ("held", next.Hear());
        EXPECT_TRUE(next.EndedWell());
    }
}

// A process killed while it removes the names of a lock that is going away: its last user as it
// destroys it, or a create-or-open that found a lock whose creator or last user died half-way. Whatever
// it had not removed yet can still be found, so one more user afterwards leaves nothing of the name.
TEST(ProcRWLockKilled, AUserKilledWhileRemovingTheNamesLeavesThemFindable) {
    enum class Left { Nothing, HalfMade, Gone };
    const struct {
        const char* what;
        Left left; // what a process killed before left behind; with Nothing the killed one destroys it
        const char* function;
        int hit;
    } cases[] = {
        {"last user, after its first removal", Left::Nothing, "shm_unlink", 2},
        {"last user, removing the token", Left::Nothing, "sem_unlink", 1},
        {"remover of a half-made lock, after its first removal", Left::HalfMade, "shm_unlink", 2},
        {"remover of a gone lock, after its first removal", Left::Gone, "shm_unlink", 2},
        {"remover of a gone lock, removing the token", Left::Gone, "sem_unlink", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Names names;
        const std::string n = names.Next();
        const std::string warm = names.Next();
        if (c.left != Left::Nothing) {
            // A creator killed as it makes the token (the segment, its generation and two parts stay),
            // or a last user killed once it marked the lock gone, before its first removal.
            TracedChild first([&](TracedChild& t) {
                { CProcRWLock(warm.c_str()); }
                if (c.left == Left::Gone) {
                    CProcRWLock l(n.c_str());
                    t.Arm();
                    return;
                }
                t.Arm();
                CProcRWLock l(n.c_str());
            });
            ASSERT_TRUE(first.StopAt(c.left == Left::Gone ? "shm_unlink" : "sem_open"));
            first.Kill();
            ASSERT_FALSE(PartOf(n, ".state").empty());
        }
        TracedChild remover([&](TracedChild& t) {
            { CProcRWLock(warm.c_str()); }
            if (c.left == Left::Nothing) {
                CProcRWLock l(n.c_str());
                t.Arm();
                return;
            }
            t.Arm();
            CProcRWLock l(n.c_str());
        });
        ASSERT_TRUE(remover.StopAt(c.function, c.hit));
        remover.Kill();
        {
            CProcRWLock lock(n.c_str());
            CProcRWGuard guard(lock);
            guard.TryWriteLock(1000);
            EXPECT_TRUE(guard.Held());
        }
        const auto left = ShmEntriesWith(n);
        EXPECT_TRUE(left.empty()) << left.size() << " entries left, first " << (left.empty() ? "" : left[0]);
    }
}

// A generation whose token is gone while its segment still shows it ready, the state a removal begun
// elsewhere leaves: a create-or-open does not fail on the missing part but starts again and makes the
// next generation, which works and goes with its last user.
TEST(ProcRWLockKilled, CreateOrOpenStartsAgainWhenItsGenerationsTokenIsGone) {
    Names names;
    const std::string n = names.Next();
    // Its users died holding it: the segment stays ready with every part.
    Child died([&](Child& c) {
        CProcRWLock l(n.c_str());
        c.Say("made");
        _exit(0);
    });
    ASSERT_EQ("made", died.Hear());
    ASSERT_TRUE(died.EndedWell());
    const std::string token = PartOf(n, ".token");
    ASSERT_EQ(0u, token.find("sem."));
    ASSERT_EQ(0, sem_unlink(("/" + token.substr(4)).c_str()));
    {
        std::unique_ptr<CProcRWLock> lock;
        EXPECT_NO_THROW(lock = std::make_unique<CProcRWLock>(n.c_str()));
        ASSERT_TRUE(lock);
        CProcRWGuard guard(*lock);
        guard.TryWriteLock(1000);
        EXPECT_TRUE(guard.Held());
        EXPECT_TRUE(PartOf(n, ".token") != token);
    }
    const auto left = ShmEntriesWith(n);
    EXPECT_TRUE(left.empty()) << left.size() << " entries left, first " << (left.empty() ? "" : left[0]);
}
