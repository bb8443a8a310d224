// Data-object interfaces: the library's abstract byte streams. Format readers and writers (ISXF,
// the registry, CSV, line-end detection) work on a source or a sink and never learn whether the
// bytes come from a system file, a buffered file or memory.
//
// The order of the virtual operations is part of the interface: derived classes keep it and
// append their own operations behind it. Destructors may raise (a buffered sink writes out its
// pending bytes when it goes), so the whole tree declares them noexcept(false).
#pragma once

#include <cstdint>

namespace Zorv {

class IDataObject {
public:
    virtual ~IDataObject() noexcept(false) {}
    virtual int64_t ReservedQuery1() { return 0; }
    virtual int64_t ReservedQuery2() { return 0; }
    virtual int64_t ReservedQuery3() { return 0; }
    virtual bool IsOpen() = 0;
    virtual bool IsClosed() { return !IsOpen(); }
    virtual void ReservedNotify1() {}
    virtual void ReservedNotify2() {}
    virtual uint32_t ReservedCode() { return 0xFFFFFFFFu; }
    virtual const char* GetTypeName() { return "Unknown Data Object"; }
    virtual void ReservedNotify3() {}
};

class TDataSource : public IDataObject {
public:
    ~TDataSource() noexcept(false) override {}
    int64_t ReservedQuery1() override { return 0; }
    int64_t ReservedQuery2() override { return 0; }
    int64_t ReservedQuery3() override { return 0; }
    const char* GetTypeName() override { return "Unknown Data Source"; }

    virtual bool IsEof() = 0;
    // Copies up to size bytes into buffer; returns the count copied, 0 at the end.
    virtual uint64_t Read(void* buffer, uint64_t size) = 0;
    // As Read, but leaves the position where it was. A plain source cannot look ahead.
    virtual uint64_t Peek(void* /*buffer*/, uint64_t /*size*/) { return 0; }
};

class TDataSink : public IDataObject {
public:
    ~TDataSink() noexcept(false) override {}
    int64_t ReservedQuery1() override { return 0; }
    int64_t ReservedQuery2() override { return 0; }
    int64_t ReservedQuery3() override { return 0; }
    const char* GetTypeName() override { return "Unknown Data Sink"; }

    // Returns the count accepted.
    virtual uint64_t Write(const void* data, uint64_t size) = 0;
    // Pushes everything accepted so far to the holder's final store.
    virtual void Flush() = 0;
};

class ISeekableObj {
public:
    virtual ~ISeekableObj() noexcept(false) {}
    virtual void SeekSet(const int64_t& offset) = 0;
    virtual void SeekCur(const int64_t& offset) = 0;
    virtual void SeekEnd(const int64_t& offset) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t GetSize() = 0;
};

class TSeekableSource : public TDataSource, public ISeekableObj {
public:
    ~TSeekableSource() noexcept(false) override {}
    int64_t ReservedQuery1() override { return 0; }
    int64_t ReservedQuery2() override { return 0; }
    int64_t ReservedQuery3() override { return 0; }
    const char* GetTypeName() override { return "Unknown Seekable Data Source"; }

    // Reads, then steps back by what was read; every seekable source counts SeekCur from the
    // position that Read advanced, which makes this exact.
    uint64_t Peek(void* buffer, uint64_t size) override {
        const uint64_t n = Read(buffer, size);
        const int64_t back = -static_cast<int64_t>(n);
        static_cast<ISeekableObj*>(this)->SeekCur(back);
        return n;
    }
};

class TSeekableSink : public TDataSink, public ISeekableObj {
public:
    ~TSeekableSink() noexcept(false) override {}
    int64_t ReservedQuery1() override { return 0; }
    int64_t ReservedQuery2() override { return 0; }
    int64_t ReservedQuery3() override { return 0; }
    const char* GetTypeName() override { return "Unknown Seekable Data Sink"; }
};

} // namespace Zorv
