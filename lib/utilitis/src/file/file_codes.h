// Codes of the file layer's exceptions (sysfileExp, pipeExp, cfileExp, fmppExp). One numbering
// serves all four classes, so a code tells the kind of operation that failed whatever the class.
// The gaps (0 to 2, 5, 8, 10, 17, 21, 24, 32, 33) are not used.
#pragma once

#include <cstdint>

namespace Zorv::FileErr {

inline constexpr int32_t PipeCreate = 3;   // creating a pipe
inline constexpr int32_t Open = 4;         // opening (open call, share lock, close-on-exec, path)
inline constexpr int32_t Close = 6;        // closing a descriptor or stream
inline constexpr int32_t Read = 7;         // reading
inline constexpr int32_t Write = 9;        // writing (a broken pipe is BrokenPipe)
inline constexpr int32_t Peek = 11;        // peeking is not supported (pipes)
inline constexpr int32_t UnGet = 12;       // pushing a character back (stdio)
inline constexpr int32_t Seek = 13;        // positioning
inline constexpr int32_t GetPos = 14;      // reading the position (stdio)
inline constexpr int32_t Flush = 15;       // flushing
inline constexpr int32_t SetBuf = 16;      // setting the stream buffer (stdio)
inline constexpr int32_t GetTime = 18;     // reading the file's times
inline constexpr int32_t SetTime = 19;     // setting the file's times
inline constexpr int32_t Lock = 20;        // taking a record lock
inline constexpr int32_t Unlock = 22;      // releasing a record lock
inline constexpr int32_t Resize = 23;      // setting the file's size
inline constexpr int32_t MapOpenName = 25; // opening the file of a mapping by name
inline constexpr int32_t MapOpenFd = 26;   // taking the file of a mapping from a descriptor
inline constexpr int32_t MapView = 27;     // mapping a view
inline constexpr int32_t Unmap = 28;       // unmapping a view
inline constexpr int32_t MapClose = 29;    // closing the mapping's descriptor
inline constexpr int32_t MapFlush = 30;    // flushing a view
inline constexpr int32_t MapName = 31;     // looking up the file name of a mapping
inline constexpr int32_t BrokenPipe = 34;  // writing to a pipe whose reading end is closed
inline constexpr int32_t Poll = 35;        // polling, or asking for the readable byte count
inline constexpr int32_t Duplicate = 36;   // duplicating a descriptor
inline constexpr int32_t Disclaim = 37;    // handing the descriptor over was refused

} // namespace Zorv::FileErr
