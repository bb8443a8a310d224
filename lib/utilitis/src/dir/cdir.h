// CDir: a directory path and the directory layer built around it.
//
//   path algebra      normalisation, full and relative paths, common directory, path parts
//   existence         file and directory predicates over the status of a path
//   opening           Open / OpenRelative (optionally creating), MakeDir, the working directory
//   listing           step-wise enumerators and whole listings by wildcard, optionally recursive
//   whole files       ReadFile / WriteFile of byteEx, stringEx and wstringEx content
//   special places    home, configuration and temporary directories, temporary names, PATH search
//
// Paths are 8-bit text with "/" as separator; a backslash is accepted wherever "/" is. Directory
// paths handed out here end in "/", and a file path is such a directory followed by a name. An open
// CDir holds a full path (leading "/", no ".", "..", doubled or back slashes, final "/"); a
// default-constructed one, or one whose last Open failed, holds an empty path. A CDir converts to its
// path, so it may be passed wherever a path string is expected.
//
// Every failure raises dirExp (whole-file operations also the file layer's sysfileExp). Operations
// that take a name relative to this directory are members; their static twins take a path, which a
// relative path resolves against the working directory. Where both would have the same parameters,
// the member form carries the suffix "At" (ReadFileAt, WriteFileAt, MakeDirAt, GenTempFileNameAt),
// as C++ cannot overload a static and a non-static function on the same parameters.
#pragma once

#include <vector>

#include "dir/dir_cookie.h"
#include "dir/posix_dir.h"
#include "regex/regex_handle.h"
#include "string/stringEx.h"

namespace Zorv {

class CSysFile;

// One row of the mount table.
struct MountEntry {
    // Where the file system is mounted, as a directory path with a final "/".
    stringEx mountPoint;
    // The first field of the row: the device, or the name of the file system's source.
    stringEx device;
    // Not filled by the reader: always empty.
    stringEx reserved;
};

class CDir {
public:
    // ---- object, opening and path algebra ----
    CDir() noexcept = default;
    // Opens base's path, then OpenRelative(relative, create).
    CDir(const CDir& base, const stringEx& relative, bool create);

    const stringEx& GetPath() const noexcept { return m_path; }
    operator const stringEx&() const noexcept { return m_path; }

    // Makes path full, with a final "/", and holds it. Unless noCheck, a path that is not an existing
    // directory is created (create, with its missing parents) or refused with dirExp 3. The path is
    // empty after any failure.
    void Open(const stringEx& path, bool create = false, bool noCheck = false);
    // Opens this directory's path followed by relative (always joined, even when it begins with "/").
    void OpenRelative(const stringEx& relative, bool create = false);
    // Opens the directory part of path (GetPathDir), without creating it.
    void OpenPathDir(const stringEx& path);
    // A new CDir opened on GetCommonPath(a, b).
    static CDir OpenCommonDir(const stringEx& a, const stringEx& b);

    // An empty or absolute name stays as it is; any other becomes this path + name, made full.
    void ResolvePath(stringEx& name) const;
    // A non-directory / a directory of that name exists in this directory.
    bool HasFile(const stringEx& name) const noexcept;
    bool HasSubDir(const stringEx& name) const noexcept;

    // Backslashes become "/"; a final run of "/" shrinks to one. Nothing else changes.
    static stringEx NormalizePath(const stringEx& path);
    // NormalizePath with a final "/" added to a non-empty path.
    static stringEx NormalizeDirPath(const stringEx& path);
    static void StripTrailingSlash(stringEx& path);
    static bool IsRelativePath(const stringEx& path) noexcept;
    static bool IsAbsolutePath(const stringEx& path) noexcept;
    // Absolute and canonical: "./" and plain relative paths join the working directory, "~/" the
    // home directory (GetHomeDirOrRoot); ".", ".." and empty components are resolved textually. A
    // final "/" stays; the root is "/".
    static void ConvToFullPath(stringEx& path);
    // HOME, normalised with a final "/"; "/" when HOME is unset or empty.
    static stringEx GetHomeDirOrRoot();
    // The leading part common to a and full(b), cut at a component boundary.
    static stringEx GetCommonPath(const stringEx& a, const stringEx& b);
    // path (in place) relative to base, a directory path ending in "/"; "../" climbs out of base.
    static void ConvToRelativePath(const stringEx& base, stringEx& path);
    // Parts of a path, in place. A path that ends in "/" or names an existing directory is all
    // directory. GetPathDir never gives an empty result ("./" when there is no directory part).
    static void GetPathDir(stringEx& path);
    static void GetPathFilename(stringEx& path);
    static void GetPathFileTitle(stringEx& path);
    static void GetPathFileExt(stringEx& path);
    static void RemovePathFileExt(stringEx& path);
    static bool HasFileExtension(const stringEx& path);

