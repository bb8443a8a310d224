// Anonymous pipes and polling.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "file/pipe.h"
// clang-format on

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <memory>

#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/errno_text.h"
#include "misc/system_calls.h"
#include "time/clock.h"

namespace Zorv {

namespace {

constexpr const char* kReceiving = "unnamed pipe for receiving";
constexpr const char* kSending = "unnamed pipe for sending";

// A failure of the file underneath, passed on as a pipe failure with the same message and code.
[[noreturn]] void RaiseAsPipe(const sysfileExp& e) {
    throw pipeExp(e.GetMessage(), e.GetCode());
}

template <class F> auto AsPipeFailure(F body) {
    try {
        return body();
    } catch (const pipeExp&) {
        throw;
    } catch (const sysfileExp& e) {
        RaiseAsPipe(e);
    }
}

// The poll wait in milliseconds: truncated toward zero and clamped to the range of int.
int WaitMs(int64_t microseconds) {
    const int64_t ms = microseconds / 1000;
    if (ms > INT_MAX) return INT_MAX;
    if (ms < INT_MIN) return INT_MIN;
    return static_cast<int>(ms);
}

// One poll of fd for input or hang-up: true when it is ready, false when the wait ran out. A
// signal does not restart the full wait: the poll resumes with what is left of it.
bool PollOnce(int fd, int waitMs) {
    const int64_t start = GetTickCountMs();
    int wait = waitMs;
    for (;;) {
        pollfd entry{fd, POLLIN | POLLHUP, 0};
        const int rc = ::poll(&entry, 1, wait);
        if (rc > 0) return true;
        if (rc == 0) return false;
        const int e = errno;
        if (e == EINTR) {
            if (waitMs > 0) {
                const int64_t left = waitMs - (GetTickCountMs() - start);
                wait = left > 0 ? static_cast<int>(left) : 0;
            }
            continue;
        }
        ErrMsg("SystemPoll - failed polling on specified comm port")
            .Add("error number", e)
            .Add("system desc", FileErrnoText(FileOp::Poll, e))
            .Throw<pipeExp>(FileErr::Poll);
    }
}

} // namespace

void CPipe::CreatePair(CPipe& reader, CPipe& writer) {
    ThrowOnly<pipeExp>([&] {
        auto readRefs = std::make_unique<Counter>(1);
        auto writeRefs = std::make_unique<Counter>(1);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            const int e = errno;
            ErrMsg("CPipe::CreatePair - failed create pipe pair")
                .Add("error code", e)
                .Add("error desc", FileErrnoText(FileOp::PipeCreate, e))
                .Throw<pipeExp>(FileErr::PipeCreate);
        }
        // Both ends get their owner before any failure to close what the objects held is passed on.
        std::exception_ptr failure;
        try {
            reader.m_path = stringEx::WrapLiteral(kReceiving);
            reader.Adopt(fds[0], std::move(readRefs));
        } catch (const sysfileExp&) {
            failure = std::current_exception();
        }
        try {
            writer.m_path = stringEx::WrapLiteral(kSending);
            writer.Adopt(fds[1], std::move(writeRefs));
        } catch (const sysfileExp&) {
            if (!failure) failure = std::current_exception();
        }
        if (failure) AsPipeFailure([&] { std::rethrow_exception(failure); });
    });
}

CPipe CPipe::Duplicate() const {
    return ThrowOnly<pipeExp>([&] {
        auto refs = std::make_unique<Counter>(1);
        const int fd = RetryOnEintr([&] { return ::fcntl(static_cast<int>(m_fd), F_DUPFD_CLOEXEC, 0); });
        if (fd < 0) {
            const int e = errno;
            ErrMsg("CPipe::Duplicate - failed duplicate file descriptor")
                .Add("error code", e)
                .Add("error desc", FileErrnoText(FileOp::Duplicate, e))
                .Throw<pipeExp>(FileErr::Duplicate);
        }
        CPipe copy;
        copy.m_path = m_path;
        copy.Adopt(fd, std::move(refs));
        return copy;
    });
}

uint64_t CPipe::Read(void* buffer, uint64_t count, bool fill) {
    return ThrowOnly<pipeExp>([&] {
        // One read without fill: the looping read would wait for a full buffer.
        return AsPipeFailure([&] { return fill ? CSysFile::Read(buffer, count) : ReadSome(buffer, count); });
    });
}

void CPipe::Peek() {
    ThrowOnly<pipeExp>([] {
        throw pipeExp(stringEx::WrapLiteral("CPipe::Peek - pipe peek is not support on this platform"),
                      FileErr::Peek);
    });
    std::terminate(); // not reached: the body always raises
}

int64_t CPipe::GetTotalBytesCouldBeReadNow() {
    return ThrowOnly<pipeExp>([&] {
        int n = 0;
        if (RetryOnEintr([&] { return ::ioctl(static_cast<int>(m_fd), FIONREAD, &n); }) == 0)
            return static_cast<int64_t>(n);
        const int e = errno;
        ErrMsg("CPipe::GetTotalBytesCouldBeReadNow - failed execute ioctl command")
            .Add("error number", e)
            .Add("system desc", GetSysErrorDesc(e))
            .Throw<pipeExp>(FileErr::Poll);
    });
}

uint64_t SystemPoll(CSysFile& file, void* buffer, uint64_t count, const int64_t& timeout, bool readAll) {
    return ThrowOnly<pipeExp>([&] {
        auto* out = static_cast<unsigned char*>(buffer);
        const int fd = static_cast<int>(file.GetHandle());
        uint64_t total = 0;
        const int64_t start = readAll ? 0 : GetTickCountMs() * 1000;
        int64_t remaining = timeout;
        for (;;) {
            if (!PollOnce(fd, WaitMs(remaining))) return total;
            // One read: it returns what has arrived instead of waiting for the rest.
            const uint64_t n = AsPipeFailure([&] { return file.ReadSome(out + total, count - total); });
            if (n == 0) return total;
            total += n;
            if (total == count) return total;
            if (readAll) return total + AsPipeFailure([&] { return file.Read(out + total, count - total); });
            const int64_t elapsed = GetTickCountMs() * 1000 - start;
            if (elapsed >= timeout) return total;
            remaining = timeout - elapsed;
        }
    });
}

} // namespace Zorv
