// How an ISXF reader takes bytes from each kind of source. Every fetch delivers its whole field or
// raises isxfExp 2 ("unexpected end of data"): bytes a source did not deliver are never taken as
// data.
//   memory sources (CByteIO, CRawMemIO)  one comparison with the bytes present, then direct access;
//                                        a run can be lent in place
//   any other source                     TDataSource-style Read, repeated while it delivers part of
//                                        the field (a pipe may deliver a run in pieces)
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "file/byteio.h"
#include "isxf/isxf_basic.h"
#include "isxf/raw_mem_io.h"

namespace Zorv::detail::isxf {

// Runs from a stream source are collected with at most this much room reserved ahead of the bytes,
// growing by doubling as they come: a huge length field in a short stream costs no huge allocation.
inline constexpr uint64_t kRunReserveAhead = 64 * 1024;
// Skipped payloads of a stream source are read and dropped through a local buffer of this size.
inline constexpr uint64_t kSkipChunk = 384;

template <class Source>
inline constexpr bool kIsMemory = std::is_same_v<Source, CByteIO> || std::is_same_v<Source, CRawMemIO>;

// ---- memory sources: the bytes present at the position ----
inline uint64_t Available(const CByteIO& io) noexcept {
    const uint64_t length = io.Length();
    const auto pos = static_cast<uint64_t>(io.GetPosition());
    return pos < length ? length - pos : 0;
}
inline uint64_t Available(const CRawMemIO& io) noexcept {
    return io.Available();
}
// The next n bytes, consumed; raises when fewer are present (and then consumes nothing).
inline const uint8_t* Take(CByteIO& io, uint64_t n) {
    const uint64_t avail = Available(io);
    if (n > avail) FailShortData(n, avail);
    const int64_t pos = io.GetPosition();
    const uint8_t* p = io.GetBuffer()->CStr() + pos;
    if (n) io.SetPosition(pos + static_cast<int64_t>(n));
    return p;
}
inline const uint8_t* Take(CRawMemIO& io, uint64_t n) {
    const uint64_t avail = Available(io);
    if (n > avail) FailShortData(n, avail);
    const uint8_t* p = io.GetData() + io.GetPosition();
    io.SetPosition(io.GetPosition() + static_cast<int64_t>(n));
    return p;
}

// ---- fetches common to every source ----
template <class Source> void Fetch(Source& src, void* out, uint64_t n) {
    if constexpr (kIsMemory<Source>) {
        const uint8_t* p = Take(src, n);
        if (n) std::memcpy(out, p, n);
    } else {
        auto* dst = static_cast<uint8_t*>(out);
        uint64_t got = 0;
        while (got < n) {
            const uint64_t k = src.Read(dst + got, n - got);
            if (k == 0) FailShortData(n, got);
            got += k;
        }
    }
}

// Consumes n bytes without keeping them.
template <class Source> void Skip(Source& src, uint64_t n) {
    if constexpr (kIsMemory<Source>) {
        Take(src, n);
    } else {
        uint8_t chunk[kSkipChunk];
        uint64_t got = 0;
        while (got < n) {
            const uint64_t want = std::min(n - got, kSkipChunk);
            const uint64_t k = src.Read(chunk, want);
            if (k == 0) FailShortData(n, got);
            got += k;
        }
    }
}

// Fills target (stringEx, wstringEx or byteEx) with a run of `bytes` bytes: the target's length
// becomes the run's length in elements (a wide run's trailing 1 to 3 odd bytes are dropped) and text
// targets get their terminator. `exact` is the capacity in elements that the target is given for the
// whole run. On any failure the target's text is unchanged.
template <class Source, class D> void FetchRun(Source& src, D& target, uint64_t bytes, uint64_t exact) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(target.Data())>>;
    const uint64_t length = bytes / sizeof(T);
    if constexpr (kIsMemory<Source>) {
        // The bytes are checked first, so the target is only touched once they are known to be there.
        const uint8_t* p = Take(src, bytes);
        target.ReserveExact(exact);
        if (bytes) std::memcpy(target.ElementAt(0), p, bytes);
        target.SetLengthInPlace(length);
    } else {
        // Collected apart, so that a source that fails or ends early leaves the target as it was.
        D fresh;
        auto roomFor = [&](uint64_t b) { return b >= bytes ? exact : (b + sizeof(T) - 1) / sizeof(T); };
        uint64_t window = std::min(bytes, kRunReserveAhead);
        fresh.ReserveExact(roomFor(window));
        uint64_t got = 0;
        while (got < bytes) {
            if (got == window) {
                // A private block grows in place (realloc), keeping what has arrived.
                window = bytes - window > window ? 2 * window : bytes;
                fresh.ReserveExact(roomFor(window));
            }
            auto* base = reinterpret_cast<uint8_t*>(fresh.ElementAt(0));
            const uint64_t k = src.Read(base + got, window - got);
            if (k == 0) FailShortData(bytes, got);
            got += k;
        }
        if (target.UseCount() == 1 && target.Capacity() >= exact) {
            // A private target with room keeps its block.
            if (bytes) std::memcpy(target.ElementAt(0), fresh.Data(), bytes);
            target.SetLengthInPlace(length);
        } else {
            fresh.SetLengthInPlace(length);
            target = std::move(fresh);
        }
    }
}

} // namespace Zorv::detail::isxf
