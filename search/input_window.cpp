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
#include "error/eintr.h"
#include "listed_file.h"
#include "sys_text.h"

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
        if (m_fd >= 0) ::close(m_fd);
    }
    // The folder to open `path` relative to (AT_FDCWD for the working directory), and in `name` the
    // path relative to it.
    int FolderOf(const std::string& path, const char*& name) {
        // (Byte searches rather than the string's own: this runs once for every file searched.)
        const void* found = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
        const size_t slash = found ? size_t(static_cast<const char*>(found) - path.data()) : 0;
        name = path.c_str();
        if (slash == 0) return AT_FDCWD;
        if (m_fd < 0 || m_dir.size() != slash + 1 || std::memcmp(path.data(), m_dir.data(), slash + 1) != 0) {
            if (m_fd >= 0) ::close(m_fd);
            m_dir.assign(path, 0, slash + 1);
            m_fd = OpenDirDeep(m_dir);
            if (m_fd < 0) {
                m_dir.clear();
                return AT_FDCWD;
            }
        }
        name = path.c_str() + slash + 1;
        return m_fd;
    }

private:
    std::string m_dir;
    int m_fd = -1;
};

} // namespace

InputWindow::~InputWindow() {
    Close();
    std::free(m_block);
    std::free(m_raw);
}

void InputWindow::Close() {
    if (m_fd >= 0 && m_ownFd) CloseListedFile(m_fd, m_ref);
    m_fd = m_ref = -1;
    m_ownFd = false;
    m_again = false;
    m_held = m_base = m_pending = 0;
    m_ended = true;
    m_error = 0;
    if (m_cap > m_room) { // a grown block goes back to its normal size between inputs
        std::free(m_block);
        m_block = nullptr;
        m_cap = 0;
    }
    m_peak = m_cap;
}

