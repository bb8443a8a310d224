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
// Every step of a save works in the one folder the save resolved when it began (SaveFolder): the
// file lands beside its lock there, wherever that folder has gone meanwhile, or the save fails; and
// no step handles a path longer than the file's own. After the rename the folder is synced where the
// save asks for it (ReplaceOptions::syncDir): a folder whose sync is refused fails the save with the
// file's own sync failure ("CSysFile::Flush - failed flush the file", naming the file), and the new
// content is then already in place. A file system that cannot sync a folder, and a folder that may be
// written and searched but not read (so not opened to be synced), leave the rename unsynced.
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

// The folder a save puts its file in, resolved once when the save begins: a descriptor of the
// folder of the file's final name, and the file's name in it. Every later step of the save works
// relative to it (the placeholder and its lock, the temporary file and its rename, the removals, the
// folder's sync, a nameless file), never by the folder's path again.
class SaveFolder {
public:
    SaveFolder() = default;
    ~SaveFolder() { Close(); }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    // Opens the folder of target (the name a save replaces: its folder's path, "/", its last name).
    // Only searched, never listed: a folder that may be written but not read serves as well. Raises
    // sysfileExp 4, naming shown (target where none is given), when the folder cannot be opened.
    void Open(const stringEx& target, const stringEx& shown);
    void Open(const stringEx& target) { Open(target, target); }
    // Holds the folder other holds, on a descriptor of its own (sysfileExp 4 where none is left).
    void Assign(const SaveFolder& other);
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_fd >= 0; }
    int Fd() const noexcept { return m_fd; }
    // A descriptor of its own of the folder, close-on-exec, for a holder that outlives this one;
    // sysfileExp 4 naming the target where none is left.
    int Dup() const;
    // The file's name within the folder.
    const stringEx& Name() const noexcept { return m_name; }
    // The name given to Open: what messages name.
    const stringEx& Target() const noexcept { return m_target; }
    // The path of name, a name within the folder (for what a file there reports as its path).
    stringEx PathOf(const stringEx& name) const;
    // Opens the file's name in the folder as CSysFile::Open opens a path.
    void OpenFile(CSysFile& file, int32_t access, int32_t creation, uint32_t share, uint32_t mode,
                  uint32_t attributes) const;

private:
    int m_fd = -1;
    stringEx m_name;
    stringEx m_target;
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
    // fsync the folder after the rename, so that the rename itself is on disk (a refused sync fails
    // the save, the new content in place).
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
// gives its status in st and, in folder, the folder of the final name of the file opened: the name
// whose replacement replaces that file. The open follows the links of path, FinalTarget follows them
// once more; where the name in the folder opened is not the file opened (a link changed between the
// two), that name is opened again without following a link there. So the file opened is always the
// file replaced, and a link swapped during a save can never make it replace another file (and give
// that one the first one's owner and mode). folder stays closed for a file that is not regular (a
// device, a pipe), which is written where it is.
void OpenForReplace(const stringEx& path, int32_t creation, uint32_t attributes, CSysFile& file,
                    struct stat64& st, SaveFolder& folder);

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

    // Locks a placeholder of the file folder names (its final name), in that folder. Raises
    // sysfileExp 4, naming shown (the path as the caller gave it, made full), when the folder refuses
    // a new name, or another saver holds the lock.
    void Take(const SaveFolder& folder, const stringEx& shown);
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
// when path leads to a file (opened as OpenForReplace opens it, the folder of its final name in
// folder). Where it leads to no file yet (a dangling link included), folder holds the folder and the
// name the new file takes and newLock holds it (or holds nothing, where no placeholder can serve):
// false. A path that leads nowhere else (a link loop, too many links, a folder that may not be
// searched) fails as its open fails, and so does an empty path, before anything else.
bool HoldTarget(const stringEx& path, int32_t flags, uint32_t attributes, CSysFile& file, struct stat64& st,
                SaveFolder& folder, NewFileLock& newLock);

// Called when HoldTarget has taken a new file's lock, before it returns; null (the default) for none.
// Lets a test run a second saver while the first holds the new file.
extern std::atomic<void (*)()> g_newFileHeld;
// Called when HoldTarget has opened an existing file and resolved its folder, before it returns; null
// (the default) for none. Lets a test change the folder while a save holds the file.
extern std::atomic<void (*)()> g_existingFileHeld;
// Called in place of fsync on the folder a save syncs after its rename; null (the default) for fsync.
// Lets a test refuse the sync.
extern std::atomic<int (*)(int folder)> g_folderSync;

// Opens aside as a private, nameless file (O_TMPFILE) in folder, or where that takes none, in the
// temporary folder: room for content written in place, off the heap. Its failures name the file
// folder names. false where neither folder takes one (the temporary folder missing or refused, a file
// system without such files): the content then waits in memory.
bool OpenAside(const SaveFolder& folder, CSysFile& aside);

// Whether the folder open on folder refuses new files to this process for lack of permission (not
// for lack of room or a read-only file system).
bool FolderRefusesNewFiles(int folder);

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

    // folder holds the folder and the name replaced (the file's final name, FinalTarget; the name
    // itself with replaceName): it is replaced as it is, its links never followed again, in that
    // folder whatever its path leads to meanwhile. Raises sysfileExp 9, or the temporary file's open
    // failure (which names the file), when no temporary file can be made and the file cannot be
    // written in place either.
    void Begin(const SaveFolder& folder, const ReplaceOptions& options);
    // The content is to be written into options.inPlace (with WriteInPlace) instead.
    bool InPlace() const noexcept { return m_inPlace; }
    CSysFile& Temp() noexcept { return m_temp; }
    // Syncs (options.flush), closes and renames the temporary file over the file, then syncs the
    // folder (options.syncDir). false only with noReplace when a file of that name appeared
    // meanwhile. The temporary file is gone after a failure; after a refused sync of the folder
    // (sysfileExp 15, "CSysFile::Flush - failed flush the file", naming the file) the new content is
    // in place.
    bool Commit();
    // Removes the temporary file; raises nothing.
    void Drop() noexcept;

private:
    const char* m_where = "";
    bool m_flush = true;
    bool m_syncDir = false;
    bool m_noReplace = false;
    bool m_inPlace = false;
    SaveFolder m_folder;
    // The temporary file's name in the folder; empty while there is none to remove.
    stringEx m_tempName;
    CSysFile m_temp;
};

// Writes the content through write (which gets the open temporary file) and puts it in place of the
// file folder names (as Replacement::Begin takes it). Raises sysfileExp 9 when the temporary cannot
// be made, written or renamed; the temporary is gone then. A refused sync of the folder is
// Replacement::Commit's. Returns false only with noReplace when a file of that name appeared meanwhile.
bool ReplaceFile(const SaveFolder& folder, const ReplaceOptions& options,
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

// Copies from (as CopyToEnd) into a private, nameless file (aside) in folder, or where that takes
// none, in the temporary folder, or where neither does, into held (memory): the content of the file
// folder names, written in place, whole and unchanging before the first old byte is overwritten.
// Gives the content in aside or held; the failures of aside's writes name that file.
InPlaceContent CopyAside(CSysFile& from, uint64_t length, const SaveFolder& folder, CSysFile& aside,
                         std::string& held);

// Called after each block CopyToEnd has written, with the bytes copied so far; null (the default)
// for none. Lets a test change a source at a chosen point of its copy.
extern std::atomic<void (*)(uint64_t copied)> g_afterCopyBlock;

} // namespace Zorv::detail::dir
