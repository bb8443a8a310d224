// Opening a listed file without acting on what may have taken its place.
#include "listed_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace vn {
namespace {

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

int ProcessFdFolder() {
    static const int folder = [] {
        const int fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        // Only the real /proc names a descriptor by its number (an empty folder may stand in its place).
        struct statfs fs;
        if (::fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
            ::close(fd);
            return -1;
        }
        return fd;
    }();
    return folder;
}

ListedOpen OpenListedFile(int dirFd, const char* name, int flags, int procFds, int& fd, int& ref,
                          struct stat& st) {
    fd = ref = -1;
    int at = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) return ListedOpen::Failed;
    if (::fstat(at, &st) != 0) {
        CloseKeepingErrno(at);
        return ListedOpen::Failed;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link) {
        // A link is what it leads to (the listing counted it so).
        ::close(at);
        at = ::openat(dirFd, name, O_PATH | O_CLOEXEC);
        if (at < 0) return ListedOpen::Failed;
        if (::fstat(at, &st) != 0) {
            CloseKeepingErrno(at);
            return ListedOpen::Failed;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(at);
        return ListedOpen::NotRegular;
    }
    if (procFds >= 0) {
        char number[16];
        *std::to_chars(number, number + sizeof number - 1, at).ptr = '\0';
        fd = ::openat(procFds, number, flags);
    } else {
        fd = ::openat(dirFd, name, flags | (link ? 0 : O_NOFOLLOW));
        if (fd < 0 && errno == ELOOP && !link) {
            // A link where none was: something else has taken the name since the check.
            ::close(at);
            return ListedOpen::NotRegular;
        }
        // Another regular file that took the name meanwhile (an editor's save) is read as the name
        // holds it now, as it would be had it come a moment sooner; anything else is left out.
        struct stat now;
        if (fd >= 0 && (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode))) {
            CloseListedFile(fd, at);
            fd = -1;
            return ListedOpen::NotRegular;
        }
        if (fd >= 0) st = now;
    }
    if (fd < 0) {
        CloseKeepingErrno(at);
        return ListedOpen::Failed;
    }
    ref = at;
    return ListedOpen::Opened;
}

void CloseListedFile(int fd, int ref) {
    // The reading open comes right after the reference's, so the two are mostly neighbours.
    if (fd >= 0 && ref >= 0 && (fd == ref + 1 || ref == fd + 1) &&
        ::close_range(unsigned(fd < ref ? fd : ref), unsigned(fd < ref ? ref : fd), 0) == 0)
        return;
    if (fd >= 0) ::close(fd);
    if (ref >= 0) ::close(ref);
}

} // namespace vn
