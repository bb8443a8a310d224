// Seekable sources and sinks: the data-object interfaces over a held object, either a system file
// (CSysFile, or CPeriodFile through its CSysFile part) or the memory object CByteIO.
//
// The generic templates pass every operation straight to the held object. The buffered templates
// put a buffer of a size fixed at construction between the caller and the file: the source reads
// ahead, the sink collects writes and hands the file one write per filled buffer. Failures of the
// held file pass on as its sysfileExp.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "file/byteio.h"
#include "file/dataobj.h"
#include "file/periodfile.h"
#include "file/sysfile.h"

namespace Zorv {

namespace detail::file {

template <class T> inline constexpr bool kIsMemory = std::is_same_v<T, CByteIO>;

// The buffered objects and the file flavour of the generic ones use only the CSysFile part.
inline CSysFile& SysFileOf(CSysFile& file) noexcept {
    return file;
}

// What a generic source and a generic sink both pass straight to the held object, under the names of its
// kind: the memory object and the system files call their positioning operations differently.
template <class Base, class T> class CHeldSeekable : public Base {
public:
    explicit CHeldSeekable(const T& held) : m_held(held) {}

    T& GetHeld() noexcept { return m_held; }

    bool IsOpen() override {
        if constexpr (kIsMemory<T>)
            return true;
        else
            return m_held.GetHandle() != -1;
    }
    void SeekSet(const int64_t& offset) override {
        if constexpr (kIsMemory<T>)
            m_held.SeekSet(offset);
        else
            m_held.SeekFromBegin(offset);
    }
    void SeekCur(const int64_t& offset) override {
        if constexpr (kIsMemory<T>)
            m_held.SeekCur(offset);
        else
            m_held.SeekFromCurrent(offset);
    }
    void SeekEnd(const int64_t& offset) override {
        if constexpr (kIsMemory<T>)
            m_held.SeekEnd(offset);
        else
            m_held.SeekFromEnd(offset);
    }
    int64_t Tell() override { return m_held.GetPosition(); }
    int64_t GetSize() override {
        if constexpr (kIsMemory<T>)
            return static_cast<int64_t>(m_held.Length());
        else
            return m_held.GetSize();
    }

protected:
    T m_held;
};

} // namespace detail::file

template <class T> class CGenericSeekableSource : public detail::file::CHeldSeekable<TSeekableSource, T> {
public:
    using detail::file::CHeldSeekable<TSeekableSource, T>::CHeldSeekable;
    ~CGenericSeekableSource() noexcept(false) override {}

    const char* GetTypeName() override { return "Generic Seekable Data Source"; }

    bool IsEof() override {
        if constexpr (detail::file::kIsMemory<T>) {
            return this->m_held.IsEof();
        } else {
            return ThrowOnly<sysfileExp>([&] {
                const int64_t size = this->m_held.GetSize();
                return this->m_held.GetPosition() >= size;
            });
        }
    }
    uint64_t Read(void* buffer, uint64_t size) override { return this->m_held.Read(buffer, size); }
};

template <class T> class CGenericSeekableSink : public detail::file::CHeldSeekable<TSeekableSink, T> {
public:
    using detail::file::CHeldSeekable<TSeekableSink, T>::CHeldSeekable;
    ~CGenericSeekableSink() noexcept(false) override {}

    const char* GetTypeName() override { return "Generic Seekable Data Sink"; }
    void ReservedNotify1() override {}

    uint64_t Write(const void* data, uint64_t size) override {
        if constexpr (detail::file::kIsMemory<T>)
            return this->m_held.Write(data, size);
        else
            return static_cast<uint64_t>(this->m_held.Write(data, size));
    }
    void Flush() override {
        if constexpr (!detail::file::kIsMemory<T>) this->m_held.Flush();
    }
};

// Reads ahead in blocks of the buffer size. The buffer holds bytes read from the file, its length
// is how many, and the cursor's position is how many of them the caller has consumed.
template <class T> class CBufferedSeekableSource : public TSeekableSource {
public:
    CBufferedSeekableSource(const T& file, uint64_t bufferSize)
        : m_file(file), m_bufferSize(bufferSize), m_cursor(&m_buffer) {
        m_buffer.ReserveExact(bufferSize);
    }
    CBufferedSeekableSource(const CBufferedSeekableSource&) = delete;
    CBufferedSeekableSource& operator=(const CBufferedSeekableSource&) = delete;
    ~CBufferedSeekableSource() noexcept(false) override {}

    T& GetHeld() noexcept { return m_file; }
    const char* GetTypeName() override { return "Buffered Seekable Data Source"; }
    bool IsOpen() override { return File().GetHandle() != -1; }

    bool IsEof() override {
        if (Unread() != 0) return false;
        return ThrowOnly<sysfileExp>([&] {
            const int64_t size = File().GetSize();
            return size <= File().GetPosition();
        });
    }

    uint64_t Read(void* buffer, uint64_t size) override {
        auto* out = static_cast<unsigned char*>(buffer);
        uint64_t taken = 0;
        if (Unread() != 0) {
            if (size == 0) return 0;
            taken = m_cursor.Read(out, size);
        }
        if (taken >= size) return taken;
        const uint64_t rest = size - taken;
        // A request at least as large as the buffer goes straight into the caller's area.
        if (rest >= m_bufferSize) return taken + File().Read(out + taken, rest);
        Discard(); // a failing refill leaves no stale bytes behind
        const uint64_t got = File().Read(m_buffer.ElementAt(0), m_bufferSize);
        m_buffer.SetLength(got);
        if (got == 0) return taken;
        const uint64_t k = m_cursor.Read(out + taken, rest);
        return taken + k;
    }

    void SeekSet(const int64_t& offset) override {
        Discard();
        File().SeekFromBegin(offset);
    }
    void SeekCur(const int64_t& offset) override {
        if (offset == 0) return; // the buffered bytes stay available
        const auto unread = static_cast<int64_t>(Unread());
        Discard();
        File().SeekFromCurrent(offset - unread);
    }
    void SeekEnd(const int64_t& offset) override {
        Discard();
        File().SeekFromEnd(offset);
    }
    int64_t Tell() override { return File().GetPosition() - static_cast<int64_t>(Unread()); }
    int64_t GetSize() override { return File().GetSize(); }

private:
    CSysFile& File() noexcept { return detail::file::SysFileOf(m_file); }
    uint64_t Unread() const noexcept {
        const auto pos = static_cast<uint64_t>(m_cursor.GetPosition());
        return pos < m_buffer.Length() ? m_buffer.Length() - pos : 0;
    }
    void Discard() {
        m_buffer.SetLength(0);
        m_cursor.SetPosition(0);
    }

    T m_file;
    uint64_t m_bufferSize;
    byteEx m_buffer;
    CByteIO m_cursor;
};

// Collects writes in a buffer and hands the file one write per filled buffer. The cursor's
// position is the count of pending bytes. Pending bytes are never dropped: a failed write-out
// keeps exactly the bytes the file did not take, and a later Flush tries them again.
template <class T> class CBufferedSeekableSink : public TSeekableSink {
public:
    CBufferedSeekableSink(const T& file, uint64_t bufferSize)
        : m_file(file), m_bufferSize(bufferSize), m_cursor(&m_buffer) {
        m_buffer.ReserveExact(bufferSize);
    }
    CBufferedSeekableSink(const CBufferedSeekableSink&) = delete;
    CBufferedSeekableSink& operator=(const CBufferedSeekableSink&) = delete;
    ~CBufferedSeekableSink() noexcept(false) override {
        if (File().GetHandle() != -1) ReleaseInDestructor([&] { WriteOut(); });
    }

    T& GetHeld() noexcept { return m_file; }
    const char* GetTypeName() override { return "Buffered Seekable Data Sink"; }
    void ReservedNotify1() override {}
    bool IsOpen() override { return File().GetHandle() != -1; }

    uint64_t Write(const void* data, uint64_t size) override {
        m_cursor.Write(data, size);
        if (m_buffer.Length() >= m_bufferSize) ThrowOnly<sysfileExp>([&] { WriteOut(); });
        return size;
    }
    void Flush() override {
        WriteOut();
        File().Flush();
    }

    void SeekSet(const int64_t& offset) override {
        WriteOut();
        File().SeekFromBegin(offset);
    }
    void SeekCur(const int64_t& offset) override {
        WriteOut();
        File().SeekFromCurrent(offset);
    }
    void SeekEnd(const int64_t& offset) override {
        WriteOut();
        File().SeekFromEnd(offset);
    }
    int64_t Tell() override { return File().GetPosition() + m_cursor.GetPosition(); }
    // The stored size: pending bytes are not counted.
    int64_t GetSize() override { return File().GetSize(); }

    uint64_t Pending() const noexcept { return m_buffer.Length(); }

private:
    CSysFile& File() noexcept { return detail::file::SysFileOf(m_file); }

    void WriteOut() {
        const uint64_t pending = m_buffer.Length();
        if (pending == 0) return;
        const unsigned char* data = m_buffer.CStr();
        uint64_t done = 0;
        try {
            while (done < pending)
                done += File().WriteSome(data + done, pending - done);
        } catch (...) {
            // Keep exactly the bytes the file did not take.
            if (done != 0) {
                unsigned char* p = m_buffer.ElementAt(0);
                std::memmove(p, p + done, pending - done);
                m_buffer.SetLength(pending - done);
                m_cursor.SetPosition(static_cast<int64_t>(pending - done));
            }
            throw;
        }
        m_buffer.SetLength(0);
        m_cursor.SetPosition(0);
    }

    T m_file;
    uint64_t m_bufferSize;
    byteEx m_buffer;
    CByteIO m_cursor;
};

// A memory source that owns the bytes it reads: a copy sharing the caller's storage, so the
// caller's buffer is never changed.
class CMemSource : public CGenericSeekableSource<CByteIO> {
public:
    explicit CMemSource(const byteEx& bytes)
        : CGenericSeekableSource<CByteIO>(CByteIO(&m_bytes)), m_bytes(byteEx::SubCopy(bytes, 0, npos)) {}
    CMemSource(const CMemSource&) = delete;
    CMemSource& operator=(const CMemSource&) = delete;
    ~CMemSource() noexcept(false) override {}

    const byteEx& GetBytes() const noexcept { return m_bytes; }

private:
    byteEx m_bytes;
};

} // namespace Zorv
