// The CSV writer: quoting, buffering and the replacement of a file through a temporary one or in
// place.
#include "csv/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <memory>

#include "dir/replace_file.h"
#include "error/errmsg.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "file/seekable.h"
#include "file/sysfile.h"

namespace Zorv {

namespace {

constexpr int32_t kWriteOnly = 1;
constexpr uint32_t kShareExclusive = 2;
constexpr uint32_t kSequential = 0x10000000;
constexpr uint64_t kHighWater = CCsvWriter::kBufferSize - 1;

bool HoldsChar(const stringEx& text, char c) {
    return text.FindChar(c) != npos;
}

} // namespace

CCsvWriter::CCsvWriter(int32_t quoteMode)
    : m_mark("\n"), m_quoteMode(quoteMode), m_uncaughtAtBirth(std::uncaught_exceptions()) {}

CCsvWriter::~CCsvWriter() noexcept(false) {
    if (std::uncaught_exceptions() > m_uncaughtAtBirth && m_replacement) {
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

void CCsvWriter::Fail() noexcept {
    if (!m_ownSink) return;
    if (!m_failure) m_failure = std::current_exception();
    // Never written now: the text goes, and with it the memory it held.
    m_buffer.clear();
}

void CCsvWriter::WriteOut() {
    if (m_failure) std::rethrow_exception(m_failure);
    if (!m_sink || m_buffer.empty()) return;
    try {
        m_sink->Write(m_buffer.data(), m_buffer.size());
    } catch (...) {
        Fail();
        throw;
    }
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
    m_replacement.reset(); // removes the temporary file
    m_newLock.reset();
    try {
        m_target.Close();
        m_aside.Close();
    } catch (...) {
        // The descriptors, and with them the lock, are let go anyway.
    }
    m_buffer.clear();
    m_held = std::string();
    m_ownSink = false;
    m_failure = nullptr;
    m_rowsWritten = 0;
}

void CCsvWriter::Finish() {
    if (!m_replacement) {
        try {
            WriteOut();
        } catch (...) {
            // A file of the writer's own is let go with its failure; a caller's sink keeps the text.
            if (m_ownSink) Abandon();
            throw;
        }
        m_sink.Reset();
        m_ownSink = false;
        return;
    }
    try {
        WriteOut();
        m_sink.Reset();
        if (!m_replacement->InPlace())
            m_replacement->Commit();
        else if (m_aside.IsOpen())
            detail::dir::WriteInPlace(m_target,
                                      {nullptr, &m_aside, static_cast<uint64_t>(m_aside.GetPosition())});
        else
            detail::dir::WriteInPlace(m_target, {m_held.data(), nullptr, m_held.size()});
        m_replacement.reset();
        // The locks go only once the new content is in place.
        m_newLock.reset();
        m_target.Close();
        m_aside.Close();
        m_held = std::string();
        m_ownSink = false;
    } catch (...) {
        Abandon();
        throw;
    }
}

void CCsvWriter::Open(const DataSinkHandle& sink, char delimiter, char quote, const stringEx& mark) {
    if (sink.Get() != m_sink.Get()) {
        Finish();
        m_sink = sink;
        m_ownSink = false;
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
        m_ownSink = true;
        return;
    }
    // The existing target is opened and locked; a new one is locked through its placeholder and made
    // only at Close. Its links are followed once: the file locked is the file replaced.
    auto newLock = std::make_unique<detail::dir::NewFileLock>();
    struct stat64 st {};
    detail::dir::SaveFolder folder;
    const bool exists = detail::dir::HoldTarget(path, 0, kSequential, file, st, folder, *newLock);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no content to keep: the text goes straight to it.
        Open(DataSinkHandle(new CGenericSeekableSink<CSysFile>(file)), delimiter, quote, mark);
        m_ownSink = true;
        return;
    }
    detail::dir::ReplaceOptions options;
    options.where = "CCsvWriter::Close";
    options.old = exists ? &st : nullptr;
    options.syncDir = true;
    options.inPlace = exists ? &file : nullptr;
    auto replacement = std::make_unique<detail::dir::Replacement>();
    replacement->Begin(folder, options);
    // Written in place, the text waits in a nameless file until Close writes it into the target: a
    // text of any size, off the heap. Where no such file can be made, it waits in memory.
    CSysFile aside;
    m_held.clear();
    TDataSink* sink = nullptr;
    if (!replacement->InPlace())
        sink = new CGenericSeekableSink<CSysFile>(replacement->Temp());
    else if (detail::dir::OpenAside(folder, aside))
        sink = new CGenericSeekableSink<CSysFile>(aside);
    else
        sink = new detail::dir::HeldContentSink(m_held);
    Open(DataSinkHandle(sink), delimiter, quote, mark);
    m_ownSink = true;
    m_target = file;
    m_aside = aside;
    m_replacement = std::move(replacement);
    m_newLock = std::move(newLock);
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
    if (m_failure) std::rethrow_exception(m_failure);
    try {
        AppendText(row);
    } catch (...) {
        // Part of the row may be in the buffer, or already out.
        Fail();
        throw;
    }
    ++m_rowsWritten;
}

void CCsvWriter::AppendText(const std::vector<stringEx>& row) {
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
}

void CCsvWriter::FlushBuffer() {
    WriteOut();
}

void CCsvWriter::Flush() {
    if (!m_sink) return;
    WriteOut();
    try {
        m_sink->Flush();
    } catch (...) {
        // A failed sync may have lost written pages: a later one that succeeds proves nothing.
        Fail();
        throw;
    }
}

void CCsvWriter::Close() {
    Finish();
    ResetState();
}

} // namespace Zorv
