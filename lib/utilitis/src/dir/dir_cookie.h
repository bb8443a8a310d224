// DirCookie: the enumeration handle of an open directory stream, shared by its copies through a
// separately allocated atomic count. CDir::NextFile and CDir::NextSubDir open the stream into an
// empty cookie and release it at the end of the stream; the last holder closes the stream.
#pragma once

#include <dirent.h>

#include <atomic>
#include <cstdint>

namespace Zorv {

class DirCookie {
public:
    DirCookie() noexcept = default;
    DirCookie(const DirCookie& other) noexcept;
    DirCookie& operator=(const DirCookie& other);
    // Closing the stream may fail (dirExp 18); that failure leaves only when no other exception is
    // in flight.
    ~DirCookie() noexcept(false);

    bool IsEmpty() const noexcept { return m_stream == nullptr; }
    DIR* GetStream() const noexcept { return m_stream; }

    // Takes a freshly opened stream with a count of 1, releasing what was held before.
    void Adopt(DIR* stream);
    // Drops this holder's share; the last holder closes the stream (CDir::__ReleaseCookie). The
    // cookie is empty afterwards, also when closing raises.
    void Release();

private:
    // Releases what is held, then holds stream with its count (also when the release raises).
    void TakeOver(DIR* stream, std::atomic<int64_t>* refs);

    DIR* m_stream = nullptr;
    std::atomic<int64_t>* m_refs = nullptr;
};

} // namespace Zorv