    // Status predicates (symbolic links count as what they point to); never raise.
    static bool IsFileExist(const stringEx& path) noexcept;
    static bool IsDirExist(const stringEx& path) noexcept;
    static bool IsExecutableExist(const stringEx& path) noexcept;
    // path, made full, begins with dir, an existing directory.
    static bool IsSubPathOf(const stringEx& dir, const stringEx& path) noexcept;

    // Creates the directory (with recursive, its missing parents first). An existing directory is no
    // failure; an existing entry of that name that is not a directory is.
    static void MakeDir(const stringEx& path, bool recursive);
    // MakeDir of name resolved against this directory.
    void MakeDirAt(const stringEx& name, bool recursive) const;

    // The working directory with a final "/"; SetPwd makes this directory the working directory.
    static stringEx GetPwd();
    void SetPwd() const;

    static char GetSeparatorChar() noexcept { return '/'; }
    static stringEx GetSeparator();
    static bool TrueStub() noexcept { return true; }
    static bool PathCheckStub(const stringEx&, const stringEx&) noexcept { return true; }
    static bool PathStartsWith(const stringEx& a, const stringEx& b) noexcept;
    static bool PathIsPrefixOf(const stringEx& a, const stringEx& b) noexcept { return PathStartsWith(b, a); }
    static bool PathIsProperPrefixOf(const stringEx& a, const stringEx& b) noexcept {
        return PathStartsWith(b, a) && a.Length() != b.Length();
    }
    static bool PathStartsProperlyWith(const stringEx& a, const stringEx& b) noexcept {
        return PathStartsWith(a, b) && a.Length() != b.Length();
    }
    static bool PathsEqual(const stringEx& a, const stringEx& b) noexcept { return a == b; }
    static bool PathsDiffer(const stringEx& a, const stringEx& b) noexcept { return !(a == b); }

    // ---- listing ----
    // One step over this directory's stream: the next non-directory (NextFile) or directory
    // (NextSubDir) as this path + name. An empty cookie starts a pass; false at the end of the stream
    // (the cookie is then empty) or when the directory cannot be opened. Names beginning with "."
    // only with includeHidden; "." and ".." only with includeDots.
    bool NextFile(DirCookie& cookie, stringEx& path, bool includeHidden) const;
    bool NextSubDir(DirCookie& cookie, stringEx& path, bool includeHidden, bool includeDots) const;
    // Closes a directory stream (dirExp 18 on failure; EINTR counts as closed).
    static void __ReleaseCookie(DIR* stream);

    // Appends the full paths of the files (non-directories) whose names match the wildcard pattern
    // ("?" one character, "*" any run; case-sensitive; empty means "*", also in the caller's string).
    // A pattern with a directory part lists that directory, resolved against this one. Recursive:
    // this directory's files first, then each directory below, depth first, siblings in stream order;
    // each directory (device, inode) is listed at most once. Returns the size of the list.
    uint32 GetAllFiles(std::vector<stringEx>& files, stringEx& pattern, bool recursive, bool includeHidden,
                       bool skipFailingSubDirs) const;
    // GetAllFiles without the FIFOs, devices and sockets, told apart by the type the listing gives
    // (a link counting as what it leads to), for a caller that opens what it lists: opening one of
    // them can act on it (a FIFO's writer let through, a tape rewound, a watchdog armed).
    uint32 GetAllRegularFiles(std::vector<stringEx>& files, stringEx& pattern, bool recursive,
                              bool includeHidden, bool skipFailingSubDirs) const;
    // The same for subdirectories, each yielded before what lies below it; with includeDots the "."
    // and ".." entries are listed but never entered.
    uint32 GetAllSubDirs(std::vector<stringEx>& dirs, stringEx& pattern, bool recursive, bool includeHidden,
                         bool includeDots, bool skipFailingSubDirs) const;

