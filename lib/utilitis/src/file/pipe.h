// Anonymous pipes and polling. A CPipe is one end of a pipe: a CSysFile in ownership (copies share
// the descriptor, the last holder closes it), made by CreatePair instead of being opened by name.
// SystemPoll reads from any descriptor file what arrives within a time-out.
//
// Every pipe descriptor carries close-on-exec, so that no unrelated child keeps an end open and a
// reader sees the end of the file once its writers have closed. A process layer that hands an end
// to a child duplicates it onto the child's standard descriptor with dup2, which clears the flag on
// the copy (when the end already has the target number, the flag must be cleared with fcntl).
//
// Failures raise pipeExp (a sysfileExp) with the file layer's codes (file_codes.h).
#pragma once

#include <cstdint>

#include "file/file_codes.h"
#include "file/sysfile.h"

namespace Zorv {

class CPipe : public CSysFile {
public:
    CPipe() noexcept = default;
    using CSysFile::Read;

    // Makes a pipe: reader becomes its reading end ("unnamed pipe for receiving"), writer its
    // writing end ("unnamed pipe for sending"); what they held before is released. On failure
    // both are left as they were.
    static void CreatePair(CPipe& reader, CPipe& writer);
    // A new owner of a duplicate descriptor (close-on-exec), with this end's path.
    CPipe Duplicate() const;
    // Without fill: one read, returning what is there (waiting only while nothing is). With fill:
    // reads until count bytes have arrived or every writer has closed. 0 means end of file.
    uint64_t Read(void* buffer, uint64_t count, bool fill);
    // Peeking is not supported: always raises code 11.
    [[noreturn]] void Peek();
    // The number of bytes that can be read now without waiting.
    int64_t GetTotalBytesCouldBeReadNow();
};

// Reads from file what arrives within timeout microseconds (negative: no limit) into buffer, at
// most count bytes, each chunk as soon as it arrives; returns the count read. It returns early when
// the buffer is full or every writer has closed. With readAll, once the first bytes have come the
// rest is read without any time limit, until the buffer is full or the writers close. The deadline
// follows the tick counter, so it is as precise as the system clock tick.
uint64_t SystemPoll(CSysFile& file, void* buffer, uint64_t count, const int64_t& timeout, bool readAll);

} // namespace Zorv
