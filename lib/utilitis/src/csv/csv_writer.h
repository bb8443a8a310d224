// CCsvWriter: writes CSV text row by row to a data sink. Output gathers in an 8192-byte buffer that
// reaches the sink in one write once more than 8191 bytes are waiting, or when a write-out is
// asked for. Every row it accepts reads back the same through CCsvParser with the same settings:
// fields are quoted where the parser needs it, quotes inside a quoted field are doubled, and a
// row that no text could carry is refused.
//
// Quote modes: 0 quotes only where needed, 1 also quotes empty fields, 2 quotes every field.
//
// Over a path without the keep flag the writer opens the target for writing and holds its exclusive
// lock from Open to Close, as every saver of a whole file does: a file that this process may not
// write, or that another process has locked, is refused at Open. The target is the file the path
// finally leads to (a symbolic link stays a link; a link that leads nowhere gets the file it names).
// The text goes to a temporary file beside that file ("zr" ... ".tmp"), which Close syncs and renames
// over it with the old file's permission bits, owner, group and extended attributes: until then the
// old file stays whole, a writer destroyed while an exception unwinds drops the temporary file, and
// a process killed meanwhile (SIGKILL) leaves it behind, the target whole. Where a new file cannot
// take the target's place as it is (the target's folder refuses new files, the target has more than
// one name, or the temporary file cannot take its owner, group or extended attributes), the text is
// held in a nameless temporary file (in the target's folder, else the temporary folder; a text that
// fills it fails the save), or in memory where neither folder takes such a file (the temporary folder
// missing or refused), and Close writes it into the target itself, its new length secured before
// the old bytes are overwritten; until Close nothing touches the target, so a writer destroyed while
// an exception unwinds leaves it whole, but the write at Close is not atomic under a kill (see
// dir/replace_file.h). A target that is not a regular file (a device, a pipe) is written directly.
// A target that does not exist yet is made only at Close; meanwhile the lock of a placeholder beside
// it (".<name>.zrlock") keeps a second writer of the same new file out, as the target's own lock
// does for an existing one. Failures of writing name the target, never a temporary file. Every step
// works in the folder Open found the target in, wherever that folder goes meanwhile: the file lands
// there beside its lock. After the rename Close syncs the folder; where that sync is refused, Close
// fails with the file's own sync failure ("CSysFile::Flush - failed flush the file", naming the
// target) while the new text is already in place; a file system that cannot sync a folder, or a
// folder that may be written and searched but not read, leaves the rename unsynced.
//
// A writer over a path stays failed once writing its text has failed (a full disk, a size limit, no
// memory): part of a write-out, or of a row, may have gone where the rest never follows, so no text
// written afterwards could be whole. Every later row, write-out and flush raises that failure again,
// and so does Close, which drops the replacement: the old file (or no file) stays as it was. A writer
// over a caller's sink keeps the text of a failed write-out for the next one instead.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "file/dataobj_handle.h"
#include "file/sysfile.h"
#include "string/stringEx.h"

namespace Zorv {

namespace detail::dir {
class NewFileLock;
class Replacement;
} // namespace detail::dir

class CCsvWriter {
public:
    static constexpr uint64_t kBufferSize = 8192;

    explicit CCsvWriter(int32_t quoteMode = 0);
    // Closes the writer; while an exception unwinds, a replacement not yet made is dropped.
    ~CCsvWriter() noexcept(false);
    CCsvWriter(const CCsvWriter&) = delete;
    CCsvWriter& operator=(const CCsvWriter&) = delete;

    // Writes out what the current sink is owed (finishing a replacement), then attaches sink.
    void Open(const DataSinkHandle& sink, char delimiter, char quote, const stringEx& mark);
    // keep: write the file in place from its first byte, keeping what lies beyond the new text.
    void Open(const stringEx& path, char delimiter, char quote, bool keep, const stringEx& mark);
    void AppendRow(const std::vector<stringEx>& row);
    void FlushBuffer();
    // Writes out, then flushes the sink.
    void Flush();
    void Close();

    uint32_t GetRowsWritten() const noexcept { return m_rowsWritten; }
    int32_t GetQuoteMode() const noexcept { return m_quoteMode; }

private:
    void WriteOut();
    void WriteOutAbove(uint64_t extra);
    bool NeedsQuotes(const stringEx& field, bool alone) const;
    // The text of row, into the buffer with its write-outs.
    void AppendText(const std::vector<stringEx>& row);
    // Writes out, makes a pending replacement and lets the sink go.
    void Finish();
    // Lets the sink go, removes a replacement's temporary file, drops held text and the target's
    // lock; raises nothing.
    void Abandon() noexcept;
    // Called where writing the text failed: a writer over a path stays failed (m_failure).
    void Fail() noexcept;
    void ResetState();

    uint32_t m_rowsWritten = 0;
    char m_quote = '"';
    char m_delimiter = ',';
    stringEx m_mark;
    DataSinkHandle m_sink;
    int32_t m_quoteMode;
    std::string m_buffer;
    // The sink writes to a file this writer opened over a path (a target, a temporary or m_aside, or
    // m_held), which a failure leaves in no state to go on with.
    bool m_ownSink = false;
    // The first failure of writing into it; raised again until Close (or Open) lets the sink go.
    std::exception_ptr m_failure;
    // Set while the text replaces a file: the sink is the replacement's temporary file, which Close
    // renames over the target, or (written in place) the nameless file m_aside, or m_held where no
    // such file can be made, which Close writes into m_target.
    std::unique_ptr<detail::dir::Replacement> m_replacement;
    CSysFile m_aside;
    std::string m_held;
    // The target, open for writing under its exclusive lock while it is being replaced; not open for
    // a target that does not exist yet, which m_newLock holds instead.
    CSysFile m_target;
    std::unique_ptr<detail::dir::NewFileLock> m_newLock;
    int m_uncaughtAtBirth;
};

} // namespace Zorv
