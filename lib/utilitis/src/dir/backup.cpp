// CDir as a backup directory: time-stamped copies of a file, the newest kept, the oldest restored.
//
// A backup of 'report.txt' is named 'report@<stamp>.txt', the stamp being the local time as
// year, month, day, "_", hour, minute, second ('20261213_215900'). The backup set of a file holds
// exactly the names of that shape: title, "@", digits, "_", six digits, ".", extension, compared
// literally. Other names that merely start with the title and "@" (another file's backups, a
// hand-made 'report@old.txt') are never counted, so never deleted.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include <algorithm>
#include <vector>

#include "dir/cdir.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "log/global_log.h"
#include "time/clock.h"
#include "time/time_value.h"

namespace Zorv {

namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// digits, "_", six digits.
bool IsStamp(const char* p, uint64_t n) noexcept {
    if (n < 8 || p[n - 7] != '_') return false;
    for (uint64_t i = 0; i < n; ++i)
        if (i != n - 7 && !IsDigit(p[i])) return false;
    return true;
}

// True when name is title "@" stamp "." extension.
bool IsBackupName(const stringEx& name, const stringEx& title, const stringEx& ext) {
    const uint64_t head = title.Length() + 1;
    const uint64_t tail = ext.Length() + 1;
    if (name.Length() < head + tail) return false;
    if (name.CompareRange(0, title.Length(), title) != 0 || name[title.Length()] != '@') return false;
    const uint64_t dot = name.Length() - tail;
    if (name[dot] != '.' || name.CompareRange(dot + 1, ext.Length(), ext) != 0) return false;
    return IsStamp(name.CStr() + head, dot - head);
}

// The full paths of the file's backups in dir, in no particular order.
std::vector<stringEx> BackupSet(const CDir& dir, const stringEx& title, const stringEx& ext) {
    std::vector<stringEx> all, set;
    stringEx every("*");
    dir.GetAllFiles(all, every, false, true, false);
    for (const stringEx& path : all) {
        stringEx name = path;
        CDir::GetPathFilename(name);
        if (IsBackupName(name, title, ext)) set.push_back(path);
    }
    return set;
}

bool Before(const stringEx& a, const stringEx& b) {
    return a.Compare(b) < 0;
}

void TitleAndExt(const stringEx& file, stringEx& title, stringEx& ext) {
    title = file;
    CDir::GetPathFileTitle(title);
    ext = file;
    CDir::GetPathFileExt(ext);
}

} // namespace

void CDir::BackupFile(const stringEx& file, uint32 keep, bool sync) const {
    ThrowOnly<dirExp>([&] {
        stringEx title, ext;
        TitleAndExt(file, title, ext);
        if (keep != 0) {
            stringEx name = title;
            name.Append("@")
                .Append(GetSysTime().ToString(stringEx::WrapLiteral("%Y%M%d_%H%T%S")))
                .Append(".");
            name.Append(ext);
            ResolvePath(name);
            // A backup of this second exists already: it is never replaced.
            if (!IsFileExist(name)) {
                try {
                    DuplicateFile(file, name, false, sync);
                } catch (const dirExp& e) {
                    // One made meanwhile by another caller is as good as ours.
                    if (!IsFileExist(name) ||
                        !e.GetMessage().StartsWith(stringEx::WrapLiteral(
                            "CDir::DuplicateFile - error copy file, dest already exists")))
                        throw;
                }
            }
        }
        std::vector<stringEx> set = BackupSet(*this, title, ext);
        if (set.size() <= keep) return;
        std::sort(set.begin(), set.end(), Before); // oldest first
        const size_t drop = set.size() - keep;
        for (size_t i = 0; i < drop; ++i) {
            try {
                ForceRemoveFile(set[i], false);
            } catch (const dirExp& e) {
                LogDebug("util.dir.backup", "failed remove backup file\n@ %s", e.GetMessage().CStr());
            }
        }
    });
}

bool CDir::RestoreFile(const stringEx& file) const {
    return ThrowOnly<dirExp>([&] {
        stringEx title, ext;
        TitleAndExt(file, title, ext);
        std::vector<stringEx> set = BackupSet(*this, title, ext);
        std::sort(set.begin(), set.end(), Before); // oldest first
        for (const stringEx& backup : set) {
            try {
                // One rename: the file is replaced only by a backup that made it.
                TransferFile(backup, file, true);
                return true;
            } catch (const dirExp& e) {
                LogDebug("util.dir.restore", "failed restore the backup file\n  from = %s\n  to   = %s\n@ %s",
                         backup.CStr(), file.CStr(), e.GetMessage().CStr());
            }
        }
        return false;
    });
}

} // namespace Zorv
