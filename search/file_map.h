// A read-only mapping of a regular file, so that a large file is searched where the system keeps it
// instead of being copied into the window piece by piece.
//
// A mapped file that another process cuts short would end the run with SIGBUS at the first touch of
// a page that is gone. A handler (installed with the first mapping, passing every other SIGBUS on to
// the handler that was there before) puts zero pages in the place of the rest of the mapping and marks
// it damaged, so that the search runs to its end and the input is then reported as unreadable. Bytes
// lost from the last page that still holds part of the file read as zeros without a signal: whoever
// uses the text checks the file's size after it (CutShort), as no byte read after the cut can be
// trusted.
#pragma once
#include <atomic>
#include <cstdint>

namespace vn {

class FileMap {
public:
    FileMap() = default;
    ~FileMap() { Unmap(); }
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Maps the first `size` bytes (at least one) of the open file `fd`. False when the system refuses
    // or every mapping slot is taken: the caller reads the file instead.
    bool Map(int fd, uint64_t size);
    void Unmap();

    const char* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    bool Mapped() const { return m_data != nullptr; }
    // Gives back the memory of the pages wholly below byte `upto`, which are not looked at again
    // (the file stays as it is): what the process holds does not grow with the file.
    void Release(uint64_t upto);
    uint64_t Released() const { return m_released; }
    // Turns true when a page of the mapping was found gone. The flag stays valid (and false) for as
    // long as the object lives, mapped or not.
    const std::atomic<bool>& Damage() const;
    // True when the mapping was damaged or the file is now shorter than what is mapped.
    bool CutShort(int fd) const;

private:
    int m_slot = -1;
    char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_released = 0; // pages below it are given back
};

} // namespace vn
