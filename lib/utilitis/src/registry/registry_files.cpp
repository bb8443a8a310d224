// Loading and saving keys: files, data objects and memory; Flush.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "dir/cdir.h"
#include "dir/replace_file.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "file/byteio.h"
#include "file/dataobj.h"
#include "file/file_codes.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "isxf/isxf_basic.h"
#include "isxf/raw_mem_io.h"
#include "registry/reg_compiled.h"
#include "registry/registry_impl.h"

namespace Zorv {

using namespace detail::registry;

namespace {

constexpr uint64_t kFileBuffer = 8192;
// What a data source that cannot tell its size may deliver.
constexpr int64_t kStreamBudget = int64_t(1) << 30;
constexpr int32 kRegCodeRead = 4;

// "<where> - <what>\n", the file name line when path is given, then "@ " and the caught message.
[[noreturn]] void Rewrap(const char* where, const char* what, const stringEx* path, const zrExp& caught,
                         int32 code) {
    ErrMsg msg(where, what);
    if (path) msg.Add("file name", *path);
    msg.Context(caught).Throw<regExp>(code);
}

// Creates the folder of path when it does not exist.
void MakeFolderOf(const stringEx& path) {
    if (path.IsEmpty()) return;
    stringEx dir(path.CStr(), path.Length());
    CDir::GetPathDir(dir);
    if (!CDir::IsDirExist(dir)) CDir::MakeDir(dir, true);
}

stringEx FullPath(const stringEx& path) {
    stringEx full = OwnedText(path);
    CDir::ConvToFullPath(full);
    return full;
}

} // namespace

// ---- loading ----

void CFakeRegistry::Open(const stringEx& path, int64_t offset) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        try {
            MakeFolderOf(path);
            CSysFile file;
            file.Open(path, FILE_READ, FILE_CREATE, FILE_SHARE_SHARED, 0666, 0);
            int64_t budget;
            if (offset == 0) {
                // Named before the parse: a file that fails to parse can be repaired by a save.
                node.m_fileName = FullPath(path);
                budget = file.GetSize();
            } else if (offset > 0) {
                file.SeekFromBegin(offset);
                budget = file.GetSize() - offset;
            } else {
                file.SeekFromEnd(offset);
                budget = -offset;
            }
            if (budget <= 0) return;
            CBufferedSeekableSource<CSysFile> source(
                file, static_cast<uint64_t>(std::min<int64_t>(budget, kFileBuffer)));
            RegParse(source, budget, node.m_values, node.m_subkeys, node.m_lastChange);
        } catch (const dirExp& e) {
            Rewrap("CFakeRegistry::Open", "unable to create the path folder", &path, e, kRegCodeRead);
        } catch (const ioExp& e) {
            Rewrap("CFakeRegistry::Open", "failed open file", &path, e, kRegCodeRead);
        }
    });
}

void CFakeRegistry::OpenInHome(const stringEx& name) {
    ThrowOnly<regExp>([&] {
        stringEx path = CDir::GetHomeDir();
        path += name;
        Open(path, 0);
    });
}

void CFakeRegistry::OpenInBaseDir(const stringEx& name) {
    ThrowOnly<regExp>([&] {
        stringEx path = CDir::GetSysConfigDir();
        path += name;
        Open(path, 0);
    });
}

void CFakeRegistry::Open(CSysFile& file) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        try {
            const int64_t budget = file.GetSize() - file.GetPosition();
            if (budget < 1) return;
            CBufferedSeekableSource<CSysFile> source(
                file, static_cast<uint64_t>(std::min<int64_t>(budget, kFileBuffer)));
            RegParse(source, budget, node.m_values, node.m_subkeys, node.m_lastChange);
        } catch (const ioExp& e) {
            Rewrap("CFakeRegistry::Open", "failed open file", nullptr, e, kRegCodeRead);
        }
    });
}

void CFakeRegistry::Open(TDataSource& source, const int64_t& size) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        try {
            if (size <= 0 && size != kIsxfUnbounded) return;
            RegParse(source, size, node.m_values, node.m_subkeys, node.m_lastChange);
        } catch (const ioExp& e) {
            Rewrap("CFakeRegistry::Open", "failed reading data source", nullptr, e, kRegCodeRead);
        }
    });
}

void CFakeRegistry::Open(TDataSource& source) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        try {
            int64_t budget = kStreamBudget;
            if (auto* seekable = dynamic_cast<TSeekableSource*>(&source)) {
                budget = seekable->GetSize() - seekable->Tell();
                if (budget <= 0) return;
            } else if (source.IsEof()) {
                return;
            }
            RegParse(source, budget, node.m_values, node.m_subkeys, node.m_lastChange);
        } catch (const ioExp& e) {
            Rewrap("CFakeRegistry::Open", "failed reading data source", nullptr, e, kRegCodeRead);
        }
    });
}

void CFakeRegistry::Open(CByteIO& io) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        const int64_t length = static_cast<int64_t>(io.Length());
        if (io.GetPosition() >= length) return;
        RegParse(io, length - io.GetPosition(), node.m_values, node.m_subkeys, node.m_lastChange);
    });
}

void CFakeRegistry::Open(const void* data, size_t size) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        if (size == 0) return;
        // A block beyond the signed range is read as far as the budget can count.
        const int64_t budget = size > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
        CRawMemIO raw(data, budget);
        RegParse(raw, budget, node.m_values, node.m_subkeys, node.m_lastChange);
    });
}

// ---- saving ----

