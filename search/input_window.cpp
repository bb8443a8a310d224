// Reading an input into its sliding window.
#include "input_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TextConv/text_conv.h"

namespace vn {
namespace {

// Opens a directory whose path may be longer than the system accepts in one call: component by
// component, each relative to the one before.
int OpenDirDeep(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    fd = ::open(dir[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (fd >= 0 && at < dir.size()) {
        size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        if (slash > at) {
            const std::string part = dir.substr(at, slash - at);
            const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int saved = errno;
            ::close(fd);
            errno = saved;
            fd = next;
        }
        at = slash + 1;
    }
    return fd;
}

// The directory of the last file opened, kept open: listings give the files of one directory one
// after the other, and opening by name below a held directory spares the walk along the whole path
// (and reaches files whose full path is too long to be opened by it).
class DirCache {
public:
    ~DirCache() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Open(const std::string& path, int flags) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return ::open(path.c_str(), flags);
        if (fd_ < 0 || dir_.size() != slash + 1 || path.compare(0, slash + 1, dir_) != 0) {
            if (fd_ >= 0) ::close(fd_);
            dir_.assign(path, 0, slash + 1);
            fd_ = OpenDirDeep(dir_);
            if (fd_ < 0) {
                dir_.clear();
                return ::open(path.c_str(), flags);
            }
        }
        return ::openat(fd_, path.c_str() + slash + 1, flags);
    }

private:
    std::string dir_;
    int fd_ = -1;
};

} // namespace

InputWindow::~InputWindow() {
    Close();
    std::free(block_);
    std::free(raw_);
}

void InputWindow::Close() {
    if (fd_ >= 0 && ownFd_) ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
    held_ = base_ = pending_ = 0;
    ended_ = true;
    error_ = 0;
    if (cap_ > room_) { // a grown block goes back to its normal size between inputs
        std::free(block_);
        block_ = nullptr;
        cap_ = 0;
    }
}

ReadStatus InputWindow::OpenFile(const std::string& path, bool wide) {
    Close();
    // Non-blocking, so that a FIFO or a device never holds the run up; regular files ignore the flag.
    static DirCache dirs;
    const int fd = dirs.Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ReadStatus::Failed;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadStatus::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::NotRegular;
    }
    int lr;
    while ((lr = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (lr != 0) {
        ::close(fd);
        return ReadStatus::Failed;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    read_ = 0;
    ownFd_ = true;
    regular_ = true;
    unit_ = wide ? 4 : 1;
    convert_ = false;
    ended_ = false;
    return ReadStatus::Ok;
}

void InputWindow::OpenStandardInput(bool wide) {
    Close();
    fd_ = 0;
    ownFd_ = false;
    size_ = read_ = 0;
    struct stat st;
    const bool known = fstat(0, &st) == 0;
    regular_ = known && S_ISREG(st.st_mode);
    // A pipe as large as the window lets the writer run ahead by a whole window, so each read
    // brings a full one (the system may refuse; the default size works too).
    if (known && S_ISFIFO(st.st_mode)) fcntl(0, F_SETPIPE_SZ, int(room_ < (1 << 20) ? room_ : (1 << 20)));
    unit_ = wide ? 4 : 1;
    convert_ = wide;
    ended_ = false;
}

bool InputWindow::Reserve(uint64_t bytes) {
    if (bytes <= cap_) return true;
    uint64_t cap = cap_ ? cap_ : room_;
    while (cap < bytes)
        cap *= 2;
    void* p = std::realloc(block_, cap);
    if (!p) {
        error_ = ENOMEM;
        return false;
    }
    block_ = static_cast<char*>(p);
    cap_ = cap;
    return true;
}

bool InputWindow::ReadSome(char* to, uint64_t room, uint64_t& got) {
    for (;;) {
        const ssize_t r = ::read(fd_, to, room);
        if (r >= 0) {
            got = uint64_t(r);
            if (r == 0) ended_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !regular_) { // a non-blocking standard input: wait for it
            Ready(-1);
            continue;
        }
        error_ = errno;
        return false;
    }
}

bool InputWindow::Ready(int ms) const {
    if (regular_ || ended_) return true;
    pollfd p{fd_, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return r != 0;
}

// Converted input goes through the system converter one run of whole lines at a time: a line end
// byte is never part of a multibyte character, so the pieces convert as the whole would.
bool InputWindow::Convert(bool all) {
    uint64_t n = pending_;
    if (!all) {
        const void* lf = memrchr(raw_, '\n', pending_);
        n = lf ? uint64_t(static_cast<const char*>(lf) - raw_) + 1 : 0;
    }
    if (n == 0) return true;
    Zorv::wstringEx wide;
    Zorv::TTextConv::SysToWide(wide, Zorv::stringEx::WrapMemory(raw_, n));
    const uint64_t bytes = wide.Length() * sizeof(wchar_t);
    if (!Reserve(held_ + bytes)) return false;
    std::memcpy(block_ + held_, wide.CStr(), bytes);
    held_ += bytes;
    std::memmove(raw_, raw_ + n, pending_ - n);
    pending_ -= n;
    return true;
}

bool InputWindow::Fill() {
    if (AtEnd()) return true;
    if (convert_) {
        // Read until at least one whole line (or the end) can be converted.
        const uint64_t before = held_;
        while (held_ == before && !AtEnd()) {
            if (!ended_) {
                if (pending_ == rawCap_) {
                    const uint64_t cap = rawCap_ ? rawCap_ * 2 : room_;
                    void* p = std::realloc(raw_, cap);
                    if (!p) {
                        error_ = ENOMEM;
                        return false;
                    }
                    raw_ = static_cast<char*>(p);
                    rawCap_ = cap;
                }
                uint64_t got;
                if (!ReadSome(raw_ + pending_, rawCap_ - pending_, got)) return false;
                pending_ += got;
            }
            if (!Convert(ended_)) return false;
        }
        return true;
    }
    if (held_ == cap_ && !Reserve(held_ + 1)) return false;
    do {
        const uint64_t asked = cap_ - held_;
        uint64_t got;
        if (!ReadSome(block_ + held_, asked, got)) return false;
        held_ += got;
        read_ += got;
        // A short read that reaches the size the file had when opened is its end: no read more
        // just to be told so (files that report no size are read until a read gives nothing).
        if (regular_ && size_ != 0 && got < asked && read_ >= size_) ended_ = true;
    } while (regular_ && !ended_ && held_ < cap_);
    return true;
}

bool InputWindow::FillToEnd() {
    while (!AtEnd())
        if (!Fill()) return false;
    return true;
}

void InputWindow::Drop(uint64_t count) {
    const uint64_t bytes = count * unit_;
    if (bytes == 0) return;
    std::memmove(block_, block_ + bytes, held_ - bytes);
    held_ -= bytes;
    base_ += count;
    if (cap_ > room_ && held_ <= room_ / 2) {
        // The long line has passed: back to the normal size.
        void* p = std::realloc(block_, room_);
        if (p) {
            block_ = static_cast<char*>(p);
            cap_ = room_;
        }
    }
}

} // namespace vn