ReadStatus InputWindow::OpenFile(const std::string& path, bool wide, bool named) {
    Close();
    // Non-blocking, so that a FIFO or a device never holds the run up; regular files ignore the flag.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    static DirCache dirs;
    const char* name = nullptr;
    const int at = dirs.FolderOf(path, name);
    int fd = -1, ref = -1;
    struct stat st;
    if (!named) {
        // A listed file is opened for reading only once it is known to be a regular file: what took
        // its place since it was listed is left out unopened.
        switch (OpenListedFile(at, name, kFlags, ProcessFdFolder(), fd, ref, st)) {
        case ListedOpen::Opened:
            break;
        case ListedOpen::NotRegular:
            return ReadStatus::NotRegular;
        case ListedOpen::Failed:
            return ReadStatus::Failed;
        }
    } else {
        fd = ::openat(at, name, kFlags);
        if (fd < 0) return ReadStatus::Failed;
        if (fstat(fd, &st) != 0) {
            ::close(fd);
            return ReadStatus::Failed;
        }
    }
    if (named && S_ISFIFO(st.st_mode)) {
        // Opened without blocking, a FIFO that no writer has opened yet reads as empty: wait for the
        // first writer's data or its leaving, as a blocking open would wait for it.
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        // Its bytes are a named file's: under -unicode native 4-byte characters, not converted.
        StartStream(fd, true, wide, false);
        return ReadStatus::Ok;
    }
    const bool device = named && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    if (!S_ISREG(st.st_mode) && !device) {
        CloseListedFile(fd, ref);
        return ReadStatus::NotRegular;
    }
    int lr;
    while ((lr = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // A file system without flock (EOPNOTSUPP, or EINVAL or EBADF for what cannot be locked)
    // gives no share lock and no failure; a conflicting lock fails at once.
    if (lr != 0 && errno != EOPNOTSUPP && errno != EINVAL && errno != EBADF) {
        CloseListedFile(fd, ref);
        return ReadStatus::Failed;
    }
    m_size = uint64_t(st.st_size);
    // A regular file that reports no size (the files of /proc) is read to its end.
    m_bounded = m_size != 0;
    if (device) {
        // A device has the size its end is sought at: none at all (a terminal, /dev/ptmx) makes it
        // unreadable, 0 (/dev/null, /dev/zero) an empty input, whatever it yields; a disk is read up
        // to it.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return ReadStatus::Failed;
        }
        m_size = uint64_t(end);
        m_bounded = true;
    }
    m_fd = fd;
    m_ref = ref;
    m_read = m_readAgain = 0;
    m_ownFd = true;
    m_regular = true;
    m_unit = wide ? 4 : 1;
    m_convert = false;
    m_ended = m_bounded && m_size == 0;
    m_again = !device && m_bounded;
    return ReadStatus::Ok;
}

void InputWindow::OpenStandardInput(bool wide) {
    Close();
    struct stat st;
    const bool known = fstat(0, &st) == 0;
    // A pipe as large as the window lets the writer run ahead by a whole window, so each read
    // brings a full one (the system may refuse; the default size works too).
    if (known && S_ISFIFO(st.st_mode)) fcntl(0, F_SETPIPE_SZ, int(m_room < (1 << 20) ? m_room : (1 << 20)));
    StartStream(0, false, wide, wide);
    m_regular = known && S_ISREG(st.st_mode);
    if (m_regular && st.st_size > 0) {
        // What the file holds from where standard input stands, as it is now: a run whose output
        // goes to the end of the same file does not read what it writes.
        const off_t at = ::lseek(0, 0, SEEK_CUR);
        m_size = at > 0 ? (at < st.st_size ? uint64_t(st.st_size - at) : 0) : uint64_t(st.st_size);
        m_bounded = true;
    }
}

void InputWindow::StartStream(int fd, bool own, bool wide, bool convert) {
    m_fd = fd;
    m_ownFd = own;
    m_size = m_read = m_readAgain = 0;
    m_bounded = false;
    m_regular = false;
    m_again = false;
    m_unit = wide ? 4 : 1;
    m_convert = convert;
    m_ended = false;
}

uint64_t InputWindow::ReadAgain(uint64_t offset, void* to, uint64_t count) const {
    if (!CanReadAgain() || offset >= m_size / m_unit) return 0;
    // Nothing behind the size the file had when opened: the window never reads it either.
    const uint64_t most = m_size / m_unit - offset;
    uint64_t want = (count < most ? count : most) * m_unit, got = 0;
    char* p = static_cast<char*>(to);
    while (got < want) {
        const ssize_t r = Zorv::RetryOnEintr(
            [&] { return ::pread(m_fd, p + got, want - got, off_t(offset * m_unit + got)); });
        if (r <= 0) break; // cut short meanwhile, or unreadable now: what came is all there is
        got += uint64_t(r);
    }
    m_readAgain += got;
    return got / m_unit;
}

bool InputWindow::Reserve(uint64_t bytes) {
    if (bytes <= m_cap) return true;
    uint64_t cap = m_cap ? m_cap : m_room;
    while (cap < bytes)
        cap *= 2;
    void* p = std::realloc(m_block, cap);
    if (!p) {
        m_error = ENOMEM;
        return false;
    }
    m_block = static_cast<char*>(p);
    m_cap = cap;
    if (cap > m_peak) m_peak = cap;
    return true;
}

bool InputWindow::ReadSome(char* to, uint64_t room, uint64_t& got) {
    if (m_bounded && room > m_size - m_read) room = m_size - m_read;
    for (;;) {
        const ssize_t r = room == 0 ? 0 : ::read(m_fd, to, room);
        if (r >= 0) {
            got = uint64_t(r);
            m_read += got;
            // A read that reaches the size the file had when opened is its end: nothing behind it
            // is read, and no read is made just to be told so.
            if (r == 0 || (m_bounded && m_read == m_size)) m_ended = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN && !m_regular) { // a non-blocking standard input: wait for it
            Ready(-1);
            continue;
        }
        m_error = errno;
        return false;
    }
}

bool InputWindow::Ready(int ms) const {
    if (m_regular || m_ended) return true;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return r != 0;
}

// Converted input goes through the system converter in pieces that convert as they would within the
// whole: a piece ends behind a line end (never part of a multibyte character) and, where the encoding
// reads ASCII as ASCII, behind an ASCII byte that follows another one (no multibyte character ends in
// two of them) or, in UTF-8, in front of any byte that starts a character. A long line is so
// converted as it arrives instead of being held whole in both forms: the window holds it at 4 bytes a
// character, and drops it like any other input when the output does not show it.
uint64_t InputWindow::ConvertibleBytes() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_raw);
    const uint64_t n = m_pending;
    const void* lf = memrchr(m_raw, '\n', n);
    uint64_t end = lf ? uint64_t(static_cast<const unsigned char*>(lf) - p) + 1 : 0;
    if (!SysEncodingKeepsAscii()) return end;
    if (Zorv::TTextConv::IsSysEncUtf8()) {
        if (n > 0 && p[n - 1] < 0x80) return n;
        for (uint64_t i = n; i > end; --i)
            if ((p[i - 1] & 0xC0) != 0x80) return i - 1;
        return end;
    }
    for (uint64_t i = n; i >= 2 && i > end; --i)
        if (p[i - 1] < 0x80 && p[i - 2] < 0x80) return i;
    return end;
}

