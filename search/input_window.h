// The input of one search, held as a window that slides over it: the input is read with read()
// into one reused block, searched there, and the characters the search no longer needs are dropped
// from its front before more are read behind them. The block grows only when what must stay (a
// line longer than the block, a match still in progress, a pattern that needs the whole input)
// does not fit, and shrinks back afterwards, so memory does not grow with the input.
//
// A file is opened without blocking, read when it is a regular file (locked shared while it is read:
// a writer holding the exclusive lock makes the read fail rather than show half-written text) or, when
// the caller says it was named as an input, a FIFO or a device. A file that was not named (one a
// listing found) is opened for reading only once it is known to be a regular file, so that a FIFO or
// a device that took its place after the listing is never opened. A regular file, standard input
// included, is read up to the size it had when opened and no further: a file that grows under the
// search (the run's own output among them) ends where it ended then, and one cut short ends where
// the cut is. One that reports no size (the files of /proc), a FIFO and a standard input that is no
// regular file are read until a read gives nothing. A device is read up to the size its end is
// sought at (a disk's size; 0 for /dev/null and /dev/zero, which are then empty inputs); one whose
// end cannot be sought (a terminal) counts as one that cannot be opened.
//
// Characters are bytes, or under -unicode wide characters: a file's bytes (a FIFO's and a device's
// too) taken as native 4-byte characters (1 to 3 trailing bytes are not part of it), standard input
// converted from the system encoding as the pattern is (a byte the converter cannot convert becomes
// the character of its value).
#pragma once
#include <cstdint>
#include <string>

#include "text_lines.h"

namespace vn {

enum class ReadStatus {
    Ok,         // open; nothing read yet
    NotRegular, // a directory or socket, or a FIFO or device not named: not opened for reading
    Failed,     // cannot be opened or locked, or a device without a size
};

// Bytes read at a time, and the size the block returns to after growing.
inline constexpr uint64_t kWindowBytes = uint64_t(1) << 18;

class InputWindow {
public:
    explicit InputWindow(uint64_t windowBytes = kWindowBytes) : m_room(windowBytes < 64 ? 64 : windowBytes) {}
    ~InputWindow();
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    // Starts an input; `wide` takes its characters as wide ones. With `named` (a name given as an
    // input itself) a FIFO is opened too, once a writer has opened it (as opening it for reading
    // waits for one), and read to its end, and a device is opened and read up to its size. Without
    // it anything but a regular file (a link counting as what it leads to) is left unopened.
    ReadStatus OpenFile(const std::string& path, bool wide, bool named = false);
    void OpenStandardInput(bool wide);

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

    // A regular file that this window opened and that reports its size: its characters can be read
    // again by their offsets, from the descriptor it reads (never by its name again), so that text
    // the window has dropped can be shown. Pipes, FIFOs, devices, standard input and the files of
    // /proc cannot.
    bool CanReadAgain() const { return m_fd >= 0 && m_again; }
    // Reads up to `count` characters from input offset `offset` (below the size the file had when it
    // was opened) into `to`, as the file holds them now; returns how many whole characters it got:
    // fewer where the file was cut meanwhile, 0 on a failure or where CanReadAgain() is false.
    uint64_t ReadAgain(uint64_t offset, void* to, uint64_t count) const;
    // The input offset ReadAgain reads up to: the size the file had when it was opened, in characters.
    uint64_t ReadAgainEnd() const { return m_size / m_unit; }
    // The normal size of the block, in characters.
    uint64_t RoomChars() const { return m_room / m_unit; }

    bool AtEnd() const { return m_ended && m_pending == 0; }
    // A pipe or a terminal: what is found is written out before waiting for more.
    bool Interactive() const { return !m_regular; }
    // The errno of the failure that made Fill return false.
    int Error() const { return m_error; }
    uint64_t Length() const { return m_held / m_unit; }
    // The largest the block has been since the input was opened, in bytes (what the input cost).
    uint64_t PeakBytes() const { return m_peak; }
    // Bytes read from the input since it was opened, read again included (what reading it cost).
    uint64_t BytesRead() const { return m_read + m_readAgain; }

    template <class Ch> TextWindow<Ch> Window() const {
        return TextWindow<Ch>{reinterpret_cast<const Ch*>(m_block), m_held / m_unit, m_base, AtEnd()};
    }

    // Ends the input (unlocks and closes; the block stays allocated).
    void Close();

private:
    // A stream read to its end; `convert` takes its bytes through the system converter.
    void StartStream(int fd, bool own, bool wide, bool convert);
    bool Reserve(uint64_t bytes);
    bool ReadSome(char* to, uint64_t room, uint64_t& got);
    uint64_t ConvertibleBytes() const;
    bool Convert(bool all);

    uint64_t m_room;         // the block's normal size
    char* m_block = nullptr; // from malloc, not operator new: an input too large for memory is reported
    uint64_t m_cap = 0;      // like an unreadable one instead of ending the run in the new-handler
    uint64_t m_peak = 0;
    uint64_t m_held = 0;    // bytes of the window
    uint64_t m_base = 0;    // input offset of the first character
    uint32_t m_unit = 1;    // bytes per character
    bool m_convert = false; // bytes pass through the system converter
    bool m_regular = true;  // read in full blocks: a regular file or a device
    bool m_again = false;   // a regular file opened here, with a size: CanReadAgain()
    bool m_ended = true;
    int m_error = 0;
    int m_fd = -1;
    int m_ref = -1; // a listed file's reference it was checked through, closed with m_fd
    bool m_ownFd = false;
    bool m_bounded = false;           // read no further than m_size bytes
    uint64_t m_size = 0;              // a regular file's or a device's size when it was opened
    uint64_t m_read = 0;              // bytes read from the input
    mutable uint64_t m_readAgain = 0; // bytes ReadAgain read
    // Converted input: bytes read but not converted yet (an unfinished line).
    char* m_raw = nullptr;
    uint64_t m_rawCap = 0;
    uint64_t m_pending = 0;
};

} // namespace vn
