// CDir: reading and writing whole files.
//
// Reading takes a shared lock, sizes one block from the file's status and reads
// straight into it through the file layer's whole-file reader; a regular file is
// read on to its end, so a file that grew, one larger than a single system read
// takes, and a /proc file that reports size 0 all arrive whole. The block becomes
// the output's storage without a copy.
//
// Writing takes an exclusive lock. Appending writes every byte at the end.
// Replacing a regular file writes the new content to a temporary file in the
// same directory, forces it to disk and renames it over the target, so a write
// that fails (full device, size limit, read-only directory) leaves the old
// content in place; the new file takes the old one's permission bits and, where
// allowed, owner. Where a new file cannot take the old one's place as it is (a
// folder that refuses new files, hard links, an owner or group the writer cannot
// give), the file is written in place with its new length secured first (see
// dir/replace_file.h).
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dir/cdir.h"
#include "dir/replace_file.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "file/sysfile.h"
#include "file/wholefile.h"

namespace Zorv {

namespace {

// Length 0 without writing to a buffer shared with copies.
template <class S> void EmptyOutput(S& out) {
    if (out.UseCount() == 1)
        out.SetLengthInPlace(0);
    else
        out = S();
}

// Bytes of the first block: the size for bytes, size + 1 for 8-bit text, size /
// 4 + 2 units for wide text (room for an incomplete last unit and the
// terminator).
template <class S> uint64_t InitialBytes(uint64_t size) {
    using T = typename S::value_type;
    if constexpr (sizeof(T) == 4)
        return (size / 4 + 2) * 4;
    else
        return size + S::kTerm;
}

template <class S> void ReadWhole(const stringEx& path, S& out) {
    using T = typename S::value_type;
    constexpr uint64_t kTermBytes = S::kTerm * sizeof(T);

    EmptyOutput(out);
    if (path.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::ReadFile - read what ?"), 2);

    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
    // hanging; the size request then refuses it as any unseekable file.
    CSysFile file;
    file.Open(path, FILE_READ, O_NONBLOCK, FILE_SHARE_SHARED, 0666, 0);

    struct stat64 st;
    const bool statOk = ::fstat64(static_cast<int>(file.GetHandle()), &st) == 0;
    const bool regular = statOk && S_ISREG(st.st_mode);
    if (statOk && S_ISDIR(st.st_mode)) {
        unsigned char c;
        file.Read(&c, 1); // raises: the file refers to a directory
    }
    const uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : static_cast<uint64_t>(file.GetSize());

    detail::file::ReadBlock block(InitialBytes<S>(size));
    const uint64_t total = detail::file::ReadToEnd(file, block, size, kTermBytes, sizeof(T), regular);
    file.Close();

    const uint64_t units = total / sizeof(T);
    if (units == 0 && kTermBytes == 0) return; // empty bytes: the output stays empty
    if constexpr (S::kTerm != 0) reinterpret_cast<T*>(block.Data())[units] = T();
    const uint64_t capacity = block.Size() / sizeof(T) * sizeof(T);
    out.Attach(block.Data(), units * sizeof(T), capacity);
    block.Release();
}

template <class S> void WriteWhole(const stringEx& path, const S& content, bool sync, bool append) {
    using T = typename S::value_type;
    if (path.Length() == 0) throw dirExp(stringEx::WrapLiteral("CDir::WriteFile - write what ?"), 2);
    const void* data = content.CStr();
    const uint64_t bytes = content.Length() * sizeof(T);

    // A file that exists is opened and locked; a new one is locked through its placeholder (as every
    // saver of a new file locks it) and made only when its content is in place.
    detail::dir::NewFileLock newLock;
    CSysFile file;
    struct stat64 st {};
    detail::dir::SaveFolder folder;
    const bool exists = detail::dir::HoldTarget(path, FILE_CREATE, 0, file, st, folder, newLock);
    if (append) {
        // Made now, under the new file's lock; its own lock takes over before that one goes.
        if (!exists)
            folder.OpenFile(file, FILE_WRITE, FILE_CREATE | O_NOFOLLOW, FILE_SHARE_EXCLUSIVE, 0666, 0);
        file.SeekFromEnd(0);
        file.Write(data, bytes);
        if (sync) file.Flush();
        file.Close();
        return;
    }
    if (!exists || S_ISREG(st.st_mode)) {
        detail::dir::ReplaceOptions options;
        options.where = "CDir::WriteFile";
        options.old = exists ? &st : nullptr;
        options.syncDir = sync;
        if (exists) {
            options.inPlace = &file;
            options.inPlaceContent = [&] { return detail::dir::InPlaceContent{data, nullptr, bytes}; };
        }
        detail::dir::ReplaceFile(folder, options, [&](CSysFile& temp) { temp.Write(data, bytes); });
    } else {
        // Devices and pipes have no content to keep: write in place.
        file.SeekFromBegin(0);
        file.ResizeToCurrentPos();
        file.Write(data, bytes);
        if (sync) file.Flush();
    }
    file.Close();
}

} // namespace

void CDir::ReadFile(const stringEx& path, byteEx& content) {
    ThrowOnly<fileExp, dirExp>([&] { ReadWhole(path, content); });
}
void CDir::ReadFile(const stringEx& path, stringEx& content) {
    ThrowOnly<fileExp, dirExp>([&] { ReadWhole(path, content); });
}
void CDir::ReadFile(const stringEx& path, wstringEx& content) {
    ThrowOnly<fileExp, dirExp>([&] { ReadWhole(path, content); });
}

void CDir::ReadFileAt(const stringEx& name, byteEx& content) const {
    stringEx p(name);
    ResolvePath(p);
    ReadFile(p, content);
}
void CDir::ReadFileAt(const stringEx& name, stringEx& content) const {
    stringEx p(name);
    ResolvePath(p);
    ReadFile(p, content);
}
void CDir::ReadFileAt(const stringEx& name, wstringEx& content) const {
    stringEx p(name);
    ResolvePath(p);
    ReadFile(p, content);
}

void CDir::WriteFile(const stringEx& path, const byteEx& content, bool sync, bool append) {
    ThrowOnly<fileExp, dirExp>([&] { WriteWhole(path, content, sync, append); });
}
void CDir::WriteFile(const stringEx& path, const stringEx& content, bool sync, bool append) {
    ThrowOnly<fileExp, dirExp>([&] { WriteWhole(path, content, sync, append); });
}
void CDir::WriteFile(const stringEx& path, const wstringEx& content, bool sync, bool append) {
    ThrowOnly<fileExp, dirExp>([&] { WriteWhole(path, content, sync, append); });
}

void CDir::WriteFileAt(const stringEx& name, const byteEx& content, bool sync, bool append) const {
    stringEx p(name);
    ResolvePath(p);
    WriteFile(p, content, sync, append);
}
void CDir::WriteFileAt(const stringEx& name, const stringEx& content, bool sync, bool append) const {
    stringEx p(name);
    ResolvePath(p);
    WriteFile(p, content, sync, append);
}
void CDir::WriteFileAt(const stringEx& name, const wstringEx& content, bool sync, bool append) const {
    stringEx p(name);
    ResolvePath(p);
    WriteFile(p, content, sync, append);
}

} // namespace Zorv
