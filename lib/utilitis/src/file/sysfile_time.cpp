// CSysFile file times: UTC microseconds, read with fstat and set on the open descriptor.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "time/time_value.h"
#include "file/sysfile.h"
// clang-format on

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/errno_text.h"

namespace Zorv {

namespace {

// Microseconds since the epoch, split the way the kernel wants them (0 <= tv_nsec < 1e9).
timespec ToTimespec(int64_t us) {
    int64_t sec = us / 1000000;
    int64_t rest = us % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --sec;
    }
    timespec ts;
    ts.tv_sec = sec;
    ts.tv_nsec = rest * 1000;
    return ts;
}

int64_t ToMicroseconds(const timespec& ts) {
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

void CSysFile::GetTime(CTime* creation, CTime* access, CTime* write) {
    ThrowOnly<sysfileExp, timeExp>([&] {
        struct stat st;
        if (::fstat(static_cast<int>(m_fd), &st) != 0)
            RaiseFileError("CSysFile::GetTime - failed retrive the file status", MessagePath(), errno,
                           FileOp::GetTime, FileErr::GetTime);
        if (creation) *creation = CTime(TimeModuleConstants.Invalid); // Linux keeps no creation time
        if (access) *access = CTime(ToMicroseconds(st.st_atim));
        if (write) *write = CTime(ToMicroseconds(st.st_mtim));
    });
}

void CSysFile::SetTime(const CTime* /*creation*/, const CTime* access, const CTime* write) {
    ThrowOnly<sysfileExp, timeExp>([&] {
        if (!access && !write) return;
        // A slot that is not given keeps its time exactly (UTIME_OMIT), fraction included.
        timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = 0;
        ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
        if (access) ts[0] = ToTimespec(access->GetValue());
        if (write) ts[1] = ToTimespec(write->GetValue());
        // On the open descriptor: the file that was opened, even if its name now leads elsewhere.
        const int rc =
            m_fd >= 0 ? ::futimens(static_cast<int>(m_fd), ts) : ::utimensat(AT_FDCWD, m_path.CStr(), ts, 0);
        if (rc != 0)
            RaiseFileError("CSysFile::SetTime - error setting the file time", MessagePath(), errno,
                           FileOp::SetTime, FileErr::SetTime);
    });
}

} // namespace Zorv