namespace {

// Whether a file that refused its sync is one that has nothing to bring to a disk: a pipe or a device
// such as /dev/null refuses the call as unsupported. (The sync is asked once more for its error
// number, which the raised exception does not keep.)
bool SyncUnsupported(const CSysFile& file) {
    const int fd = static_cast<int>(file.GetHandle());
    struct stat64 st;
    if (::fstat64(fd, &st) != 0 || S_ISREG(st.st_mode)) return false;
    if (RetryOnEintr([&] { return ::fsync(fd); }) == 0) return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

// The image of a key written to a file through the save's buffer, then out and to the disk.
void CompileToFile(RegistryNode& node, CSysFile& file) {
    CBufferedSeekableSink<CSysFile> sink(file, kFileBuffer);
    RegCompile<TDataSink>(sink, node.m_values, node.m_subkeys, node.m_lastChange, node.m_compiledSizeLimit);
    try {
        sink.Flush();
    } catch (const sysfileExp& e) {
        // Every byte went out and only the sync was refused by a target that cannot be synced: the
        // image is whole where it went. A failed write or a refused sync of a regular file fails.
        if (e.GetCode() != FileErr::Flush || sink.Pending() != 0 || !SyncUnsupported(file)) throw;
    }
}

} // namespace

void CFakeRegistry::Save(const stringEx& path, int64_t offset) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::Save");
        CFastLockGuard guard(node.m_lock);
        try {
            MakeFolderOf(path);
            // Opened without truncation: the exclusive lock keeps other loads and saves out while
            // the old content stays in place until the new one is complete. A new file is locked
            // through its placeholder, as every saver of a new file locks it.
            detail::dir::NewFileLock newLock;
            CSysFile file;
            struct stat64 st {};
            detail::dir::SaveFolder folder;
            const bool exists = detail::dir::HoldTarget(path, FILE_CREATE, 0, file, st, folder, newLock);
            if (!exists && offset != 0) {
                // An image placed within a new file: the file is made now, under the new file's lock.
                folder.OpenFile(file, FILE_WRITE, FILE_CREATE | O_NOFOLLOW, FILE_SHARE_EXCLUSIVE, 0666, 0);
            }
            const bool regular = !exists || S_ISREG(st.st_mode);
            if (offset == 0 && regular) {
                detail::dir::ReplaceOptions options;
                options.where = "CFakeRegistry::Save";
                options.old = exists ? &st : nullptr;
                options.flush = false; // the sink's flush syncs the new content
                options.syncDir = true;
                if (exists) options.inPlace = &file;
                // In place, the image is whole in memory before the file is touched.
                std::string image;
                options.inPlaceContent = [&] {
                    detail::dir::HeldContentSink sink(image);
                    RegCompile<TDataSink>(sink, node.m_values, node.m_subkeys, node.m_lastChange,
                                          node.m_compiledSizeLimit);
                    return detail::dir::InPlaceContent{image.data(), nullptr, image.size()};
                };
                detail::dir::ReplaceFile(folder, options, [&](CSysFile& temp) { CompileToFile(node, temp); });
            } else {
                // Embedded images and devices are written in place.
                if (offset > 0)
                    file.SeekFromBegin(offset);
                else if (offset < 0)
                    file.SeekFromEnd(offset);
                CompileToFile(node, file);
                if (regular) {
                    file.ResizeToCurrentPos();
                    file.Flush();
                }
            }
            const stringEx name = offset == 0 ? FullPath(path) : stringEx();
            node.m_modified = false;
            node.m_fileName = name;
            // The lock goes with the descriptor, after the new content is in place.
            file.Close();
        } catch (const dirExp& e) {
            Rewrap("CFakeRegistry::Save", "failed manipulate file path", &path, e, kRegCodeWrite);
        } catch (const fileExp& e) {
            Rewrap("CFakeRegistry::Save", "failed open file", &path, e, kRegCodeWrite);
        }
    });
}

void CFakeRegistry::Save(CSysFile& file) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::Save");
        CFastLockGuard guard(node.m_lock);
        try {
            CompileToFile(node, file);
            node.m_modified = false;
            node.m_fileName = stringEx();
        } catch (const fileExp& e) {
            Rewrap("CFakeRegistry::Save", "failed open file", nullptr, e, kRegCodeWrite);
        }
    });
}

void CFakeRegistry::Save(TDataSink& sink) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::Save");
        CFastLockGuard guard(node.m_lock);
        try {
            RegCompile(sink, node.m_values, node.m_subkeys, node.m_lastChange, node.m_compiledSizeLimit);
            sink.Flush();
            node.m_modified = false;
            node.m_fileName = stringEx();
        } catch (const fileExp& e) {
            Rewrap("CFakeRegistry::Save", "failed writing data sink", nullptr, e, kRegCodeWrite);
        }
    });
}

void CFakeRegistry::Compile(CByteIO& io) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::Compile");
        CFastLockGuard guard(node.m_lock);
        RegCompile(io, node.m_values, node.m_subkeys, node.m_lastChange, node.m_compiledSizeLimit);
        node.m_modified = false;
        node.m_fileName = stringEx();
    });
}

void CFakeRegistry::Flush() {
    ThrowOnly<regExp>([&] {
        if (!m_node) return;
        CFastLockGuard guard(m_node->m_lock);
        if (m_node->m_fileName.IsEmpty() || !IsModified()) return;
        const stringEx name = m_node->m_fileName;
        Save(name, 0);
    });
}

} // namespace Zorv
