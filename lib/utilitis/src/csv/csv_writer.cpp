// The CSV writer: quoting, buffering and the replacement of a file through a temporary one or in
// place.
#include "csv/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "dir/cdir.h"
#include "dir/replace_file.h"
#include "error/eintr.h"
#include "error/errmsg.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "file/file_codes.h"
#include "file/seekable.h"
#include "file/sysfile.h"

namespace Zorv {

namespace {

constexpr int32_t kWriteOnly = 1;
constexpr uint32_t kShareExclusive = 2;
constexpr uint32_t kSequential = 0x10000000;
constexpr uint64_t kHighWater = CCsvWriter::kBufferSize - 1;

std::atomic<uint32_t> g_tempSerial{0};

bool HoldsChar(const stringEx& text, char c) {
    return text.FindChar(c) != npos;
}

// Syncs the directory that holds path, so that a rename in it lasts; a failure only weakens that.
void SyncDirectoryOf(const stringEx& path) {
    const uint64_t slash = path.RFindChar('/');
    if (slash == npos) return;
    stringEx dir(path.CStr(), slash == 0 ? 1 : slash);
    const int fd = RetryOnEintr([&] { return ::open(dir.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return;
    (void)::fsync(fd);
    CSysFile::__Close(fd);
}

// Takes the exclusive lock that every saver takes on the file it replaces, without waiting, on a
// descriptor of its own: a lock another holder has raises the open failure ("sharing mode
// conflict"). -1 when there is no regular file to lock, or none this process may open.
int LockTarget(const stringEx& target) {
    struct stat st {};
    if (::stat(target.CStr(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // A lock needs no write access: a read-only file that the folder lets go is still replaced.
    int fd = RetryOnEintr([&] { return ::open(target.CStr(), O_RDONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0 && errno == EACCES)
        fd = RetryOnEintr([&] { return ::open(target.CStr(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return -1;
    SetShareMode(fd, kShareExclusive, target); // closes fd when it raises
    return fd;
}

// Why the existing regular file target is to be written in place rather than replaced.
enum class InPlaceReason {
    FolderRefuses, // only when its folder refuses new files
    Always,        // a new file cannot take its place as it is (other names, owner)
};

// Opens the existing regular file target for writing in place; false when the reason does not hold
// or there is no such file this process may write. locked: this process holds the target's lock
// already, on another descriptor.
bool OpenInPlace(const stringEx& target, bool locked, CSysFile& file, InPlaceReason reason) {
    struct stat st {};
    if (::stat(target.CStr(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::faccessat(AT_FDCWD, target.CStr(), W_OK, AT_EACCESS) != 0)
        return false;
    const uint64_t slash = target.RFindChar('/');
    const stringEx dir = slash == npos ? stringEx() : stringEx(target.CStr(), slash + 1);
    if (reason == InPlaceReason::FolderRefuses && !detail::dir::FolderRefusesNewFiles(dir)) return false;
    file.Open(target, kWriteOnly, 0, locked ? FILE_SHARE_NONE : kShareExclusive, 0666, kSequential);
    return true;
}

// A regular file of more than one name: a new file renamed over one name would leave the others
// the old content.
bool HasOtherNames(const stringEx& target) {
    struct stat st {};
    return ::stat(target.CStr(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

} // namespace

CCsvWriter::CCsvWriter(int32_t quoteMode)
    : m_mark("\n"), m_quoteMode(quoteMode), m_uncaughtAtBirth(std::uncaught_exceptions()) {}

CCsvWriter::~CCsvWriter() noexcept(false) {
    if (std::uncaught_exceptions() > m_uncaughtAtBirth && (!m_tempPath.IsEmpty() || m_inPlace.IsOpen())) {
        Abandon();
        return;
    }
    ReleaseInDestructor([this] { Close(); });
}

void CCsvWriter::ResetState() {
    m_rowsWritten = 0;
    m_buffer.clear();
    if (m_buffer.capacity() < kBufferSize) m_buffer.reserve(kBufferSize);
}

void CCsvWriter::WriteOut() {
    if (!m_sink || m_buffer.empty()) return;
    m_sink->Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void CCsvWriter::WriteOutAbove(uint64_t extra) {
    if (m_buffer.size() + extra > kHighWater) WriteOut();
}

void CCsvWriter::Abandon() noexcept {
    try {
        m_sink.Reset();
    } catch (...) {
        // The temporary file goes anyway; the target was never touched.
    }
    try {
        m_inPlace.Close();
    } catch (...) {
        // The descriptor is let go anyway.
    }
    if (!m_tempPath.IsEmpty()) (void)::unlink(m_tempPath.CStr());
    ReleaseTargetLock();
    m_tempPath.Clear();
    m_targetPath.Clear();
    m_held = std::string();
    m_buffer.clear();
    m_rowsWritten = 0;
}

void CCsvWriter::ReleaseTargetLock() noexcept {
    if (m_targetLock < 0) return;
    try {
        CSysFile::__Close(m_targetLock);
    } catch (...) {
        // The descriptor is gone either way.
    }
    m_targetLock = -1;
}

void CCsvWriter::Finish() {
    if (m_inPlace.IsOpen()) {
        try {
            WriteOut();
            detail::dir::WriteInPlace(m_inPlace, {m_held.data(), nullptr, m_held.size()});
            m_inPlace.Close();
            ReleaseTargetLock();
            m_sink.Reset();
            m_held = std::string();
        } catch (...) {
            Abandon();
            throw;
        }
        return;
    }
    if (m_tempPath.IsEmpty()) {
        WriteOut();
        m_sink.Reset();
        return;
    }
    try {
        WriteOut();
        m_sink->Flush();
        if (::rename(m_tempPath.CStr(), m_targetPath.CStr()) != 0) {
            const int err = errno;
            ErrMsg("CCsvWriter::Close", "failed replace the file")
                .Add("path", m_targetPath)
                .AddSysError(err)
                .Throw<sysfileExp>(FileErr::Write);
        }
        m_tempPath.Clear();
        ReleaseTargetLock();
        SyncDirectoryOf(m_targetPath);
        m_targetPath.Clear();
        m_sink.Reset();
    } catch (...) {
        Abandon();
        throw;
    }
}

void CCsvWriter::Open(const DataSinkHandle& sink, char delimiter, char quote, const stringEx& mark) {
    if (sink.Get() != m_sink.Get()) {
        Finish();
        m_sink = sink;
    } else {
        WriteOut();
    }
    m_delimiter = delimiter;
    m_quote = quote;
    m_mark = mark;
    ResetState();
}

void CCsvWriter::Open(const stringEx& path, char delimiter, char quote, bool keep, const stringEx& mark) {
    Finish();
    ResetState();
    CSysFile file;
    if (keep) {
        file.Open(path, kWriteOnly, O_CREAT, kShareExclusive, 0666, kSequential);
        Open(DataSinkHandle(new CGenericSeekableSink<CSysFile>(file)), delimiter, quote, mark);
        return;
    }
    stringEx target(path);
    try {
        CDir::ConvToFullPath(target);
    } catch (zrExp&) {
        target.Clear();
    }
    if (target.IsEmpty()) {
        // Raises the open failure for a name that cannot be made full.
        file.Open(path, kWriteOnly, O_CREAT, kShareExclusive, 0666, kSequential);
        target = file.GetFilePath();
        file.Close(); // its lock would stand in the way of the target's lock below
    }
    const int lock = LockTarget(target);
    // The text waits in memory until Close writes it into the target.
    auto holdInPlace = [&](CSysFile& inPlace) {
        m_held.clear();
        Open(DataSinkHandle(new detail::dir::HeldContentSink(m_held)), delimiter, quote, mark);
        m_inPlace = inPlace;
        m_targetLock = lock;
    };
    stringEx temp;
    try {
        if (HasOtherNames(target) && OpenInPlace(target, lock >= 0, file, InPlaceReason::Always)) {
            holdInPlace(file);
            return;
        }
        for (int attempt = 0;; ++attempt) {
            temp = target;
            temp.Append(".");
            temp.AppendUInt(static_cast<uint64_t>(::getpid()));
            temp.Append(".");
            temp.AppendUInt(g_tempSerial.fetch_add(1, std::memory_order_relaxed));
            temp.Append(".tmp");
            try {
                file.Open(temp, kWriteOnly, O_CREAT | O_EXCL, kShareExclusive, 0666, kSequential);
                break;
            } catch (sysfileExp&) {
                if (attempt == 0 && OpenInPlace(target, lock >= 0, file, InPlaceReason::FolderRefuses)) {
                    holdInPlace(file);
                    return;
                }
                // Another writer's leftover of the same name: try the next serial a few times.
                if (attempt == 3) throw;
            }
        }
    } catch (...) {
        if (lock >= 0) ::close(lock);
        throw;
    }
    struct stat old {};
    if (::stat(target.CStr(), &old) == 0) {
        // Where the new file cannot take the target's owner and group, the target is written in
        // place and keeps them.
        CSysFile inPlace;
        const bool ownerKept =
            detail::dir::TakesOwner(static_cast<int>(file.GetHandle()), old.st_uid, old.st_gid);
        try {
            if (!ownerKept && OpenInPlace(target, lock >= 0, inPlace, InPlaceReason::Always)) {
                file.Close();
                (void)::unlink(temp.CStr());
                holdInPlace(inPlace);
                return;
            }
        } catch (...) {
            file.Close();
            (void)::unlink(temp.CStr());
            if (lock >= 0) ::close(lock);
            throw;
        }
        (void)::fchmod(static_cast<int>(file.GetHandle()), old.st_mode & 07777);
    }
    DataSinkHandle handle;
    try {
        handle = DataSinkHandle(new CGenericSeekableSink<CSysFile>(file));
    } catch (...) {
        (void)::unlink(temp.CStr());
        if (lock >= 0) ::close(lock);
        throw;
    }
    file.Close();
    Open(handle, delimiter, quote, mark);
    m_tempPath = temp;
    m_targetPath = target;
    m_targetLock = lock;
}

bool CCsvWriter::NeedsQuotes(const stringEx& field, bool alone) const {
    if (m_quoteMode == 2) return true;
    if (field.IsEmpty()) return m_quoteMode == 1 || alone || m_mark.IsEmpty();
    if (m_mark.IsEmpty()) return true;
    // The parser opens a quoted field at a leading quote and ends a line at the mark's first
    // byte when the whole mark follows; a field holding that byte is quoted to keep it data.
    return field[0] == m_quote || HoldsChar(field, m_delimiter) || HoldsChar(field, m_mark[0]) ||
           field.Find(m_mark) != npos;
}

void CCsvWriter::AppendRow(const std::vector<stringEx>& row) {
    if (row.empty()) ErrMsg("CCsvWriter::AppendRow", "nothing to append").Throw<csvExp>(2);
    if (!m_sink) ErrMsg("CCsvWriter::AppendRow", "no sink to write to").Throw<csvExp>(2);
    // Settings under which no text reads back as written: one character in two roles, or rows
    // that no mark separates.
    const bool clash =
        m_delimiter == m_quote || (!m_mark.IsEmpty() && (m_mark[0] == m_delimiter || m_mark[0] == m_quote));
    if (clash || (m_mark.IsEmpty() && m_rowsWritten > 0))
        ErrMsg("CCsvWriter::AppendRow", "the row can not be written to read back the same").Throw<csvExp>(2);

    const bool alone = row.size() == 1;
    for (size_t i = 0; i < row.size(); ++i) {
        const stringEx& field = row[i];
        if (!NeedsQuotes(field, alone)) {
            WriteOutAbove(field.Length());
            m_buffer.append(field.CStr(), field.Length());
        } else {
            m_buffer.push_back(m_quote);
            WriteOutAbove(0);
            uint64_t quotes = 0;
            for (uint64_t k = 0; k < field.Length(); ++k)
                if (field[k] == m_quote) ++quotes;
            WriteOutAbove(field.Length() + quotes);
            if (quotes == 0) {
                m_buffer.append(field.CStr(), field.Length());
            } else {
                for (uint64_t k = 0; k < field.Length(); ++k) {
                    m_buffer.push_back(field[k]);
                    if (field[k] == m_quote) m_buffer.push_back(m_quote);
                }
            }
            m_buffer.push_back(m_quote);
            WriteOutAbove(0);
        }
        if (i + 1 < row.size()) {
            m_buffer.push_back(m_delimiter);
            WriteOutAbove(0);
        } else {
            WriteOutAbove(m_mark.Length());
            m_buffer.append(m_mark.CStr(), m_mark.Length());
        }
    }
    ++m_rowsWritten;
}

void CCsvWriter::FlushBuffer() {
    WriteOut();
}

void CCsvWriter::Flush() {
    if (!m_sink) return;
    WriteOut();
    m_sink->Flush();
}

void CCsvWriter::Close() {
    Finish();
    ResetState();
}

} // namespace Zorv
