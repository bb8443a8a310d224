// CCFile: a thin shared handle of a buffered stdio stream, for reading and writing small files.
// Copies share the stream (its position and its error and end indicators) through an atomic count;
// the last holder closes it. Every failure raises cfileExp with the file layer's codes
// (file_codes.h) and a message that ends in the system's description of the error.
//
// An object that holds no stream (never opened, or after a failed Open) answers every operation
// with its own failure and the text of EBADF; IsEof answers true and ClearErr does nothing.
//
// The error and end indicators belong to stdio and persist: after a read error every further read
// raises until ClearErr. The end of the file is no failure: Read returns a short count, GetChar
// returns -1 (as does the byte 0xFF, so ask IsEof), GetWChar returns WEOF.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "file/file_codes.h"
#include "string/stringEx.h"

namespace Zorv {

class CCFile {
public:
    CCFile() noexcept = default;
    CCFile(const CCFile& other) noexcept;
    // Shares other's stream; the stream held before is released (closed by its last holder).
    CCFile& operator=(const CCFile& other);
    // A failure to close is raised only when no other exception is in flight.
    ~CCFile() noexcept(false);

    // Opens name with a stdio mode ("r", "wb", "a+" ...). The stream held before is released; when
    // closing it fails, the new stream is kept and code 6 is raised. A failed open leaves the object
    // holding no stream. Null pointers read as "".
    void Open(const char* name, const char* mode);
    // The wide name is converted to the system encoding; each mode character keeps its low byte.
    void Open(const wchar_t* name, const wchar_t* mode);
    void Open(const stringEx& name, const stringEx& mode);
    void Open(const wstringEx& name, const wstringEx& mode);
    // Closes a stream (null does nothing).
    static void __Close(std::FILE* stream);

    uint64_t Read(void* buffer, uint64_t size);
    // Returns size once every byte was taken.
    uint64_t Write(const void* data, uint64_t size);
    int8_t GetChar();
    int8_t GetTChar();
    wint_t GetWChar();
    void PutChar(char ch);
    void PutTChar(char ch);
    void PutWChar(wchar_t ch);
    void UnGetChar(char ch);
    void UnGetTChar(char ch);
    void UnGetWChar(wchar_t ch);

    void SeekBegin(int64_t offset);
    void SeekCurrent(int64_t offset);
    void SeekEnd(int64_t offset);
    // Positions through a position value holding the offset and the initial conversion state.
    void LargeSeekBegin(int64_t position);
    int64_t GetCurrentPos();
    int64_t LargeGetCurrentPos();
    // The size of the file; the position is left where it was.
    int64_t GetLength();
    void Flush();
    // mode is _IOFBF, _IOLBF or _IONBF; buffer null lets stdio allocate.
    void SetBufOption(int32_t mode, uint64_t size, char* buffer);
    void ClearErr() noexcept;
    bool IsEof() const noexcept;

    bool IsOpen() const noexcept { return m_stream != nullptr; }
    std::FILE* GetStream() const noexcept { return m_stream; }
    // Holders of the stream (0 when none is held); for tests and diagnostics.
    int64_t UseCount() const noexcept { return m_count ? m_count->load(std::memory_order_relaxed) : 0; }

private:
    using Counter = std::atomic<int64_t>;
    // Holds stream (with a new count when not null) and then lets go of the old one.
    void Take(std::FILE* stream);
    void Release();
    // Opens and holds the result, releasing the stream held before; returns 0 or the open's errno.
    int OpenSys(const char* name, const char* mode);

    std::FILE* m_stream = nullptr;
    Counter* m_count = nullptr;
};

} // namespace Zorv
