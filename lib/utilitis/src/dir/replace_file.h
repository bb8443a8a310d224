// Replacing a file's content without ever leaving it half written: the new content goes to a
// temporary file beside the file, reaches the disk, and is renamed over it in one step. A failure
// at any point removes the temporary and leaves the old file (or no file) as it was. Shared by the
// whole-file writer, the file copy and the registry and CSV saves, so that all of them follow one
// rule:
// - a symbolic link in the file's place stays: the save goes to the file it finally leads to (a
//   temporary file in that file's folder), and a link that leads nowhere gets the file it names;
// - the new file takes the old one's permission bits, owner and group and its extended attributes
//   (user attributes and access control lists; file capabilities never, as any write drops them).
//
// A process killed meanwhile leaves its temporary file ("zr" ... ".tmp", dir/temp_name.h) beside the
// file, and the file whole.
//
// The content is written into the file itself, under its exclusive lock (WriteInPlace), where a new
// file cannot take its place as it is: a folder that refuses new files may still hold a file its
// user can write; a file of more than one name (hard links) would keep the old content under the
// other names; and a file whose owner, group or extended attributes the writer cannot give the new
// file would change hands or lose them. Such a save is not atomic under a kill. The new content is
// whole in hand (in memory or in a private copy) before anything is written, and the new length is
// secured before the first old byte is overwritten: its room is reserved where the file system can
// reserve room, the bytes beyond the old end are written first, and new content longer than the file
// size limit (RLIMIT_FSIZE) is refused before anything is written, also where the old file is longer
// still. A full disk, a file size limit or a source cut while it is copied thus fail while the old
// content is whole; the file is cut back to its old length and the saver raises its usual error.
// What stays at risk is the overwrite itself: a crash, a power loss or an I/O error while the new
// bytes go over the old ones leaves the file part new, part old, since there is no second copy to fall
// back on (so does a copy-on-write file system that runs out of room then).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "file/dataobj.h"
#include "file/sysfile.h"
#include "string/stringEx.h"

