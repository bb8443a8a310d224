// Holding one input whole while it is searched. A file is opened without blocking, read only when it
// is a regular file, and locked shared for the time it is held (a writer holding the exclusive lock
// makes the read fail rather than show half-written text). Small files are read into one reused
// block; large ones are mapped, which spares the copy from the page cache. A mapped file that
// shrinks while it is searched reads as zeros past its new end and is reported afterwards instead
// of ending the process with a bus error.
#pragma once
#include <cstdint>
#include <string>

#include "string/stringEx.h"

namespace vn {

enum class ReadStatus {
    Ok,         // the content is held (possibly empty)
    NotRegular, // a directory, FIFO, socket or device: skipped without a message
    Failed,     // cannot be opened, locked, read or held in memory
};

class InputData {
public:
    InputData() = default;
    ~InputData();
    InputData(const InputData&) = delete;
    InputData& operator=(const InputData&) = delete;

    const char* Bytes() const { return data_; }
    uint64_t Size() const { return size_; }
    // The content as native 4-byte wide characters; a trailing 1 to 3 bytes are not part of it.
    const wchar_t* Wide() const { return reinterpret_cast<const wchar_t*>(data_); }
    uint64_t WideSize() const { return size_ / sizeof(wchar_t); }

    // True when the mapped file shrank while it was held (see the header comment).
    bool Damaged() const;

    // Drops the content (unmaps, unlocks and closes; the reused block stays allocated).
    void Release();

private:
    friend ReadStatus ReadWholeFile(const std::string& path, InputData& out);
    friend bool ReadStandardInput(InputData& out);
    friend bool ReadStandardInputWide(InputData& out);

    // The reused block, grown to at least `bytes` keeping its content; null when memory runs out.
    // It comes from malloc, not operator new: the process's new-handler would end the run, and a file
    // too large for memory must be reported like an unreadable one instead.
    char* Block(uint64_t bytes);

    const char* data_ = nullptr;
    uint64_t size_ = 0;
    void* map_ = nullptr;
    uint64_t mapLen_ = 0;
    int fd_ = -1;
    char* block_ = nullptr; // malloc alignment suits wide characters
    Zorv::wstringEx wide_;  // standard input decoded to wide text
    uint64_t blockCap_ = 0;
};

ReadStatus ReadWholeFile(const std::string& path, InputData& out);

// Standard input read to its end in blocks, as bytes. False when reading fails or memory runs out.
bool ReadStandardInput(InputData& out);

// Standard input read to its end and converted from the system encoding to wide text
// (TTextConv::SysToWide, as the pattern is): text the converter cannot take is widened byte by
// byte, so no input is lost.
bool ReadStandardInputWide(InputData& out);

} // namespace vn