    // The listings by regular expression: files (GetAllFilesRegEx) or subdirectories whose name the
    // pattern finds a match in (anywhere in the name). The handle forms test with
    // stringEx::RegexTest; the text forms search with stringEx::RegexFind (newline-sensitive,
    // extended, ignoring case unless caseSensitive, convert as given). A null handle or an empty
    // pattern raises dirExp 2. Files: this directory's first, then (recursive) those below each
    // subdirectory; a failing descent that may be skipped ends the descents of its directory.
    // Subdirectories: each one, then (recursive) what lies below it, except paths that end in one of
    // the two suffixes; a failing descent that may be skipped is dropped. Failures are not wrapped.
    // Result: the number of entries appended.
    uint32 GetAllFilesRegEx(std::vector<stringEx>& files, const RegexHandle& regex, bool recursive,
                            bool includeHidden, bool skipFailingSubDirs) const;
    uint32 GetAllFilesRegEx(std::vector<stringEx>& files, const stringEx& pattern, bool recursive,
                            bool includeHidden, bool convert, bool skipFailingSubDirs,
                            bool caseSensitive) const;
    uint32 _GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const stringEx& pattern, bool recursive,
                               bool includeHidden, bool includeDots, bool convert, bool skipFailingSubDirs,
                               bool caseSensitive, const stringEx& dotSuffix,
                               const stringEx& dotDotSuffix) const;
    uint32 _GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const RegexHandle& regex, bool recursive,
                               bool includeHidden, bool includeDots, bool skipFailingSubDirs,
                               const stringEx& dotSuffix, const stringEx& dotDotSuffix) const;
    // The above with the suffixes "/." and "/..".
    uint32 GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const stringEx& pattern, bool recursive,
                              bool includeHidden, bool includeDots, bool convert, bool skipFailingSubDirs,
                              bool caseSensitive) const;
    uint32 GetAllSubDirsRegEx(std::vector<stringEx>& dirs, const RegexHandle& regex, bool recursive,
                              bool includeHidden, bool includeDots, bool skipFailingSubDirs) const;

    // ---- whole files ----
    // The whole file, read under a shared lock, as raw bytes (wstringEx: native 4-byte units; 1 to 3
    // trailing bytes are dropped). The output is empty after any failure.
    static void ReadFile(const stringEx& path, byteEx& content);
    static void ReadFile(const stringEx& path, stringEx& content);
    static void ReadFile(const stringEx& path, wstringEx& content);
    void ReadFileAt(const stringEx& name, byteEx& content) const;
    void ReadFileAt(const stringEx& name, stringEx& content) const;
    void ReadFileAt(const stringEx& name, wstringEx& content) const;
    // Replaces (or, with append, extends) the whole file under an exclusive lock. A replaced regular
    // file keeps its old content until the new one is safely on disk: it goes to a temporary file
    // "zr...tmp" beside the file and is renamed over it. A save killed meanwhile (SIGKILL) leaves
    // that temporary file behind, the file itself whole; nothing is lost. The file is written in
    // place instead where a new file cannot take its place as it is: in a folder that refuses new
    // files, for a file of more than one name (hard links: every name reads the new content, the
    // link count stays), and for a file whose owner or group the writer cannot give a new file (it
    // keeps them). Its new length is secured first (room, the bytes past the old end, the file size
    // limit), so that a full disk or a size limit leaves the old content; but such a save is not
    // atomic: a kill, a crash or an I/O error during the overwrite leaves the file part old, part new.
    // A file that does not exist yet appears only with its whole content (by the rename; with append,
    // when it is opened). Meanwhile it is locked through a placeholder beside it, an empty hidden file
    // ".<name>.zrlock" (where that name is too long, or is taken by anything but an empty file with
    // one name left behind by a killed save: ".zr<hash of the path>.zrlock"), readable by every user,
    // which every saver of a new file takes (WriteFile, DuplicateFile, the registry's and the CSV
    // writer's saves), whichever user runs it, so that a second saver of the same new file fails as
    // it would at a locked file ("SetShareMode - failed set file sharing mode", naming the path it
    // was given). The placeholder goes when the save ends; one left by a killed save, of any user,
    // is taken over and removed where the folder allows (a sticky folder keeps another user's).
    // Anything else that bears such a name is never waited on, followed or removed, and neither is
    // another user's placeholder that may not be read (made private by an older build); where
    // neither name can serve, the save goes on without that lock. A move never takes it.
    // Every step works in the folder the save found the file in when it began, wherever that folder
    // goes meanwhile (renamed, its path turned into a link): the file lands there beside its lock.
    // With sync the folder is synced after the rename too; where that sync is refused the save fails
    // with the file's own sync failure (sysfileExp 15, "CSysFile::Flush - failed flush the file",
    // naming the file) while the new content is already in place. A file system that cannot sync a
    // folder, or a folder that may be written and searched but not read, leaves the rename unsynced.
    static void WriteFile(const stringEx& path, const byteEx& content, bool sync = false,
                          bool append = false);
    static void WriteFile(const stringEx& path, const stringEx& content, bool sync = false,
                          bool append = false);
    static void WriteFile(const stringEx& path, const wstringEx& content, bool sync = false,
                          bool append = false);
    void WriteFileAt(const stringEx& name, const byteEx& content, bool sync = false,
                     bool append = false) const;
    void WriteFileAt(const stringEx& name, const stringEx& content, bool sync = false,
                     bool append = false) const;
    void WriteFileAt(const stringEx& name, const wstringEx& content, bool sync = false,
                     bool append = false) const;

    // ---- special directories, temporary names, PATH search ----
    static stringEx GetHomeDir();
    static stringEx GetSysConfigDir();
    static stringEx GetTempDir();
    // A file name not taken yet in the temporary directory / in this directory (dirExp 1 when this
    // directory is empty or gone). Only tested, never reserved: create it with O_CREAT | O_EXCL.
    static stringEx GenTempFileName();
    stringEx GenTempFileNameAt() const;
    // Where the file-name part of name is found on PATH (not in the working directory).
    static stringEx FindInPath(const stringEx& name);

    // ---- file operations, attributes and links ----
    // Paths are normalised first (the caller's strings never change); messages show them as given.
    // Member forms (...At) resolve their names against this directory first.

    // Copies the source's bytes to the destination. The copy goes to a temporary file beside the
    // destination and is renamed over it when complete, so a failed or killed copy leaves the old
    // destination (or none), and at most its temporary file "zr...tmp"; an existing destination is
    // written in place instead where WriteFile writes a file in place (a folder that refuses new
    // files, more than one name, an owner or group the writer cannot give), with the same limits,
    // from a whole copy of the source made first (a nameless file, or memory where none can be made);
    // a destination that is a symbolic link has the file it leads to written. Without overwrite an existing
    // destination, also one that appears meanwhile, is never replaced. The source must be a regular file
    // other than the destination. A new copy gets the source's permission bits (less the umask), a replaced
    // one keeps its own. A new destination is locked meanwhile through the placeholder beside it
    // that every saver of a new file takes (".<name>.zrlock", or ".zr<hash of the path>.zrlock"; see
    // WriteFile): a second saver of it fails, and the placeholder goes with the copy. With sync the
    // folder is synced after the rename as WriteFile syncs it: a refused sync fails the copy (dirExp
    // 15 around "CSysFile::Flush - failed flush the file") with the copy already in place. dirExp 15.
    static void DuplicateFile(const stringEx& source, const stringEx& destination, bool overwrite, bool sync);
    // Removes a file (a link as a link); nothing there, a directory or a dangling link is no failure.
    // dirExp 14.
    static void RemoveFile(const stringEx& path);
    // Moves a file by a hard link and an unlink, with overwrite onto an existing file by one rename;
    // across file systems by a copy and an unlink. Either way the target name itself is replaced,
    // as by a rename: a symbolic link there is replaced, the file it leads to never written, also
    // where it leads nowhere or to a directory (without overwrite such a link is an existing target);
    // a directory itself in the target's place is refused. A target that already is the source's
    // file stays, and the move succeeds. dirExp 16.
    static void TransferFile(const stringEx& source, const stringEx& target, bool overwrite);
    // RemoveFile / TransferFile, retried once after opening the owner's write and search bits of the
    // (source's) parent directory, whose bits are put back afterwards. ignoreFailure drops every
    // failure; a missing file or source is no failure.
    static void ForceRemoveFile(const stringEx& path, bool ignoreFailure);
    static void ForceTransferFile(const stringEx& source, const stringEx& target, bool ignoreFailure,
                                  bool overwrite);
    // Closes the file and removes it with ForceRemoveFile (nothing when it is not open). Also lets
    // the sysfileExp of the close through.
    static void CloseAndRemoveFile(CSysFile& file, bool ignoreFailure);
    // chmod (dirExp 5); the whole mode word of the path's status, file-type bits included (dirExp 4).
    static void SetAttributes(const stringEx& path, int32 mode);
    static int32 GetAttributes(const stringEx& path);
    // A hard link newPath to existingPath (dirExp 24).
    static void MakeHardLink(const stringEx& newPath, const stringEx& existingPath);
    // A symbolic link shortcutPath to targetPath; when arguments or a working folder are given, a
    // shell script (mode 0755 less the umask) that changes to the working folder and runs the target
    // with the arguments and its own arguments. The target and the folder are quoted so that the shell
    // takes them literally; the arguments are shell text as the caller wrote it: never build them
    // from untrusted input. The comment's lines become comment lines of the script. dirExp 23.
    static void MakeSymbolicLink(const stringEx& shortcutPath, const stringEx& targetPath,
                                 const stringEx& arguments, const stringEx& comment,
                                 const stringEx& workFolder);
    void DuplicateFileAt(const stringEx& source, const stringEx& destination, bool overwrite,
                         bool sync) const;
    void RemoveFileAt(const stringEx& path) const;
    void TransferFileAt(const stringEx& source, const stringEx& target, bool overwrite) const;
    // With ignoreFailure a name that cannot be resolved is used as far as it was resolved.
    void ForceRemoveFileAt(const stringEx& path, bool ignoreFailure) const;
    void ForceTransferFileAt(const stringEx& source, const stringEx& target, bool ignoreFailure,
                             bool overwrite) const;
    void SetAttributesAt(const stringEx& path, int32 mode) const;
    int32 GetAttributesAt(const stringEx& path) const;

    // ---- directory tree operations ----
    // Removes the directory after its content: with removeFiles the non-directories of every level
    // (links as links), with removeSubDirs the subdirectories with theirs. A link is never followed,
    // the path's own last component included: a link, even to a directory, is no directory to remove
    // (nothing happens). Nothing there is no failure. dirExp 9 (2 for an empty path).
    static void RemoveDir(const stringEx& path, bool removeFiles, bool removeSubDirs);
    // Moves the tree into a new target directory (made with its missing parents) and removes the
    // emptied source directories; files keep their identity on one file system. Links are moved as
    // links and never followed. A failure midway leaves the tree split between the two places.
    // dirExp 11.
    static void TransferDir(const stringEx& source, const stringEx& target);
    // Copies the source directory into the target: with recursive its subdirectories (with
    // copySubFiles their whole content, without only one level of empty directories), with
    // copySubFiles its files. Links to directories are followed, but each directory is entered once
    // and the target never: a link to one already entered is copied as a link. An existing target is
    // left alone unless overwrite. dirExp 10.
    static void DuplicateDir(const stringEx& source, const stringEx& target, bool overwrite, bool recursive,
                             bool copySubFiles, bool sync);
    void RemoveDirAt(const stringEx& path, bool removeFiles, bool removeSubDirs) const;
    void TransferDirAt(const stringEx& source, const stringEx& target) const;
    void DuplicateDirAt(const stringEx& source, const stringEx& target, bool overwrite, bool recursive,
                        bool copySubFiles, bool sync) const;

    // ---- backups ----
    // This directory as the backup directory of files. BackupFile copies the file (unless keep is 0)
    // as title "@" local-time stamp "." extension, never replacing a backup of the same second, then
    // removes the oldest backups of the file beyond keep (failures are logged, not raised). Only
    // names of exactly that shape belong to a file's backups. RestoreFile moves the oldest backup
    // over the file in one step (each in turn, failures logged) and answers whether one was moved.
    void BackupFile(const stringEx& file, uint32 keep, bool sync) const;
    bool RestoreFile(const stringEx& file) const;

    // ---- storage information and mount table ----
    // The file system under this directory: fragment and block sizes, read-only flag (when asked),
    // space an unprivileged user may still fill and total space in bytes. dirExp 21.
    void GetStorageTopology(int32& fragmentSize, int32& blockSize, bool* readOnly) const;
    void GetSpaceInfo(uint64_t& available, uint64_t& total) const;
    // Appends the whole file, read through stdio in blocks of 1024 bytes; on any failure the result
    // is empty, also of what it held before.
    static void ReadWholeCFile(byteEx& buffer, stringEx& result, const stringEx& path) noexcept;
    // The mounted file systems from /etc/mtab, /etc/mnttab or the output of "mount"; returns their
    // number (0 and an empty table when nothing can be read).
    static int32 ReadMountTable(std::vector<MountEntry>& table) noexcept;

private:
    stringEx m_path;
};

} // namespace Zorv
