// CDir: the file system under a directory (fragment and block sizes, read-only flag, space) and
// the table of mounted file systems, read from the mount file or from the output of "mount".
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dir/cdir.h"
#include "dir/mount_table.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/cfile.h"
#include "file/pipe.h"
#include "process/process.h"
#include "process/process_create.h"
#include "string/split.h"

extern char** environ;

namespace Zorv {

// ---- storage ----

void CDir::GetStorageTopology(int32& fragmentSize, int32& blockSize, bool* readOnly) const {
    ThrowOnly<dirExp>([&] {
        struct statvfs64 st;
        try {
            PosixStat(m_path.CStr(), st);
        } catch (const dirExp& e) {
            ErrMsg("CDir::GetStorageTopology - failed retrieve storage's topology info")
                .Context(e)
                .Throw<dirExp>(21);
        }
        fragmentSize = static_cast<int32>(st.f_frsize);
        blockSize = static_cast<int32>(st.f_bsize);
        if (readOnly) *readOnly = (st.f_flag & ST_RDONLY) != 0;
    });
}

void CDir::GetSpaceInfo(uint64_t& available, uint64_t& total) const {
    ThrowOnly<dirExp>([&] {
        struct statvfs64 st;
        try {
            PosixStat(m_path.CStr(), st);
        } catch (const dirExp& e) {
            ErrMsg("CDir::GetSpaceInfo - failed retrieve space info").Context(e).Throw<dirExp>(21);
        }
        available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
        total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    });
}

// ---- whole files through stdio ----

void CDir::ReadWholeCFile(byteEx& buffer, stringEx& result, const stringEx& path) noexcept {
    try {
        CCFile file;
        file.Open(path, stringEx::WrapLiteral("rb"));
        for (;;) {
            buffer.Clear();
            buffer.ReserveExact(1024);
            const uint64_t n = file.Read(buffer.Begin(), 1024);
            if (n == 0) break;
            result.Append(reinterpret_cast<const char*>(buffer.CStr()), n);
        }
    } catch (...) {
        result = stringEx();
    }
}

// ---- the mount table ----

namespace detail::dir {

stringEx DecodeMountEscapes(const stringEx& text) {
    if (text.FindChar('\\') == npos) return text;
    stringEx out;
    const uint64_t n = text.Length();
    for (uint64_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 3 < n) {
            const char a = text[i + 1], b = text[i + 2], d = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                const int value = (a - '0') * 64 + (b - '0') * 8 + (d - '0');
                // Only what the system escapes in the table: blank, tab, line feed, backslash.
                if (value == ' ' || value == '\t' || value == '\n' || value == '\\') {
                    out.PushBack(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.PushBack(c);
    }
    return out;
}

int32 ParseMountText(const stringEx& source, int32 pointField, std::vector<MountEntry>& table) {
    stringEx text = source;
    text.ReplaceSpans(stringEx::WrapLiteral(" \t"), stringEx::WrapLiteral(" "));
    std::vector<TextRange> lines;
    text.SplitRanges(lines, stringEx::WrapLiteral("\n"));
    const stringEx blank = stringEx::WrapLiteral(" ");
    int32 count = 0;
    for (const TextRange& range : lines) {
        stringEx line = stringEx::SubCopy(text, range.offset, range.length);
        line.TrimRightInPlace();
        line.TrimLeftInPlace();
        if (line.IsEmpty() || line.FindChar(' ') == npos) continue;
        MountEntry entry;
        entry.device = line.GetField(blank, 0);
        entry.mountPoint = CDir::NormalizeDirPath(DecodeMountEscapes(line.GetField(blank, pointField)));
        table.push_back(entry);
        ++count;
    }
    return count;
}

stringEx RunForOutput(const stringEx& commandLine) {
    // Standard output and standard error on one pipe, standard input on another; the child is
    // collected by the process layer, so nothing waits for it here. Its end shows as the end of the
    // output once it has ended, as the process layer keeps no copy of the child's ends.
    CPipe out, in;
    CProcess child;
    child.Create(&out, &in, commandLine, EmptyString, std::vector<stringEx>(), kKeepPriority, false, false);
    in.Close();
    stringEx text;
    char buf[1024];
    for (;;) {
        const uint64_t n = out.Read(buf, sizeof buf, false);
        if (n == 0) break;
        text.Append(buf, n);
    }
    return text;
}

} // namespace detail::dir

int32 CDir::ReadMountTable(std::vector<MountEntry>& table) noexcept {
    try {
        table.clear();
        stringEx text;
        byteEx buffer;
        for (const char* file : {"/etc/mtab", "/etc/mnttab"}) {
            const stringEx path = stringEx::WrapLiteral(file);
            if (text.IsEmpty() && IsFileExist(path)) ReadWholeCFile(buffer, text, path);
        }
        int32 pointField = 1;
        if (text.IsEmpty()) {
            text = detail::dir::RunForOutput(stringEx::WrapLiteral("mount"));
            pointField = 2; // "device on mount-point type ..."
            if (text.IsEmpty()) return 0;
        }
        return detail::dir::ParseMountText(text, pointField, table);
    } catch (...) {
        table.clear();
        return 0;
    }
}

} // namespace Zorv