bool InputWindow::Convert(bool all) {
    const uint64_t n = all ? m_pending : ConvertibleBytes();
    if (n == 0) return true;
    if (SysEncodingKeepsAscii() && AllAscii(m_raw, n)) {
        // Widened straight into the window.
        if (!Reserve(m_held + n * sizeof(wchar_t))) return false;
        wchar_t* to = reinterpret_cast<wchar_t*>(m_block + m_held);
        for (uint64_t i = 0; i < n; ++i)
            to[i] = static_cast<unsigned char>(m_raw[i]);
        m_held += n * sizeof(wchar_t);
    } else {
        Zorv::wstringEx wide;
        // As the pattern's: a byte the converter cannot convert never turns into a '?' the pattern
        // could match.
        SysToWideKeepingBytes(wide, Zorv::stringEx::WrapMemory(m_raw, n));
        const uint64_t bytes = wide.Length() * sizeof(wchar_t);
        if (!Reserve(m_held + bytes)) return false;
        std::memcpy(m_block + m_held, wide.CStr(), bytes);
        m_held += bytes;
    }
    std::memmove(m_raw, m_raw + n, m_pending - n);
    m_pending -= n;
    return true;
}

bool InputWindow::Fill() {
    if (AtEnd()) return true;
    if (m_convert) {
        // Read and convert until something is converted and then, while more is at hand at once
        // (always for a regular file), until the block is full, as the byte path reads: a long line
        // then takes a few rounds of the search, not one per read.
        const uint64_t before = m_held;
        if (m_cap - m_held < sizeof(wchar_t) && !Reserve(m_held + sizeof(wchar_t))) return false;
        while (!AtEnd()) {
            const uint64_t fits = (m_cap - m_held) / sizeof(wchar_t); // characters the block has room for
            if (m_held != before && (fits <= m_pending || (!m_regular && !Ready(0)))) break;
            if (!m_ended) {
                if (m_pending == m_rawCap) {
                    const uint64_t cap = m_rawCap ? m_rawCap * 2 : m_room;
                    void* p = std::realloc(m_raw, cap);
                    if (!p) {
                        m_error = ENOMEM;
                        return false;
                    }
                    m_raw = static_cast<char*>(p);
                    m_rawCap = cap;
                }
                uint64_t room = m_rawCap - m_pending;
                if (fits > m_pending && room > fits - m_pending) room = fits - m_pending;
                uint64_t got;
                if (!ReadSome(m_raw + m_pending, room, got)) return false;
                m_pending += got;
            }
            if (!Convert(m_ended)) return false;
        }
        return true;
    }
    if (m_held == m_cap && !Reserve(m_held + 1)) return false;
    do {
        const uint64_t asked = m_cap - m_held;
        uint64_t got;
        if (!ReadSome(m_block + m_held, asked, got)) return false;
        m_held += got;
    } while (m_regular && !m_ended && m_held < m_cap);
    return true;
}

bool InputWindow::FillToEnd() {
    while (!AtEnd())
        if (!Fill()) return false;
    return true;
}

void InputWindow::Drop(uint64_t count) {
    const uint64_t bytes = count * m_unit;
    if (bytes == 0) return;
    std::memmove(m_block, m_block + bytes, m_held - bytes);
    m_held -= bytes;
    m_base += count;
    if (m_cap > m_room && m_held <= m_room / 2) {
        // The long line has passed: back to the normal size.
        void* p = std::realloc(m_block, m_room);
        if (p) {
            m_block = static_cast<char*>(p);
            m_cap = m_room;
        }
    }
}

} // namespace vn
