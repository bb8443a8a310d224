// The shared-memory unit.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "sync/shmem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "TextConv/text_conv.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/errno_phrase.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "thread/sleep.h"

namespace Zorv {

namespace {

// Owner read and write only.
constexpr mode_t kAccessMode = 0600;
// How long an object that found the segment waits for its creator to size it.
constexpr int kSizeWaitMs = 1000;

const ErrnoPhrase kOpenPhrases[] = {
    {ENOENT, "the shared memory object does not exist"},
    {EACCES, "access denied"},
    {EINVAL, "unsupport name"},
    {ENFILE, "too many shared memory objects are currently open in the system"},
    {EMFILE, "too many file descriptors are currently in use by this process"},
    {ENOSPC, "there is insufficient space for the creation of the new shared memory object"},
    {ENAMETOOLONG, "name is too long"},
    {EOPNOTSUPP, "the request mode does not supported"},
};

const ErrnoPhrase kSizePhrases[] = {
    {EIO, "io error to the file system"},
    {EBADF, "invalid smo descriptor"},
    {EINVAL, "invalid size or there is no write permission"},
    {EFBIG, "size too big"},
    {EROFS, "the path resides on a read-only file system"},
};

const ErrnoPhrase kMapPhrases[] = {
    {EBADF, "invalid descriptor"},
    {EAGAIN, "mapping could not be locked in memory due to a lack of resources"},
    {ENOMEM, "insufficient memory"},
    {EACCES, "access denied"},
    {ENODEV, "the device of the descriptor does not support memory mapping"},
    {EINVAL, "invalid size, address, or flags argument"},
    {EMFILE, "too many mapped regions"},
    {EOPNOTSUPP, "the request flags does not supported in this system"},
};

const ErrnoPhrase kClosePhrases[] = {{EIO, "io error occurred"}, {EBADF, "invalid smo descriptor"}};
const ErrnoPhrase kRemovePhrases[] = {{EACCES, "access denied"}, {ENAMETOOLONG, "name is too long"}};
const ErrnoPhrase kUnmapPhrases[] = {{EINVAL, "invalid address or size"}};

// The format must hold one conversion for an unsigned long. With 64 bits the longest texts are 18
// characters for %#lx and 23 for %#lo, so both fit the buffer.
stringEx Printf(const char* format, unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return stringEx(buf);
}

stringEx PointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return stringEx(buf);
}

void ApplyNameRule(stringEx& name) {
    // "seg" becomes "/seg" and an empty name becomes "/", while "/seg" stays as it is. Applying
    // the rule twice therefore changes nothing, which CreateOrOpen needs because it passes the
    // same name in again on each restart.
    if (name.IsEmpty() || name.CStr()[0] != '/') name.Insert(0, "/", 1);
}

uint32_t OpenFlagsFor(uint32_t protection) {
    switch (protection) {
    case PROT_READ:
    case PROT_READ | PROT_EXEC:
        return O_RDONLY;
    case PROT_WRITE:
        return O_WRONLY;
    // Takes the combinations of read and write as well as ShMemCopyOnWrite, whose private view is
    // mapped readable and writable.
    default:
        return O_RDWR;
    }
}

struct Mapping {
    int protection;
    int flags;
};

Mapping MappingFor(uint32_t protection) {
    // ShMemCopyOnWrite is a marker of this unit and not an mmap protection, so it must be
    // translated before the call. MAP_PRIVATE keeps this process's writes out of the segment;
    // other protections share theirs.
    if (protection == ShMemCopyOnWrite) return {PROT_READ | PROT_WRITE, MAP_PRIVATE};
    return {static_cast<int>(protection), MAP_SHARED};
}

[[noreturn]] void RaiseOpenFailure(const char* firstLine, const stringEx& name, uint32_t flags, int err,
                                   int32_t code) {
    ErrMsg(firstLine)
        .Add("smo name", name)
        .Add("flag", Printf("%#lx", flags))
        .Add("access mode", Printf("%#lo", kAccessMode))
        .AddSysError(err, PhraseFor(err, kOpenPhrases))
        .Throw<shmemExp>(code);
}

[[noreturn]] void RaiseMapFailure(int err, uint64_t size, void* preferredAddress, const Mapping& m) {
    ErrMsg("SetupMapView - failed create memory view")
        .Add("size", size)
        .Add("address arg", PointerText(preferredAddress))
        .Add("protection", Printf("%#lx", static_cast<unsigned long>(m.protection)))
        .Add("flags", Printf("%#lx", static_cast<unsigned long>(m.flags)))
        .AddSysError(err, PhraseFor(err, kMapPhrases))
        .Throw<shmemExp>(3);
}

int ShmOpen(const stringEx& name, uint32_t flags) {
    // The access mode matters only when the flags contain O_CREAT; a plain open ignores it.
    return RetryOnEintr([&] { return shm_open(name.CStr(), static_cast<int>(flags), kAccessMode); });
}

// The segment's size, or -1 when it cannot be read.
int64_t SegmentSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

// How often a create-or-open starts again after it removed an abandoned segment, before it gives up.
constexpr int kRecoverAttempts = 100;

// A flock lock belongs to the open file description, not to the process or thread. Two objects of
// one process that opened the same segment separately therefore exclude each other, and a further
// call on the same descriptor converts the lock it has instead of adding a second one.
int Flock(int fd, int operation) {
    return RetryOnEintr([&] { return flock(fd, operation); });
}

// Whether the name names the segment open on fd.
bool NamesSegment(const stringEx& name, int fd) {
    struct stat mine;
    struct stat named;
    if (fstat(fd, &mine) != 0) return false;
    // Opened without O_CREAT, so the test cannot make a segment itself. A name that cannot be
    // opened counts as not leading to this segment.
    const int other = ShmOpen(name, O_RDONLY);
    if (other < 0) return false;
    // Device and inode together identify the segment; the name alone does not, since it may have
    // been removed and created again while fd stayed open.
    const bool same = fstat(other, &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
    close(other);
    return same;
}

// Removes name while it names the segment open on fd; 0 or the error number of the refused removal.
// The caller holds the segment's lock: whoever removes this segment's name holds it, so the name cannot
// be removed and made anew between the test and the removal.
int UnlinkIfNamed(int fd, const stringEx& name) {
    // 0 covers three cases: the name already leads elsewhere or nowhere, this call removed it, or
    // it vanished just before the removal (ENOENT). In each of them the name no longer leads to
    // this segment.
    if (!NamesSegment(name, fd) || shm_unlink(name.CStr()) == 0 || errno == ENOENT) return 0;
    return errno;
}

// The step behind CShMem::RemoveIfAbandoned for the segment open on fd.
template <class InUse> CShMem::Removal RemoveAbandoned(int fd, const stringEx& name, InUse inUse) {
    // The lock is only tried, so a live creator or user is never waited for here. If it is taken,
    // the name decides: one that has gone or leads elsewhere gives Removed, so that the caller can
    // start again, otherwise the segment is Held.
    if (Flock(fd, LOCK_EX | LOCK_NB) != 0)
        return NamesSegment(name, fd) ? CShMem::Removal::Held : CShMem::Removal::Removed;
    CShMem::Removal result = CShMem::Removal::Held;
    // inUse is asked only once the lock is held, because the contents may have become usable
    // between the caller's own look and this point. The removal must also come before the unlock
    // below, or another process could act on the name in between.
    if (!inUse()) result = UnlinkIfNamed(fd, name) == 0 ? CShMem::Removal::Removed : CShMem::Removal::Refused;
    Flock(fd, LOCK_UN);
    return result;
}

// Waits (bounded) until the creator has given the segment at least minSize bytes; the size found last.
int64_t AwaitSize(int fd, int64_t minSize) {
    int64_t size = SegmentSize(fd);
    // Sleeps at most 1000 times for 1 ms. A size that cannot be read (-1) ends the loop at once
    // and is returned as it is.
    for (int waited = 0; size >= 0 && size < minSize && waited < kSizeWaitMs; ++waited) {
        SleepMilliseconds(1);
        size = SegmentSize(fd);
    }
    return size;
}

stringEx WideName(const wchar_t* name) {
    return TTextConv::WideToSys(wstringEx::WrapLiteral(name));
}

stringEx NarrowName(const char* name) {
    // A null name is treated as an empty one, which the name rule later turns into "/".
    return name == nullptr ? stringEx() : stringEx::FromCString(name);
}

} // namespace

uint64_t OpenSharedMemoryObject(int& fd, stringEx& name, uint32_t openFlags) {
    return ThrowOnly<shmemExp>([&]() -> uint64_t {
        // The caller's fd is set only on success, so after an exception it is -1 and there is
        // nothing for the caller to close.
        fd = -1;
        ApplyNameRule(name);
        const int opened = ShmOpen(name, openFlags);
        if (opened < 0)
            RaiseOpenFailure("OpenSharedMemoryObject - failed create shared memory object", name, openFlags,
                             errno, 2);
        const int64_t size = SegmentSize(opened);
        if (size < 0) {
            // Saved before close, which may overwrite errno.
            const int err = errno;
            close(opened);
            ErrMsg("OpenSharedMemoryObject - failed retrive shared memory object's state")
                .Add("smo name", name)
                .AddSysError(err)
                .Throw<shmemExp>(2);
        }
        fd = opened;
        return static_cast<uint64_t>(size);
    });
}

bool CreateSharedMemoryObject(int& fd, stringEx& name, uint32_t openFlags, int64_t size) {
    return ThrowOnly<shmemExp>([&] {
        fd = -1;
        ApplyNameRule(name);
        // O_EXCL makes the creation fail when the name exists, so of several processes racing here
        // just one gets a descriptor from this call and becomes the creator.
        const uint32_t createFlags = openFlags | O_CREAT | O_EXCL;
        for (;;) {
            // The plain open comes first and shows by ENOENT that a creation is needed. One open
            // with O_CREAT alone would not tell whether this call made the segment or found it.
            int opened = ShmOpen(name, openFlags);
            if (opened >= 0) {
                // The segment is handed over without a lock and perhaps still without its size, as
                // its creator may be between creating and sizing it. The caller has to check the
                // size before mapping.
                fd = opened;
                return false;
            }
            // Only a missing name leads on to the creation; an error such as EACCES is raised at
            // once.
            if (errno != ENOENT)
                RaiseOpenFailure("CreateSharedMemoryObject - failed create shared memory object", name,
                                 openFlags, errno, 1);
            opened = ShmOpen(name, createFlags);
            if (opened < 0) {
                // Another process created it between the two calls: open what it made.
                if (errno == EEXIST) continue;
                RaiseOpenFailure("CreateSharedMemoryObject - failed create shared memory object", name,
                                 createFlags, errno, 1);
            }
            // The creator lock, held until the name is removed again.
            if (Flock(opened, LOCK_EX) != 0) {
                const int err = errno;
                shm_unlink(name.CStr());
                close(opened);
                RaiseOpenFailure("CreateSharedMemoryObject - failed create shared memory object", name,
                                 createFlags, err, 1);
            }
            if (!NamesSegment(name, opened)) {
                // Found before it was locked, the new segment was taken for an abandoned one and
                // removed: begin again.
                close(opened);
                continue;
            }
            // A size of 0 or less leaves the new segment empty. The lock is already held at this
            // point, so others that find it too small see a live creator and wait.
            if (size > 0 && RetryOnEintr([&] { return ftruncate(opened, size); }) != 0) {
                const int err = errno;
                // Removed while the creator lock is still held and after the name was checked, so
                // a half-made segment does not stay behind for others to find.
                shm_unlink(name.CStr());
                close(opened);
                ErrMsg("CreateSharedMemoryObject - failed set the size of shared memory object")
                    .Add("smo name", name)
                    .Add("flag", Printf("%#lx", createFlags))
                    .Add("access mode", Printf("%#lo", kAccessMode))
                    .Add("smo size", size)
                    .AddSysError(err, PhraseFor(err, kSizePhrases))
                    .Throw<shmemExp>(1);
            }
            fd = opened;
            return true;
        }
    });
}

void CloseAndRemoveSharedMemoryObject(int fd, const stringEx& name) {
    ThrowOnly<shmemExp>([&] {
        // The name goes under the creator lock, and only while it names this segment: one that was
        // published may have been removed and made anew by another process once its contents were gone.
        int unlinkErr = 0;
        // An empty name means the caller does not own the name, and the call only closes fd.
        if (!name.IsEmpty()) {
            // Waits until other holders have given up their locks, shared ones included, so this
            // can block while another process is inside the segment.
            Flock(fd, LOCK_EX);
            unlinkErr = UnlinkIfNamed(fd, name);
        }
        if (RetryOnEintr([&] { return close(fd); }) != 0) {
            const int err = errno;
            ErrMsg("CloseAndRemoveSharedMemoryObject - failed close shared memory object")
                .Add("smo name", name)
                .AddSysError(err, PhraseFor(err, kClosePhrases))
                .Throw<shmemExp>(4);
        }
        // Reported only after the close, so that a refused removal does not leave the descriptor
        // open. If both fail, the close error is the one raised.
        if (unlinkErr != 0)
            ErrMsg("CloseAndRemoveSharedMemoryObject - failed remove shared memory object")
                .Add("smo name", name)
                .AddSysError(unlinkErr, PhraseFor(unlinkErr, kRemovePhrases))
                .Throw<shmemExp>(4);
    });
}

void* SetupMapView(int fd, uint64_t size, uint32_t protection, void* preferredAddress,
                   const stringEx& createdName) {
    return ThrowOnly<shmemExp>([&] {
        const Mapping m = MappingFor(protection);
        // Without MAP_FIXED the preferred address is only a hint: the system may place the view
        // elsewhere, and the returned address is the one to use.
        void* address = mmap(preferredAddress, size, m.protection, m.flags, fd, 0);
        if (address != MAP_FAILED) return address;
        const int err = errno;
        // fd is closed here on failure, so the caller must not close it again. errno was saved
        // first because this call may change it, and if the call raises, its exception replaces
        // the mapping failure.
        CloseAndRemoveSharedMemoryObject(fd, createdName);
        RaiseMapFailure(err, size, preferredAddress, m);
    });
}

void CShMem::CreateOrOpen(stringEx name, uint64_t size, uint32_t protection, void* preferredAddress) {
    const int64_t wanted = static_cast<int64_t>(size);
    int fd = -1;
    // Each pass either creates the segment, finds one that is large enough, raises, or starts
    // again after an abandoned segment lost its name.
    for (int attempt = 0;; ++attempt) {
        if (CreateSharedMemoryObject(fd, name, OpenFlagsFor(protection), wanted)) {
            // Set before the mapping step, which needs the name to remove the segment if mapping
            // fails. An object that only opened the segment keeps m_name empty and so never
            // removes the name through it.
            m_name = name;
            m_creator = true;
            break;
        }
        // Mapping beyond the segment's end would fault on the first touch: wait for the creator to
        // size it, unless it is gone.
        int64_t found = SegmentSize(fd);
        Removal removal = Removal::Held;
        // With 4096 bytes wanted and 0 found, each round first tries to remove the segment. While
        // its creator is alive the answer is Held, and the size is read again after 1 ms; once it
        // reads 4096 the loop ends and the segment is mapped. After 1000 sleeps the wait is given
        // up.
        for (int waited = 0; found >= 0 && found < wanted; ++waited) {
            // A creator that sized it and published its contents gave the lock up.
            removal = RemoveAbandoned(fd, name, [&] { return SegmentSize(fd) >= wanted; });
            // Refused also ends the wait, since more time would not make the system allow the
            // removal; the size check below then raises.
            if (removal != Removal::Held || waited >= kSizeWaitMs) break;
            SleepMilliseconds(1);
            found = SegmentSize(fd);
        }
        // Only this object's descriptor is closed, as the name has already gone. Attempts 0 to 99
        // may start again; a removal in the next one falls through to the size check and raises,
        // which keeps the loop finite.
        if (removal == Removal::Removed && attempt < kRecoverAttempts) {
            close(fd);
            continue;
        }
        // Also catches a size that could not be read (-1). m_name is still empty here, so the call
        // below closes fd and leaves the name alone.
        if (found < wanted) {
            CloseAndRemoveSharedMemoryObject(fd, m_name);
            RaiseMapFailure(EINVAL, size, preferredAddress, MappingFor(protection));
        }
        break;
    }
    m_address = SetupMapView(fd, size, protection, preferredAddress, m_name);
    // Stored only after the mapping succeeded, because SetupMapView has already closed fd when it
    // raises.
    m_fd = fd;
    m_size = size;
    m_path = name;
}

CShMem::Removal CShMem::RemoveIfAbandoned(bool (*inUse)(const void*), const void* context) {
    return ThrowOnly<shmemExp>([&] {
        // The creator is answered without touching the lock: an attempt on its own descriptor
        // would succeed, and the unlock afterwards would give its creator lock away.
        return IsCreator() ? Removal::Held : RemoveAbandoned(m_fd, m_path, [&] { return inUse(context); });
    });
}

void CShMem::Publish() {
    // From here on other processes can take the lock, and only their inUse test protects the
    // segment from removal. The contents and their ready mark must therefore be complete before
    // this call.
    if (IsCreator()) Flock(m_fd, LOCK_UN);
}

bool CShMem::Enter() {
    // A shared hold makes the exclusive try in RemoveAbandoned fail for others, so the segment
    // counts as Held while it lasts. A creator that has not published turns its exclusive lock
    // into a shared one here.
    return Flock(m_fd, LOCK_SH | LOCK_NB) == 0;
}

void CShMem::Exit() {
    Flock(m_fd, LOCK_UN);
}

bool CShMem::EnterAlone() {
    // Converting a flock lock first drops the old one and then tries for the new one, which is why
    // a failed try loses the shared hold as well.
    return Flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

void CShMem::KeepName() {
    // With m_name empty the destructor only unmaps and closes. m_path keeps the name for
    // RemoveName, and IsCreator still answers true.
    m_name = stringEx();
}

void CShMem::RemoveName() {
    ThrowOnly<shmemExp>([&] {
        // Waits for other holders to leave. The unlock below also ends a hold that this object got
        // from Enter or EnterAlone.
        Flock(m_fd, LOCK_EX);
        const int err = UnlinkIfNamed(m_fd, m_path);
        Flock(m_fd, LOCK_UN);
        if (err != 0)
            ErrMsg("CloseAndRemoveSharedMemoryObject - failed remove shared memory object")
                .Add("smo name", m_path)
                .AddSysError(err, PhraseFor(err, kRemovePhrases))
                .Throw<shmemExp>(4);
    });
}

void CShMem::OpenExisting(stringEx name, uint32_t protection, void* preferredAddress) {
    int fd = -1;
    uint64_t size = OpenSharedMemoryObject(fd, name, OpenFlagsFor(protection));
    // Size 0 means the creator has not sized the segment yet, so it gets a bounded time to do so.
    // If it stays 0, mmap refuses the empty length and the mapping step raises.
    if (size == 0) {
        const int64_t sized = AwaitSize(fd, 1);
        size = sized > 0 ? static_cast<uint64_t>(sized) : 0;
    }
    m_address = SetupMapView(fd, size, protection, preferredAddress, m_name);
    m_fd = fd;
    m_size = size;
    m_path = name;
}

CShMem::CShMem(const char* name, uint64_t size, uint32_t protection, void* preferredAddress) {
    // The destructor does not run when a constructor throws, so the steps inside CreateOrOpen and
    // OpenExisting must close the descriptor themselves before they raise.
    ThrowOnly<shmemExp>([&] { CreateOrOpen(NarrowName(name), size, protection, preferredAddress); });
}

CShMem::CShMem(const wchar_t* name, uint64_t size, uint32_t protection, void* preferredAddress) {
    ThrowOnly<shmemExp>([&] { CreateOrOpen(WideName(name), size, protection, preferredAddress); });
}

CShMem::CShMem(const char* name, uint32_t protection, void* preferredAddress) {
    ThrowOnly<shmemExp>([&] { OpenExisting(NarrowName(name), protection, preferredAddress); });
}

CShMem::CShMem(const wchar_t* name, uint32_t protection, void* preferredAddress) {
    ThrowOnly<shmemExp>([&] { OpenExisting(WideName(name), protection, preferredAddress); });
}

CShMem::~CShMem() noexcept(false) {
    ThrowOnly<shmemExp>([&] {
        const stringEx name = m_name;
        m_name = stringEx();
        // Runs only for a completely constructed object, so address, size and descriptor are set
        // here.
        if (munmap(m_address, m_size) == 0) {
            try {
                CloseAndRemoveSharedMemoryObject(m_fd, name);
            } catch (const shmemExp&) {
                if (std::uncaught_exceptions() == 0) throw;
            }
            return;
        }
        const int err = errno;
        // The segment is still closed, and its name removed if owned, when unmapping failed. A
        // failure of this step is swallowed so that the earlier unmap error, saved in err, is the
        // one reported.
        try {
            CloseAndRemoveSharedMemoryObject(m_fd, name);
        } catch (const shmemExp&) {
        }
        if (std::uncaught_exceptions() != 0) return;
        ErrMsg("CShMem::~CShMem - failed unmap shared memory object")
            .Add("address", PointerText(m_address))
            .Add("size", m_size)
            .AddSysError(err, PhraseFor(err, kUnmapPhrases))
            .Throw<shmemExp>(4);
    });
}

} // namespace Zorv