namespace Zorv::detail::dir {

// The new content of a file written in place: its bytes in memory, or a regular file that holds
// them from its first byte.
struct InPlaceContent {
    const void* data = nullptr;
    CSysFile* file = nullptr;
    uint64_t size = 0;
};

// A data sink that gathers new content in memory (growing geometrically), for content that is
// written in place only once it is whole.
class HeldContentSink final : public TDataSink {
public:
    explicit HeldContentSink(std::string& bytes) : m_bytes(bytes) {}
    bool IsOpen() override { return true; }
    uint64_t Write(const void* data, uint64_t size) override {
        m_bytes.append(static_cast<const char*>(data), size);
        return size;
    }
    void Flush() override {}

private:
    std::string& m_bytes;
};

struct ReplaceOptions {
    // First line of the messages ("CDir::WriteFile", "CDir::DuplicateFile").
    const char* where = "";
    // Status of the file being replaced: its permission bits and, where allowed, its owner go to
    // the new content (and, unless replaceName, its extended attributes, from inPlace). Null for a
    // new file, which gets newMode less the umask.
    const struct stat64* old = nullptr;
    mode_t newMode = 0666;
    // fsync the new content before the rename.
    bool flush = true;
    // fsync the directory after the rename, so that the rename itself is on disk.
    bool syncDir = false;
    // Never replace a file that exists when the rename happens.
    bool noReplace = false;
    // Replace the name path gives even where it is a symbolic link, as a rename does, instead of
    // the file the link leads to; the other names of a file with several keep it, and a new file
    // that cannot take the owner replaces it all the same, without its extended attributes.
    bool replaceName = false;
    // The file being replaced, open for writing under its exclusive lock. When the folder refuses
    // the temporary file, the file has more than one name, or the temporary file cannot take its
    // owner, group or extended attributes, inPlaceContent gives the new content, whole, and it is
    // written into this file with WriteInPlace. Null: no such fallback.
    CSysFile* inPlace = nullptr;
    std::function<InPlaceContent()> inPlaceContent;
};

// The file path finally names: its symbolic links followed to the last one's target, also where
// that names no file yet (a dangling link), made full where its folder exists. path itself where
// the links loop or run too deep (opening it reports that).
stringEx FinalName(const stringEx& path);

// The name a save of path writes: path made full as a file's open makes it, then FinalName.
stringEx FinalTarget(const stringEx& path);

// Opens path for writing under its exclusive lock (the creation flags and attributes of the open) and
// gives its status in st and the final name of the file opened: the name whose replacement replaces
// that file. The open follows the links of path, FinalTarget follows them once more; where a link
// changed between the two, the final name is opened again without following a link there. So the
// file opened is always the file replaced, and a link swapped during a save can never make it replace
// another file (and give that one the first one's owner and mode). The name of a file that is not
// regular (a device, a pipe) is the path opened.
stringEx OpenForReplace(const stringEx& path, int32_t creation, uint32_t attributes, CSysFile& file,
                        struct stat64& st);

// The exclusive lock of a file that does not exist yet, for savers that create it only when they
// put their content in place (every saver of a new file: the whole-file writer, the copy, the
// registry and CSV saves): a placeholder file beside it (PlaceholderNames, dir/temp_name.h) locked as
// an existing file would be. Another saver of the same new file, of any user, meets the lock and
// fails as it would at the file itself ("SetShareMode - failed set file sharing mode", the path its
// caller gave in the message). The lock is the exclusion, not the placeholder's existence: one left
// behind by a killed process is simply locked again. A move never asks for it: a rename replaces a
// name whoever saves.
//
// A placeholder is made readable by every user (whatever the umask), so that a saver running as
// another user can open it, read-only, to ask for its lock. Whatever already bears a placeholder's
// name is not trusted: it is never opened before its status shows a regular file, and then read-only,
// without blocking and without following a link. It serves when it is an empty regular file with
// one name, whoever made it, whose lock is free; a FIFO, a link, a folder or a file with content or
// with another name is left as it is (never waited on, followed or removed) and the next name is
// tried, and so is another user's that may not be opened (one made private by an older build: its
// maker's save and this one then do not see each other). A saver that holds one name fails as well
// where another holds the other (what bears the first name may change between two savers' looks).
// Where no name can serve, the save goes on without this exclusion rather than fail. Names are opened
// relative to the folder, so that a target whose path is near the system's limit gets its
// placeholder too.
class NewFileLock {
public:
    NewFileLock() = default;
    ~NewFileLock() { Release(); }
    NewFileLock(const NewFileLock&) = delete;
    NewFileLock& operator=(const NewFileLock&) = delete;

