// The input of one search, held as a window that slides over it: the input is read with read()
// into one reused block, searched there, and the characters the search no longer needs are dropped
// from its front before more are read behind them. The block grows only when what must stay (a
// line longer than the block, a match still in progress, a pattern that needs the whole input)
// does not fit, and shrinks back afterwards, so memory does not grow with the input.
//
// A file is opened without blocking, read when it is a regular file (locked shared while it is read:
// a writer holding the exclusive lock makes the read fail rather than show half-written text) or, when
// the caller asks for it, a FIFO, which is then read as standard input is. A regular file of at least
// `mapFrom` bytes is mapped instead (as it was when opened) and the window slides over the mapping:
// no copy into the block, which costs more than searching sparse text. A mapped file cut short under
// the search is reported by Intact.
//
// Characters are bytes, or under -unicode wide characters: a file's bytes taken as native 4-byte
// characters (1 to 3 trailing bytes are not part of it), standard input converted from the system
// encoding (TTextConv::SysToWide, as the pattern is).
#pragma once
#include <cstdint>
#include <string>

#include "file_map.h"
#include "text_lines.h"

namespace vn {

enum class ReadStatus {
    Ok,         // open; nothing read yet
    NotRegular, // a directory, socket or device, or a FIFO not asked for: not opened
    Failed,     // cannot be opened or locked
};

// What names a file: its device and inode.
struct FileId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};

// Bytes read at a time, and the size the block returns to after growing.
inline constexpr uint64_t kWindowBytes = uint64_t(1) << 18;
// Files from this size on are mapped. A file that one read brings whole costs less read than mapped
// (making and removing a mapping); past that, mapping saves the copy and the later reads.
inline constexpr uint64_t kMapFromBytes = kWindowBytes;
// The pages of a mapped file that the window has passed are given back in pieces of this size.
inline constexpr uint64_t kMapReleaseBytes = uint64_t(1) << 23;

class InputWindow {
public:
    explicit InputWindow(uint64_t windowBytes = kWindowBytes, uint64_t mapFrom = kMapFromBytes)
        : m_room(windowBytes < 64 ? 64 : windowBytes), m_mapFrom(mapFrom < 1 ? 1 : mapFrom) {}
    ~InputWindow();
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    // Starts an input; `wide` takes its characters as wide ones. With `fifos` a FIFO is opened too
    // (once a writer has opened it, as opening it for reading waits for one) and read as standard
    // input is.
    ReadStatus OpenFile(const std::string& path, bool wide, bool fifos = false);
    void OpenStandardInput(bool wide);
    // The file the open input is read from.
    FileId Id() const { return m_id; }

    // Reads more behind the window, growing the block when it is full: a regular file until the
    // block is full or the input ends, other inputs (pipes, terminals) what arrives at once. False
    // when reading fails or memory runs out; the input is then unusable.
    bool Fill();
    // Fill until the input ends.
    bool FillToEnd();
    // Waits up to `ms` milliseconds for input to arrive; true at once for regular files.
    bool Ready(int ms) const;

    // Drops the first `count` characters of the window.
    void Drop(uint64_t count);

    bool AtEnd() const { return m_ended && m_pending == 0; }
    // A pipe or a terminal: what is found is written out before waiting for more.
    bool Interactive() const { return !m_regular; }
    // The errno of the failure that made Fill return false.
    int Error() const { return m_error; }
    uint64_t Length() const { return m_held / m_unit; }
    // The largest the block (or the window over a mapped file) has been since the input was opened,
    // in bytes (what the input cost).
    uint64_t PeakBytes() const { return m_peak; }
    // The input is a mapped file.
    bool Mapped() const { return m_map.Mapped(); }
    // After the search: false (with Error() EIO) when a mapped file was cut short under it, so that
    // some of what was searched is not the file's.
    bool Intact();
    // Turns true as soon as a mapped file is found cut short: the search may stop at once.
    const std::atomic<bool>& Damage() const { return m_map.Damage(); }

    template <class Ch> TextWindow<Ch> Window() const {
        const char* at = m_map.Mapped() ? m_map.Data() + m_mapOff : m_block;
        return TextWindow<Ch>{reinterpret_cast<const Ch*>(at), m_held / m_unit, m_base, AtEnd()};
    }

    // Ends the input (unlocks and closes; the block stays allocated).
    void Close();

private:
    void StartStream(int fd, bool own, bool wide);
    bool Reserve(uint64_t bytes);
    bool ReadSome(char* to, uint64_t room, uint64_t& got);
    uint64_t ConvertibleBytes() const;
    bool Convert(bool all);

    uint64_t m_room;       // the block's normal size
    uint64_t m_mapFrom;    // files from this size on are mapped
    FileMap m_map;         // a mapped file: the window starts m_mapOff bytes into it and holds
    uint64_t m_mapOff = 0; // up to m_mapCap of them, as the block would
    uint64_t m_mapCap = 0;
    char* m_block = nullptr; // from malloc, not operator new: an input too large for memory is reported
    uint64_t m_cap = 0;      // like an unreadable one instead of ending the run in the new-handler
    uint64_t m_peak = 0;
    uint64_t m_held = 0;    // bytes of the window
    uint64_t m_base = 0;    // input offset of the first character
    uint32_t m_unit = 1;    // bytes per character
    bool m_convert = false; // bytes pass through the system converter
    bool m_regular = true;
    bool m_ended = true;
    int m_error = 0;
    int m_fd = -1;
    bool m_ownFd = false;
    FileId m_id;
    uint64_t m_size = 0; // a regular file's size when it was opened (0: unknown)
    uint64_t m_read = 0; // bytes read from it
    // Converted input: bytes read but not converted yet (an unfinished line).
    char* m_raw = nullptr;
    uint64_t m_rawCap = 0;
    uint64_t m_pending = 0;
};

} // namespace vn
