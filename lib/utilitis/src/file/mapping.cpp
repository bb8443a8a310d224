// File mappings and their views.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "file/mapping.h"
// clang-format on

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <vector>

#include "TextConv/text_conv.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "file/errno_text.h"
#include "file/file_codes.h"
#include "file/proc_maps.h"
#include "file/sysfile.h"
#include "file/wholefile.h"
#include "misc/c_text.h"

namespace Zorv {

namespace {

stringEx PointerText(const void* p) {
    stringEx text;
    text.Format("%p", p);
    return text;
}

stringEx FlagText(int value) {
    stringEx text;
    text.Format("%#x", static_cast<unsigned>(value));
    return text;
}

constexpr const char* kNameFirstLine = "CFileMapping::GetFileName - failed get file name of current mapping";

// MAP_PROT_COPY_ON_WRITE matches no case and takes the default, so opening by path with it asks
// for write access although such a view never changes the file.
int OpenAccessFor(int protection) {
    switch (protection) {
    case PROT_READ:
    case PROT_READ | PROT_EXEC:
        return FILE_READ;
    case PROT_WRITE:
        return FILE_WRITE;
    default:
        return FILE_READWRITE;
    }
}

} // namespace

// ---- views ----

CFileMapping::CView SetupMapView(int fd, const int64_t& offset, uint64_t size, int protection,
                                 void* preferred) {
    return ThrowOnly<fmppExp>([&] {
        int sysProt = protection;
        int sharing = MAP_SHARED;
        // MAP_PROT_COPY_ON_WRITE is this layer's own value, not a system bit, so it must be
        // replaced by real protection bits before mmap sees it.
        if (protection == MAP_PROT_COPY_ON_WRITE) {
            sysProt = PROT_READ | PROT_WRITE;
            sharing = MAP_PRIVATE;
        }
        // The count first: once the region is mapped nothing may fail any more.
        auto count = std::make_unique<CFileMapping::CView::Counter>(1);
        void* address = ::mmap(preferred, size, sysProt, sharing, fd, offset);
        if (address == MAP_FAILED) {
            // errno is saved first, because the calls that build the report may overwrite it.
            const int e = errno;
            ErrMsg("SetupMapView - failed create file view")
                .Add("size", size)
                .Add("address arg", PointerText(preferred))
                .Add("protection", FlagText(sysProt))
                .Add("flags", FlagText(sharing))
                .Add("error code", e)
                .Add("error desc", FileErrnoText(FileOp::MapView, e))
                .Throw<fmppExp>(FileErr::MapView);
        }
        CFileMapping::CView view;
        view.m_address = address;
        view.m_size = size;
        // Ownership of the count passes to the view only here. When mmap fails, the unique_ptr
        // frees the count as the exception leaves.
        view.m_count = count.release();
        return view;
    });
}

CFileMapping::CView::CView(const CView& other) noexcept
    : m_address(other.m_address), m_size(other.m_size), m_count(other.m_count) {
    // Relaxed order is enough: other is itself a holder, so the count cannot reach zero while it
    // is being raised.
    if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
}

CFileMapping::CView::~CView() noexcept(false) {
    ReleaseInDestructor([this] { _Release(); });
}

void CFileMapping::CView::_Release() {
    ThrowOnly<fmppExp>([&] {
        void* address = m_address;
        const uint64_t size = m_size;
        Counter* count = m_count;
        // The fields are cleared before anything can fail, and the work goes on with the local
        // copies. A second call then finds no count and returns at once.
        m_address = nullptr;
        m_size = 0;
        m_count = nullptr;
        // fetch_sub returns the value before the decrement. With two holders the first gets 2 and
        // leaves, the second gets 1 and unmaps. The acquire-release order makes what the other
        // holders did with the region happen before the unmapping.
        if (!count || count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        delete count;
        if (::munmap(address, size) == 0) return;
        const int e = errno;
        ErrMsg("CFileMapping::CView::_Release - failed unmap file view")
            .Add("address", PointerText(address))
            .Add("size", size)
            .Add("error code", e)
            .Add("error desc", FileErrnoText(FileOp::Unmap, e))
            .Throw<fmppExp>(FileErr::Unmap);
    });
}

CFileMapping::CView& CFileMapping::CView::operator=(const CView& other) {
    return ThrowOnly<fmppExp>([&]() -> CView& {
        // Without this test, assigning a view to itself would release the region and then copy the
        // cleared fields. Two live mappings cannot share an address, so an equal address and size
        // mean the same region, or two empty views.
        if (m_address == other.m_address && m_size == other.m_size) return *this;
        // If unmapping the old region raises, this view stays empty and the count of other has not
        // been touched yet.
        _Release();
        if (other.m_count) other.m_count->fetch_add(1, std::memory_order_relaxed);
        m_address = other.m_address;
        m_size = other.m_size;
        m_count = other.m_count;
        return *this;
    });
}

void CFileMapping::CView::Flush() {
    ThrowOnly<fmppExp>([&] {
        if (::msync(m_address, m_size, MS_SYNC) == 0) return;
        const int e = errno;
        ErrMsg("CFileMapping::CView::Flush - failed flush view to file")
            .Add("view addr", PointerText(m_address))
            .Add("view size", m_size)
            .Add("sys error code", e)
            .Add("sys error desc", FileErrnoText(FileOp::MapFlush, e))
            .Throw<fmppExp>(FileErr::MapFlush);
    });
}

// ---- the mapping ----

CFileMapping::CFileMapping(int fd) {
    // The caller keeps its own descriptor and may close it at any time. Both descriptors refer to
    // the same open file, so the access mode of fd also limits the views made here.
    ThrowOnly<fmppExp>([&] {
        // Close-on-exec on the copy: a child started by any thread must not keep the file open.
        m_fd = RetryOnEintr([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
        if (m_fd >= 0) return;
        const int e = errno;
        ErrMsg("CFileMapping::CFileMapping - failed create file mapping")
            .Add("error code", e)
            .Add("error desc", FileErrnoText(FileOp::Duplicate, e))
            .Throw<fmppExp>(FileErr::MapOpenFd);
    });
}

void CFileMapping::OpenPath(const char* sysPath, const stringEx& shownPath, int protection) {
    try {
        // Failures arrive as sysfileExp and leave as fmppExp, with the original error kept as
        // context, so users of mappings need to catch only one class.
        m_fd = PosixOpenFile(sysPath, OpenAccessFor(protection), FILE_OPEN_EXISTING, FILE_SHARE_NONE, 0, 0);
    } catch (const sysfileExp& e) {
        ErrMsg("CFileMapping::CFileMapping - error open file mapping")
            .Add("file path", shownPath)
            .Context(e)
            .Throw<fmppExp>(FileErr::MapOpenName);
    }
}

CFileMapping::CFileMapping(const char* path, int protection) {
    // The file is opened with the path exactly as given; the converted text serves only the error
    // report.
    ThrowOnly<fmppExp>([&] { OpenPath(path, TTextConv::ToSys(stringEx::WrapLiteral(path)), protection); });
}

CFileMapping::CFileMapping(const stringEx& path, int protection) {
    ThrowOnly<fmppExp>([&] {
        // The copy is declared outside the call so that it lives until the open has finished, as
        // the terminated text may lie in it.
        stringEx copy;
        OpenPath(detail::misc::TerminatedText(path, copy), TTextConv::ToSys(path), protection);
    });
}

CFileMapping::CFileMapping(const wstringEx& path, int protection) {
    ThrowOnly<fmppExp>([&] {
        // Unlike the narrow constructors, this one opens the converted text, since the system call
        // takes no wide path. The same text appears in the report.
        const stringEx sys = TTextConv::WideToSys(path);
        stringEx copy;
        OpenPath(detail::misc::TerminatedText(sys, copy), sys, protection);
    });
}

CFileMapping::CFileMapping(const wchar_t* path, int protection)
    : CFileMapping(wstringEx::WrapLiteral(path), protection) {}

CFileMapping::~CFileMapping() noexcept(false) {
    ReleaseInDestructor([this] {
        ThrowOnly<fmppExp>([&] {
            const int fd = m_fd;
            // Cleared before the close, so the object no longer names a descriptor whose number
            // may soon be reused, even when the failure is raised.
            m_fd = -1;
            if (fd < 0 || ::close(fd) == 0) return;
            const int e = errno;
            // After EINTR the descriptor is already released: closing again could hit a reused number.
            if (e == EINTR) return;
            ErrMsg("CSysFile::__Close - error close file descriptor")
                .Add("sys error", e)
                .Add("error desc", FileErrnoText(FileOp::Close, e))
                .Throw<fmppExp>(FileErr::MapClose);
        });
    });
}

CFileMapping::CView CFileMapping::MapView(const int64_t& offset, uint64_t size, int protection,
                                          void* preferred) {
    return SetupMapView(m_fd, offset, size, protection, preferred);
}

stringEx CFileMapping::GetFileName() {
    return ThrowOnly<fmppExp>([&] {
        // Mapping one byte makes the file appear in the process's maps, where its address leads to
        // the path. The probe must live until the search ends, and the descriptor must be
        // readable. It stands outside the try block, so its failure carries the code MapView, not
        // MapName.
        const CView probe = SetupMapView(m_fd, 0, 1, PROT_READ, nullptr);
        const auto address = reinterpret_cast<uint64_t>(probe.GetAddress());
        try {
            stringEx mapsPath("/proc/");
            mapsPath.AppendInt(::getpid()).Append("/maps");
            stringEx text;
            ReadWholeFile(text, mapsPath);
            std::vector<MapsEntry> entries;
            ParseProcMaps(entries, text);
            for (const MapsEntry& entry : entries) {
                // The end is exclusive: an entry from 0x7000 to 0x8000 contains 0x7000 but not
                // 0x8000, which may already belong to the next entry.
                if (static_cast<uint64_t>(entry.start) <= address &&
                    address < static_cast<uint64_t>(entry.end))
                    return TTextConv::ToSys(entry.path);
            }
            ErrMsg(kNameFirstLine).Add("error desc", "mapping not found").Throw<fmppExp>(FileErr::MapName);
        } catch (const zrExp& e) {
            ErrMsg(kNameFirstLine).Context(e).Throw<fmppExp>(FileErr::MapName);
        }
    });
}

// ---- shared handle ----

CFileMappingHandle::CFileMappingHandle(int fd) {
    ThrowOnly<fmppExp>([&] {
        // The unique_ptr holds the mapping while the counter is allocated. If that allocation
        // throws, the mapping is destroyed and its descriptor closed.
        auto mapping = std::make_unique<CFileMapping>(fd);
        m_count = new Counter(1);
        m_mapping = mapping.release();
    });
}

CFileMappingHandle::CFileMappingHandle(const CFileMappingHandle& other) noexcept
    : m_mapping(other.m_mapping), m_count(other.m_count) {
    if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
}

CFileMappingHandle& CFileMappingHandle::operator=(const CFileMappingHandle& other) {
    return ThrowOnly<fmppExp>([&]() -> CFileMappingHandle& {
        // Handles with the same count share the same mapping, which covers self-assignment and two
        // empty handles.
        if (m_count == other.m_count) return *this;
        // The new hold is taken before the old one is dropped, so other's mapping stays alive
        // whatever the release below destroys.
        if (other.m_count) other.m_count->fetch_add(1, std::memory_order_relaxed);
        CFileMappingHandle old;
        // The old hold moves into this temporary without changing its count. When its release
        // raises, this handle already holds the new mapping completely.
        old.m_mapping = m_mapping;
        old.m_count = m_count;
        m_mapping = other.m_mapping;
        m_count = other.m_count;
        old.Release(); // last holder of the old mapping: its close failure is raised from here
        return *this;
    });
}

CFileMappingHandle::~CFileMappingHandle() noexcept(false) {
    ReleaseInDestructor([this] { Release(); });
}

void CFileMappingHandle::Release() {
    CFileMapping* mapping = m_mapping;
    Counter* count = m_count;
    m_mapping = nullptr;
    m_count = nullptr;
    if (!count || count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The count goes first because the mapping's destructor may raise, and the count would then
    // leak.
    delete count;
    // The memory is freed even when the destructor raises.
    delete mapping;
}

} // namespace Zorv