    // Locks a placeholder of target (a final name). Raises sysfileExp 4, naming shown (the path as
    // the caller gave it, made full), when its folder cannot be opened or refuses a new name, or
    // another saver holds the lock.
    void Take(const stringEx& target, const stringEx& shown);
    // Removes the placeholder while its lock is still held, where it still bears the name and is
    // empty and the folder allows it (a sticky folder keeps another user's), and lets the lock go;
    // raises nothing.
    void Release() noexcept;
    // Whether a placeholder is locked (false after a Take that found no name to serve).
    bool Held() const noexcept { return m_fd >= 0; }

private:
    int m_folder = -1;
    int m_fd = -1;
    stringEx m_name;
};

// OpenForReplace for savers that make a new file only when they put their content in place: true
// when path leads to a file (opened as OpenForReplace opens it, its final name in real). Where it
// leads to no file yet (a dangling link included), real is the name the new file takes and newLock
// holds it (or holds nothing, where no placeholder can serve): false. A path that leads nowhere else
// (a link loop, too many links, a folder that may not be searched) fails as its open fails, and so
// does an empty path, before anything else.
bool HoldTarget(const stringEx& path, int32_t flags, uint32_t attributes, CSysFile& file, struct stat64& st,
                stringEx& real, NewFileLock& newLock);

// Called when HoldTarget has taken a new file's lock, before it returns; null (the default) for none.
// Lets a test run a second saver while the first holds the new file.
extern std::atomic<void (*)()> g_newFileHeld;

// Opens aside as a private, nameless file (O_TMPFILE) in the folder of target (a final name), or
// where that takes none, in the temporary folder: room for content written in place, off the heap.
// Its failures name target. false where neither folder takes one (the temporary folder missing or
// refused, a file system without such files): the content then waits in memory.
bool OpenAside(const stringEx& target, CSysFile& aside);

// Whether the folder dir ("" for the working directory) refuses new files to this process for
// lack of permission (not for lack of room or a read-only file system).
bool FolderRefusesNewFiles(const stringEx& dir);

// Gives the file open on fd the owner uid and the group gid, unless it has them; false when that is
// not allowed (only root, or the owner for a group of its own, may).
bool TakesOwner(int fd, uid_t uid, gid_t gid);

// One replacement, in steps, for savers whose content arrives in parts (the CSV writer): Begin
// decides between a temporary file and the file itself and makes the temporary file ready; the
// content then goes to Temp(), and Commit puts it in place. A replacement dropped before its
// Commit removes its temporary file.
class Replacement {
public:
    Replacement() = default;
    ~Replacement() { Drop(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // path is the file's final name (FinalTarget; the name itself with replaceName): it is replaced
    // as it is, its links never followed again. Raises sysfileExp 9, or the temporary file's open
    // failure (which names path), when no temporary file can be made and the file cannot be written
    // in place either.
    void Begin(const stringEx& path, const ReplaceOptions& options);
    // The content is to be written into options.inPlace (with WriteInPlace) instead.
    bool InPlace() const noexcept { return m_inPlace; }
    CSysFile& Temp() noexcept { return m_temp; }
    // Syncs (options.flush), closes and renames the temporary file over the file, then syncs the
    // folder (options.syncDir). false only with noReplace when a file of that name appeared
    // meanwhile. The temporary file is gone after a failure.
    bool Commit();
    // Removes the temporary file; raises nothing.
    void Drop() noexcept;

private:
    const char* m_where = "";
    bool m_flush = true;
    bool m_syncDir = false;
    bool m_noReplace = false;
    bool m_inPlace = false;
    stringEx m_real;
    stringEx m_dir;
    stringEx m_tempName;
    CSysFile m_temp;
};

// Writes the content through write (which gets the open temporary file) and puts it in place of the
// file path names (a final name, as Replacement::Begin takes it). Raises
// sysfileExp 9 when the temporary cannot be made, written or renamed; the temporary is gone then.
// Returns false only with noReplace when a file of that name appeared meanwhile.
bool ReplaceFile(const stringEx& path, const ReplaceOptions& options,
                 const std::function<void(CSysFile&)>& write);

// Makes file (open for writing, under its exclusive lock) hold exactly content: checks the file size
// limit, reserves the room, writes the bytes beyond the old end, then the rest from the first byte, cuts the
// file to the new length and syncs it. A failure before the first old byte is overwritten leaves the old
// content and length; sysfileExp 9 (the message of a failed write) for a reservation or write that fails.
void WriteInPlace(CSysFile& file, const InPlaceContent& content);

// Copies from (a regular file, from its position) to its end into to. A source that ends before
// length bytes (its length when the copy began) and whose status then gives less than length was cut
// meanwhile: sysfileExp 7, "the file became shorter while it was read". (A pseudo-file of /sys or
// /proc reads shorter than the size its status keeps giving, and is copied whole.) Returns the bytes
// copied.
uint64_t CopyToEnd(CSysFile& from, CSysFile& to, uint64_t length);

// Copies from (as CopyToEnd) into a private, nameless file (aside) in the folder of the file target
// finally names, or where that takes none, in the temporary folder, or where neither does, into held
// (memory): the content of target written in place, whole and unchanging before the first old byte is
// overwritten. Gives the content in aside or held; the failures of aside's writes name target.
InPlaceContent CopyAside(CSysFile& from, uint64_t length, const stringEx& target, CSysFile& aside,
                         std::string& held);

// Called after each block CopyToEnd has written, with the bytes copied so far; null (the default)
// for none. Lets a test change a source at a chosen point of its copy.
extern std::atomic<void (*)(uint64_t copied)> g_afterCopyBlock;

} // namespace Zorv::detail::dir
