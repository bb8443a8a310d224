// CSysFile: a file on a system descriptor, shared by copies through an atomic reference count; the
// last owner closes it. Opening takes access, creation flags, a whole-file share lock, permission
// bits for a new file and attributes (direct I/O, access advice); every descriptor carries
// close-on-exec. Reading, writing, positioning, times and record locks work on the open descriptor
// without buffering: buffering belongs to the data objects.
//
// Every failure raises sysfileExp with the file layer's fixed messages and codes (file_codes.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "file/file_codes.h"
#include "string/stringEx.h"

namespace Zorv {

class CTime;

namespace detail::file {
class SysFileAccess;
} // namespace detail::file

// Access values (passed to open unchanged).
inline constexpr int32_t FILE_READ = 0;
inline constexpr int32_t FILE_WRITE = 1;
inline constexpr int32_t FILE_READWRITE = 2;
// Creation values (further open flags).
inline constexpr int32_t FILE_OPEN_EXISTING = 0;
inline constexpr int32_t FILE_CREATE = 0x40;           // O_CREAT
inline constexpr int32_t FILE_CREATE_TRUNCATE = 0x240; // O_CREAT | O_TRUNC
inline constexpr int32_t FILE_CREATE_NEW = 0xC0;       // O_CREAT | O_EXCL
// Share values: a whole-file advisory lock taken without waiting.
inline constexpr uint32_t FILE_SHARE_NONE = 0;
inline constexpr uint32_t FILE_SHARE_SHARED = 1;
inline constexpr uint32_t FILE_SHARE_EXCLUSIVE = 2;
// Attribute bits.
inline constexpr uint32_t FILE_ATTR_DIRECT_IO = 0x4000;
inline constexpr uint32_t FILE_ATTR_SEQUENTIAL = 0x10000000;
inline constexpr uint32_t FILE_ATTR_RANDOM = 0x20000000;
// Record-lock types (the l_type of struct flock).
inline constexpr int16_t FILE_LOCK_READ = 0;  // F_RDLCK
inline constexpr int16_t FILE_LOCK_WRITE = 1; // F_WRLCK

class CSysFile {
public:
    CSysFile() noexcept = default;
    CSysFile(const CSysFile& other);
    // Opens path with creation 0 and mode 0666.
    CSysFile(const stringEx& path, int32_t access, uint32_t share, uint32_t attributes);
    ~CSysFile() noexcept(false);
    // Shares other's descriptor; the descriptor held before is released as by Close.
    CSysFile& operator=(const CSysFile& other);

    // Opens name made a full path; the previous descriptor is released only after success.
    void Open(const stringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
              uint32_t attributes);
    // Wide names are converted to the system encoding first.
    void Open(const wstringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
              uint32_t attributes);
    // Holds console stream 0, 1 or 2 without owning it.
    void Open(int32_t console);
    // As Open, but the name is used exactly as given (relative to the working directory of now).
    void OpenRawPath(const stringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                     uint32_t attributes);
    void OpenRawPath(const wstringEx& name, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                     uint32_t attributes);
    void Close();
    // Closes a bare descriptor once; EINTR counts as closed.
    static void __Close(int fd);
    // A new owner of a duplicate descriptor, sharing the path.
    CSysFile Duplicate() const;
    // Gives up ownership of a descriptor this object alone owns and returns it.
    int64_t Disclaim();
    stringEx GetFilePath() const { return m_path; }
    int64_t GetHandle() const noexcept { return m_fd; }
    bool IsOpen() const noexcept { return m_fd != -1; }

    // Reads until count bytes have arrived or the end of the file; returns the count read.
    uint64_t Read(void* buffer, uint64_t count);
    // One read call (again after EINTR): returns as soon as any bytes are available. For pipes
    // and polling, where waiting for a full buffer would block.
    uint64_t ReadSome(void* buffer, uint64_t count);
    // Writes all count bytes (continuing short writes) and returns count.
    int64_t Write(const void* buffer, uint64_t count);
    // One write call (again after EINTR); returns how many bytes it took, at least 1 when count
    // is not 0. Lets a caller that keeps the bytes know exactly which were written.
    uint64_t WriteSome(const void* buffer, uint64_t count);

    void SeekFromBegin(const int64_t& offset);
    void SeekFromCurrent(const int64_t& offset);
    void SeekFromEnd(const int64_t& offset);
    int64_t GetPosition();
    int64_t GetSize();
    void ResizeToCurrentPos();
    void Flush();

    // File times as UTC microseconds; Linux keeps no creation time, which reads as invalid.
    void GetTime(CTime* creation, CTime* access, CTime* write);
    // Sets the given times on the open descriptor (a slot passed as null keeps its time); the
    // creation time is never used.
    void SetTime(const CTime* creation, const CTime* access, const CTime* write);

    void Lock(const int64_t& from, const int64_t& length, int16_t type);
    bool TryLock(const int64_t& from, const int64_t& length, int16_t type);
    void Unlock(const int64_t& from, const int64_t& length);

private:
    // Pipe ends are made by pipe creation instead of being opened by name.
    friend class CPipe;
    // The library's own files opened beside a folder's descriptor (file/sysfile_access.h).
    friend class detail::file::SysFileAccess;
    using Counter = std::atomic<int64_t>;
    // Lets go of the descriptor: the last owner closes it. Leaves the object not open.
    void Release();
    // Holds fd with a new counter of 1, releasing what was held before.
    void Adopt(int fd, std::unique_ptr<Counter> refs);
    void OpenPath(const stringEx& sysName, const stringEx& storedPath, int32_t access, int32_t creation,
                  uint32_t share, uint32_t mode, uint32_t attributes);

    // The name failure messages give: m_path, unless the library opened the file for another one (a
    // save's temporary reports the file being saved, the only one its caller knows).
    const stringEx& MessagePath() const noexcept { return m_messagePath.IsEmpty() ? m_path : m_messagePath; }

    int64_t m_fd = -1;
    Counter* m_refs = nullptr;
    stringEx m_path;
    stringEx m_messagePath;
};

// Opens path and returns the descriptor: flags = creation | access, direct I/O with a silent fall
// back, access advice, the share lock and close-on-exec. A failing call leaves nothing open.
int PosixOpenFile(const char* path, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                  uint32_t attributes);
// Takes the whole-file share lock (1 shared, 2 exclusive, anything else none) without waiting.
// On failure the descriptor is closed and sysfileExp 4 raised.
void SetShareMode(int fd, uint32_t share, const stringEx& path);
// A POSIX record lock on [from, from + length) (length 0: to any later end). Returns false when
// another process holds a conflicting lock and wait is false.
bool PosixLockFile(int fd, const int64_t& from, const int64_t& length, int16_t type, bool wait);

} // namespace Zorv
