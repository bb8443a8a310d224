// File mappings: a CFileMapping owns a descriptor of its own for one file (a duplicate of an open
// descriptor, or a file opened by path) and maps regions of it into memory as views. A view is a
// small shared record: copies hold the same region through an atomic count, and the last holder
// unmaps it. Views do not depend on the mapping object: the system keeps the file mapped until the
// last view is gone.
//
// Protection values are the system's PROT_* bits, or MAP_PROT_COPY_ON_WRITE for a private view
// that is readable and writable and never writes its changes to the file.
//
// A view reaches only what the file holds: touching a page of a view that lies wholly beyond the
// end of the file (one mapped past the end, or a file that has shrunk since) raises SIGBUS, as the
// system does for every mapping.
//
// Every failure raises fmppExp with the file layer's codes 25 to 31 (file_codes.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "file/file_codes.h"
#include "string/stringEx.h"

namespace Zorv {

// A private copy-on-write view (PROT_READ | PROT_WRITE, MAP_PRIVATE).
inline constexpr int MAP_PROT_COPY_ON_WRITE = 0x40000000;

class CFileMapping {
public:
    class CView {
    public:
        CView() noexcept = default;
        // One more holder of the same region; cannot fail.
        CView(const CView& other) noexcept;
        // Drops this holder; a failure to unmap is raised only when no other exception is in flight.
        ~CView() noexcept(false);
        // Makes this view one more holder of other's region after dropping its own. A view with the
        // address and size of other (itself included) is left as it is.
        CView& operator=(const CView& other);

        // Drops this holder: the last one frees the count and unmaps the region. The view is empty
        // afterwards (null address, size 0, no count), even when unmapping failed, so it is never
        // released twice.
        void _Release();
        // Writes the whole view back to its file and waits for the write.
        void Flush();

        void* GetAddress() const noexcept { return m_address; }
        uint64_t GetSize() const noexcept { return m_size; }
        // Holders of the region (0 for an empty view); for tests and diagnostics.
        int32_t UseCount() const noexcept { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

    private:
        friend CView SetupMapView(int fd, const int64_t& offset, uint64_t size, int protection,
                                  void* preferred);
        using Counter = std::atomic<int32_t>;

        void* m_address = nullptr;
        uint64_t m_size = 0;
        Counter* m_count = nullptr;
    };

    // Takes a duplicate of an open descriptor (close-on-exec).
    explicit CFileMapping(int fd);
    // Opens an existing file: protection 1 and 5 read-only, 2 write-only, anything else read and
    // write. The protection chooses only the open mode; each view takes its own.
    CFileMapping(const char* path, int protection);
    CFileMapping(const stringEx& path, int protection);
    CFileMapping(const wstringEx& path, int protection);
    CFileMapping(const wchar_t* path, int protection);
    CFileMapping(const CFileMapping&) = delete;
    CFileMapping& operator=(const CFileMapping&) = delete;
    // Closes the descriptor; a failure is raised only when no other exception is in flight.
    ~CFileMapping() noexcept(false);

    // Maps size bytes from offset (a multiple of the page size); preferred is a hint only.
    CView MapView(const int64_t& offset, uint64_t size, int protection, void* preferred = nullptr);
    // The path of the mapped file, as the process's maps file lists it.
    stringEx GetFileName();
    int GetHandle() const noexcept { return m_fd; }

private:
    void OpenPath(const char* sysPath, const stringEx& shownPath, int protection);

    int m_fd = -1;
};

// Maps a view of any descriptor (see CFileMapping::MapView).
CFileMapping::CView SetupMapView(int fd, const int64_t& offset, uint64_t size, int protection,
                                 void* preferred = nullptr);

// One CFileMapping shared by several holders: copies share it through an atomic count, and the
// last holder destroys it (closing its descriptor).
class CFileMappingHandle {
public:
    CFileMappingHandle() noexcept = default;
    // A mapping of a duplicate of fd.
    explicit CFileMappingHandle(int fd);
    CFileMappingHandle(const CFileMappingHandle& other) noexcept;
    CFileMappingHandle& operator=(const CFileMappingHandle& other);
    ~CFileMappingHandle() noexcept(false);

    CFileMapping* Get() const noexcept { return m_mapping; }
    CFileMapping* operator->() const noexcept { return m_mapping; }
    CFileMapping& operator*() const noexcept { return *m_mapping; }
    int64_t UseCount() const noexcept { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

private:
    using Counter = std::atomic<int64_t>;
    // Lets go of the mapping: the last holder destroys it. Leaves the handle empty.
    void Release();

    CFileMapping* m_mapping = nullptr;
    Counter* m_count = nullptr;
};

} // namespace Zorv
