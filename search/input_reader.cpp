// Whole-input reading: one reused block for small files and standard input, a private read-only
// mapping for large files, guarded against a file shrinking under the mapping.
#include "input_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "TextConv/text_conv.h"

namespace vn {
namespace {

// Files up to this size are read into the reused block: for them a read costs less than setting
// up and tearing down a mapping.
constexpr uint64_t kMapThreshold = uint64_t(1) << 20;

// ---- bus-error guard of the current mapping ----
// The handler runs on this thread only while a mapping is held; it replaces the page that cannot be
// backed any more by a zero page and notes the damage. Faults elsewhere go to the handler that was
// installed before (the process error handler's fatal report).
std::atomic<uintptr_t> gMapBegin{0};
std::atomic<uintptr_t> gMapEnd{0};
std::atomic<bool> gMapDamaged{false};
struct sigaction gPrevBus;
bool gGuardInstalled = false;

void OnBusError(int sig, siginfo_t* info, void* ctx) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t begin = gMapBegin.load(std::memory_order_relaxed);
    const uintptr_t end = gMapEnd.load(std::memory_order_relaxed);
    if (begin != 0 && addr >= begin && addr < end) {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        void* at = reinterpret_cast<void*>(addr & ~(page - 1));
        if (mmap(at, page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            gMapDamaged.store(true, std::memory_order_relaxed);
            return;
        }
    }
    if (gPrevBus.sa_flags & SA_SIGINFO) {
        gPrevBus.sa_sigaction(sig, info, ctx);
        return;
    }
    if (gPrevBus.sa_handler != SIG_DFL && gPrevBus.sa_handler != SIG_IGN) {
        gPrevBus.sa_handler(sig);
        return;
    }
    // No handler before us: take the default action when the fault repeats on return.
    signal(SIGBUS, SIG_DFL);
}

void InstallBusGuard() {
    if (gGuardInstalled) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, &gPrevBus) == 0) gGuardInstalled = true;
}

bool ReadFully(int fd, char* p, uint64_t n, uint64_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += uint64_t(r);
    }
    return true;
}

// Reads fd to its end into the block of `in`, starting with room for `hint` bytes.
bool ReadToEnd(int fd, InputData& in, char* (InputData::*block)(uint64_t), uint64_t hint, uint64_t& total) {
    uint64_t cap = hint < 65536 ? 65536 : hint;
    total = 0;
    for (;;) {
        char* p = (in.*block)(cap);
        if (!p) return false;
        uint64_t got;
        if (!ReadFully(static_cast<int>(fd), p + total, cap - total, got)) return false;
        total += got;
        if (total < cap) return true;
        cap *= 2;
    }
}

// The directory of the last file opened, kept open: listings give the files of one directory one
// after the other, and opening by name below a held directory spares the walk along the whole path.
class DirCache {
public:
    ~DirCache() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Open(const std::string& path, int flags) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return ::open(path.c_str(), flags);
        if (fd_ < 0 || path.compare(0, slash + 1, dir_) != 0 || dir_.size() != slash + 1) {
            if (fd_ >= 0) ::close(fd_);
            dir_.assign(path, 0, slash + 1);
            fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd_ < 0) return ::open(path.c_str(), flags);
        }
        return ::openat(fd_, path.c_str() + slash + 1, flags);
    }

private:
    std::string dir_;
    int fd_ = -1;
};

} // namespace

InputData::~InputData() {
    Release();
    std::free(block_);
}

char* InputData::Block(uint64_t bytes) {
    if (bytes < 16) bytes = 16;
    if (bytes > blockCap_) {
        void* p = std::realloc(block_, bytes);
        if (!p) return nullptr;
        block_ = static_cast<char*>(p);
        blockCap_ = bytes;
    }
    return block_;
}

bool InputData::Damaged() const {
    return map_ != nullptr && gMapDamaged.load(std::memory_order_relaxed);
}

void InputData::Release() {
    if (map_) {
        gMapBegin.store(0, std::memory_order_relaxed);
        gMapEnd.store(0, std::memory_order_relaxed);
        munmap(map_, mapLen_);
        map_ = nullptr;
        mapLen_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    data_ = nullptr;
    size_ = 0;
}

ReadStatus ReadWholeFile(const std::string& path, InputData& out) {
    out.Release();
    // Non-blocking, so that a FIFO or a device never holds the run up; regular files ignore the flag.
    static DirCache dirs;
    int fd = dirs.Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    // Kept open (and locked) while a mapping is held, so cooperating writers wait their turn.
    out.fd_ = fd;
    const uint64_t size = uint64_t(st.st_size);
    {
        // A file system that cannot map the file has it read into the block instead.
        void* m = size > kMapThreshold ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        if (m != MAP_FAILED) {
            madvise(m, size, MADV_SEQUENTIAL);
            InstallBusGuard();
            out.map_ = m;
            out.mapLen_ = size;
            gMapDamaged.store(false, std::memory_order_relaxed);
            gMapBegin.store(reinterpret_cast<uintptr_t>(m), std::memory_order_relaxed);
            gMapEnd.store(reinterpret_cast<uintptr_t>(m) + size, std::memory_order_relaxed);
            out.data_ = static_cast<const char*>(m);
            out.size_ = size;
            return ReadStatus::Ok;
        }
        uint64_t total;
        bool ok;
        if (size > 0) {
            char* p = out.Block(size);
            ok = p && ReadFully(fd, p, size, total);
        } else // what /proc and similar files report: read them to their end
            ok = ReadToEnd(fd, out, &InputData::Block, 0, total);
        if (!ok) {
            out.Release();
            return ReadStatus::Failed;
        }
        // The copy is complete: the lock has done its work.
        ::close(fd);
        out.fd_ = -1;
        out.data_ = out.block_;
        out.size_ = total;
        return ReadStatus::Ok;
    }
}

bool ReadStandardInput(InputData& out) {
    out.Release();
    uint64_t total;
    if (!ReadToEnd(0, out, &InputData::Block, 1 << 20, total)) return false;
    out.data_ = out.block_;
    out.size_ = total;
    return true;
}

bool ReadStandardInputWide(InputData& out) {
    if (!ReadStandardInput(out)) return false;
    // Decoded by the system converter, as the pattern is widened, so that both meet; input the
    // converter cannot take is widened byte by byte as a whole. Nothing stops at a rejected byte.
    Zorv::TTextConv::SysToWide(out.wide_, Zorv::stringEx::WrapMemory(out.data_, out.size_));
    out.data_ = reinterpret_cast<const char*>(out.wide_.CStr());
    out.size_ = out.wide_.Length() * sizeof(wchar_t);
    return true;
}

} // namespace vn
