// Standard input from a pipe whose writer delivers a text in pieces, for the tests of what the
// searcher makes of input that arrives a little at a time and cannot be read again.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vntest {

// This process's standard input is a pipe while it lives; a thread writes `bytes` into it `piece`
// bytes at a time, each piece only once the reader has taken everything before it, so that every
// read brings one piece at most. The writer stops when the object goes (a line range's search
// ends without reading the rest) or a piece stays unread for ten seconds.
class PipedStdin {
public:
    PipedStdin(std::string bytes, size_t piece) {
        int fds[2];
        EXPECT_EQ(0, ::pipe(fds));
        m_saved = ::dup(0);
        ::dup2(fds[0], 0);
        m_read = fds[0]; // kept to ask how much is still unread
        m_write = fds[1];
        m_thread = std::thread([this, bytes = std::move(bytes), piece] { Feed(bytes, piece); });
    }
    ~PipedStdin() {
        m_done = true;
        m_thread.join();
        ::dup2(m_saved, 0);
        ::close(m_saved);
        ::close(m_read);
    }
    PipedStdin(const PipedStdin&) = delete;
    PipedStdin& operator=(const PipedStdin&) = delete;

private:
    void Feed(const std::string& bytes, size_t piece) {
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
            const ssize_t r = ::write(m_write, bytes.data() + at, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            at += size_t(r);
            if (!Drained()) break;
        }
        ::close(m_write); // the end of the input
    }
    bool Drained() const {
        for (int i = 0; i < 200000; ++i) {
            int unread = 0;
            if (::ioctl(m_read, FIONREAD, &unread) != 0 || unread == 0) return true;
            if (m_done) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ADD_FAILURE() << "the reader left a piece unread";
        return false;
    }

    int m_saved = -1, m_read = -1, m_write = -1;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace vntest
