// The temporary directory, temporary files and the table of temporary paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dir/cdir.h"
#include "envMgr/env_mgr.h"
#include "error/errmsg.h"
#include "file/sysfile.h"

namespace Zorv {

namespace {

constexpr int kTempFileAttempts = 32;
// A record is given up when its count of failed removals goes past this.
constexpr uint32_t kMaxFailures = 99;

// "//\\": between a recorded path and its count of failed removals.
const stringEx& CountSeparator() {
    static const stringEx separator = stringEx::WrapLiteral("//\\\\");
    return separator;
}

// The path without a final "/" ("/" itself becomes empty), so that prefixes compare by component.
stringEx Trimmed(stringEx path) {
    while (path.Length() && path[path.Length() - 1] == '/')
        path.Resize(path.Length() - 1);
    return path;
}

// The path with its links resolved, or empty when it does not resolve.
stringEx RealPathOf(const stringEx& path) {
    stringEx out;
    if (char* real = ::realpath(path.CStr(), nullptr)) {
        out = stringEx(real);
        std::free(real);
    }
    return out;
}

// True when dir is path itself or a directory above it.
bool Covers(const stringEx& dir, const stringEx& path) {
    const stringEx d = Trimmed(dir), p = Trimmed(path);
    if (d.IsEmpty()) return true; // the root covers everything
    return p == d || (p.Length() > d.Length() && p.StartsWith(d) && p[d.Length()] == '/');
}

// True when removing path would remove "/", the home, working or system temporary directory or a
// directory above one of them, whether path names it directly or through links.
bool IsProtected(const stringEx& path) {
    stringEx full = path;
    CDir::ConvToFullPath(full);
    std::vector<stringEx> keep;
    for (stringEx k : {CDir::GetHomeDir(), CDir::GetPwd(), CDir::GetTempDir()}) {
        try {
            CDir::ConvToFullPath(k);
        } catch (const zrExp&) {
        }
        keep.push_back(k);
        keep.push_back(RealPathOf(k));
    }
    for (const stringEx& candidate : {full, RealPathOf(full)}) {
        if (candidate.IsEmpty()) continue;
        if (Trimmed(candidate).IsEmpty()) return true;
        for (const stringEx& k : keep)
            if (!k.IsEmpty() && Covers(candidate, k)) return true;
    }
    return false;
}

void GuardRemoval(const stringEx& path) {
    if (IsProtected(path))
        ErrMsg("CEnvMgr::PurgeRecordedPaths", "refusing to remove a protected directory")
            .Add("path", path)
            .Throw<dirExp>(9);
}

// Removes a path without following a link: a link is removed itself, a directory with everything
// in it (links inside as links), anything else as a file. Nothing there is no failure; a protected
// directory is refused (dirExp).
void RemoveGuarded(const stringEx& path) {
    struct stat st;
    if (::lstat(path.CStr(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        ErrMsg("CEnvMgr::PurgeRecordedPaths", "can not examine the path")
            .Add("path", path)
            .AddSysError(errno)
            .Throw<dirExp>(9);
    }
    GuardRemoval(path);
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(path.CStr()) != 0 && errno != ENOENT)
            ErrMsg("CEnvMgr::PurgeRecordedPaths", "failed remove link")
                .Add("path", path)
                .AddSysError(errno)
                .Throw<dirExp>(14);
    } else if (S_ISDIR(st.st_mode)) {
        CDir::RemoveDir(path, true, true);
        if (::lstat(path.CStr(), &st) == 0)
            ErrMsg("CEnvMgr::PurgeRecordedPaths", "directory still present")
                .Add("path", path)
                .Throw<dirExp>(9);
    } else {
        CDir::ForceRemoveFile(path, false);
    }
}

// Creates file with mode 0600 when it does not exist yet, so that a save keeps that mode.
void CreatePrivate(const stringEx& file) {
    const int fd = ::open(file.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

bool HasRecords(const CFakeRegistry& table) {
    return table.GetValueCount() != 0 || table.GetSubkeyCount() != 0;
}

} // namespace

// ---- temporary directory and files ----

stringEx CEnvMgr::GetTempDir() {
    CFastLockGuard guard(m_tempDirLock);
    if (m_tempDir.IsEmpty()) {
        try {
            m_tempDir = CDir::GetTempDir();
        } catch (const zrExp&) {
            m_tempDir = stringEx::WrapLiteral("./tmp");
        }
        try {
            CDir::ConvToFullPath(m_tempDir);
        } catch (const zrExp&) {
        }
    }
    return m_tempDir;
}

void CEnvMgr::SetTempDir(const stringEx& path, bool clear) {
    CFastLockGuard guard(m_tempDirLock);
    m_tempDir = stringEx(path.CStr(), path.Length());
    if (!m_tempDir.IsEmpty()) {
        try {
            Expand(m_tempDir, this, m_openDelim, m_closeDelim, m_escapeChar, m_escapePair, 0);
        } catch (const zrExp&) {
            // A variable that is not a string: the path stays as given.
            m_tempDir = stringEx(path.CStr(), path.Length());
        }
        try {
            CDir::ConvToFullPath(m_tempDir);
        } catch (const zrExp&) {
        }
        if (clear) {
            try {
                struct stat st;
                // A link in place of the directory is left alone, as the directory layer does.
                if (::lstat(m_tempDir.CStr(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveGuarded(m_tempDir);
            } catch (const zrExp&) {
            }
        }
    }
    if (m_tempDir.IsEmpty()) GetTempDir();
}

bool CEnvMgr::CreateTempFile(CSysFile& file, int32 access, int32 attributes) {
    try {
        CDir dir;
        {
            CFastLockGuard guard(m_tempDirLock);
            file.Close();
            if (m_tempDir.IsEmpty()) GetTempDir();
            dir.Open(m_tempDir, true, false);
        }
        for (int attempt = 0; attempt < kTempFileAttempts; ++attempt) {
            try {
                const stringEx name = dir.GenTempFileNameAt();
                if (name.IsEmpty()) return false;
                // Mode 0000: nobody opens the file again by its name; this descriptor keeps its access.
                file.Open(name, access, FILE_CREATE_NEW, FILE_SHARE_EXCLUSIVE, 0,
                          static_cast<uint32_t>(attributes));
                return true;
            } catch (const zrExp&) {
            }
        }
        return false;
    } catch (...) {
        return false;
    }
}

// ---- the table ----

stringEx CEnvMgr::GetTableFile() const {
    CFastLockGuard guard(const_cast<FAST_PCLOCK&>(m_tempPathsLock));
    return m_tableFile;
}

bool CEnvMgr::SaveTableWithBackup(const stringEx& file, CFakeRegistry& table) {
    int mark = 0;
    stringEx backup = file;
    try {
        backup += TableBackupSuffix;
        if (CDir::IsFileExist(file)) {
            CDir::ForceRemoveFile(backup, true);
            mark = 1;
            CDir::ForceTransferFile(file, backup, false, true);
        }
        mark = 2;
        CreatePrivate(file);
        table.Save(file, 0);
        mark = 3;
        CDir::ForceRemoveFile(backup, false);
        return true;
    } catch (...) {
        if (mark == 2) {
            try {
                CDir::ForceRemoveFile(file, true);
                CDir::ForceTransferFile(backup, file, true, true);
            } catch (...) {
            }
        }
        return false;
    }
}

bool CEnvMgr::PurgeRecordedPaths(CFakeRegistry& table) {
    try {
        CRegistryLockGuard guard(table);
        bool result = true;
        RegIterator it;
        stringEx name;
        while (table.NextValue(it, name)) {
            if (table.GetValueType(name) != kRegString) continue;
            stringEx text;
            table.ReadValue(name, text, EnvMgrExpandOnRead);
            const stringEx countText = text.GetFieldRef(CountSeparator(), 1);
            // Counted in unsigned 32 bits: a stored count of -5 is a very large count.
            const auto count = static_cast<uint32_t>(static_cast<int32_t>(countText.ToInteger(0, npos, 10)));
            const stringEx path = text.GetField(CountSeparator(), 0);
            try {
                RemoveGuarded(path);
                table.RemoveValue(name);
            } catch (const zrExp&) {
                const uint32_t failures = count + 1;
                if (failures > kMaxFailures) {
                    table.RemoveValue(name);
                } else {
                    stringEx record = path;
                    record += CountSeparator();
                    record.AppendUInt(failures);
                    table.WriteStringValue(name, record, EnvMgrExpandableValues);
                }
                result = false;
            }
        }
        return result;
    } catch (...) {
        return false;
    }
}

bool CEnvMgr::RegisterTempPath(const stringEx& path) {
    try {
        CFastLockGuard guard(m_tempPathsLock);
        if (m_tableFile.IsEmpty()) return false;
        stringEx full(path.CStr(), path.Length());
        Expand(full, this, m_openDelim, m_closeDelim, m_escapeChar, m_escapePair, 0);
        CDir::ConvToFullPath(full);
        m_tempPaths.WriteStringValue(path, full, EnvMgrExpandableValues);
        return SaveTableWithBackup(m_tableFile, m_tempPaths);
    } catch (...) {
        return false;
    }
}

bool CEnvMgr::UnregisterTempPath(const stringEx& path, bool save) {
    try {
        CFastLockGuard guard(m_tempPathsLock);
        if (m_tableFile.IsEmpty()) return false;
        if (m_tempPaths.HasValue(path)) {
            m_tempPaths.RemoveValue(path);
            if (save) return SaveTableWithBackup(m_tableFile, m_tempPaths);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CEnvMgr::CleanupTempPaths() {
    try {
        CFastLockGuard guard(m_tempPathsLock);
        if (m_tableFile.IsEmpty()) return false;
        if (!HasRecords(m_tempPaths)) return true;
        if (PurgeRecordedPaths(m_tempPaths)) {
            CDir::ForceRemoveFile(m_tableFile, true);
            return true;
        }
        SaveTableWithBackup(m_tableFile, m_tempPaths);
        return false;
    } catch (...) {
        return false;
    }
}

void CEnvMgr::SetTableFile(const stringEx& path) {
    CFastLockGuard guard(m_tempPathsLock);
    // A failure here is raised with the table file as far as it was made (empty for an empty path).
    m_tableFile = stringEx(path.CStr(), path.Length());
    Expand(m_tableFile, this, m_openDelim, m_closeDelim, m_escapeChar, m_escapePair, 0);
    CDir::ConvToFullPath(m_tableFile);

    stringEx backup = m_tableFile;
    backup += TableBackupSuffix;
    // The newest complete table: a save writes at least the 13 bytes of an empty image, and one
    // interrupted after moving the table to the backup may leave an empty table file. The backup
    // is read only when the table file can not be.
    CFakeRegistry loaded(nullptr);
    auto load = [&](const stringEx& file) {
        try {
            loaded.Open(file, 0);
            loaded.SetFileName(EmptyString); // dropping it never writes it back
            return true;
        } catch (const zrExp&) {
            loaded = CFakeRegistry(nullptr);
            return false;
        }
    };
    struct stat st;
    bool have = false;
    if (::stat(m_tableFile.CStr(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        have = load(m_tableFile);
    if (have)
        CDir::ForceRemoveFile(backup, true);
    else if (CDir::IsFileExist(backup))
        have = load(backup);
    // One purge of that one table.
    if (have) PurgeRecordedPaths(loaded);
    if (have && HasRecords(loaded)) {
        try {
            m_tempPaths.Merge(loaded, true, true);
        } catch (const zrExp&) {
        }
    } else {
        // Nothing to carry over; a file that can not be read is dropped as well.
        CDir::ForceRemoveFile(m_tableFile, true);
        CDir::ForceRemoveFile(backup, true);
    }
    // A failed save keeps the records in memory, due for the next save.
    if (HasRecords(m_tempPaths)) SaveTableWithBackup(m_tableFile, m_tempPaths);
}

} // namespace Zorv
