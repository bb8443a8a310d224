// CCFile: buffered stdio streams.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "file/cfile.h"
// clang-format on

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "error/zrExp.h"
#include "file/file_codes.h"
#include "misc/c_text.h"

namespace Zorv {

namespace {

// Wraps stdio streams in handles that share a FILE pointer and a heap-allocated atomic count, and
// turns failed stdio calls into cfileExp. The Open overloads reduce name and mode to narrow text
// and end in OpenSys, which takes the new stream and then releases the old one. Release closes a
// stream when its last holder lets go. The input, output and positioning calls first check that a
// stream is held, then make the stdio call and hand errno to Raise, so errno must be read before
// another library call can change it.
constexpr const char* kErrorKey = "  system error is : ";

// Raises cfileExp(code): the first line, the detail lines (each already ending in "\n"), then key
// and the system's description of err.
[[noreturn]] void Raise(const char* firstLine, const stringEx& details, int err, int32_t code,
                        const char* key = kErrorKey) {
    // PositionLine(5) with EBADF gives the first line, then "  position = 5", then the key
    // followed by the system's text. Details must carry their own line ends, because nothing is
    // inserted between them and the key.
    stringEx msg(firstLine);
    msg.Append("\n").Append(details).Append(key).Append(SysErrorText(err));
    throw cfileExp(msg, code);
}

[[noreturn]] void Raise(const char* firstLine, int err, int32_t code) {
    Raise(firstLine, stringEx(), err, code);
}

stringEx PositionLine(int64_t offset) {
    stringEx line("  position = ");
    line.AppendInt(offset).Append("\n");
    return line;
}

// The platform's position value: the byte offset and the conversion state of a wide stream.
std::fpos_t PositionValue(int64_t offset) {
    // The __pos member belongs to glibc's layout of fpos_t, which standard C leaves opaque.
    // Zeroing the whole value first puts the conversion state in its initial shift state;
    // uninitialised bytes there would corrupt the decoding of a wide stream.
    std::fpos_t pos;
    std::memset(&pos, 0, sizeof pos);
    pos.__pos = offset;
    return pos;
}

int64_t PositionOffset(const std::fpos_t& pos) {
    return pos.__pos;
}

} // namespace

CCFile::CCFile(const CCFile& other) noexcept : m_stream(other.m_stream), m_count(other.m_count) {
    // Relaxed order is enough for taking a share: other already holds one, so the count cannot
    // reach zero during the copy.
    if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
}

CCFile& CCFile::operator=(const CCFile& other) {
    return ThrowOnly<cfileExp>([&]() -> CCFile& {
        // Each successful open makes its own count, so equal counts mean the same stream, or two
        // empty handles. This also covers self-assignment.
        if (m_count == other.m_count) return *this;
        if (other.m_count) other.m_count->fetch_add(1, std::memory_order_relaxed);
        // The old stream moves to a local handle so that this object already holds the new one if
        // closing the old one raises. Release empties the local first, so its destructor then
        // finds nothing to close.
        CCFile old;
        old.m_stream = m_stream;
        old.m_count = m_count;
        m_stream = other.m_stream;
        m_count = other.m_count;
        old.Release();
        return *this;
    });
}

CCFile::~CCFile() noexcept(false) {
    ReleaseInDestructor([this] { Release(); });
}

void CCFile::Release() {
    std::FILE* stream = m_stream;
    Counter* count = m_count;
    // Both fields are emptied before anything can raise, so a second Release on the same object
    // does nothing.
    m_stream = nullptr;
    m_count = nullptr;
    // fetch_sub returns the value before the decrement. With two holders the first gets 2 and
    // leaves, the second gets 1 and closes. The acquire-release order makes what the other holders
    // did visible to the one that closes.
    if (!count || count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The count is freed before the close because __Close may raise, which would otherwise leak
    // it.
    delete count;
    __Close(stream);
}

void CCFile::__Close(std::FILE* stream) {
    ThrowOnly<cfileExp>([&] {
        if (!stream) return;
        // The stream is gone after fclose whatever it returns.
        if (std::fclose(stream) == 0) return;
        const int e = errno;
        // While another exception unwinds, the close failure is dropped, since a second exception
        // leaving a destructor would end the process.
        if (std::uncaught_exceptions() > 0) return;
        Raise("CCFile::__Close - failed close file", e, FileErr::Close);
    });
}

int CCFile::OpenSys(const char* name, const char* mode) {
    // The count exists before the stream, so that nothing can fail between opening and holding it.
    auto count = std::make_unique<Counter>(1);
    std::FILE* stream = std::fopen(name, mode);
    // Saved at once, because closing the old stream below can overwrite errno.
    const int e = stream ? 0 : errno;
    CCFile old;
    old.m_stream = m_stream;
    old.m_count = m_count;
    m_stream = stream;
    // On a failed open the count stays with the unique_ptr and is freed on return, so stream and
    // count are either both set or both null. The previous stream is let go in this case too. If
    // closing it raises, e is never returned and the caller sees the close failure instead.
    m_count = stream ? count.release() : nullptr;
    old.Release(); // a failure to close it leaves the new stream held
    return e;
}

namespace {

[[noreturn]] void RaiseOpen(const stringEx& shownName, const stringEx& shownMode, int err) {
    stringEx details("  file name       : ");
    details.Append(shownName).Append("\n  opening mode    : ").Append(shownMode).Append("\n");
    Raise("CCFile::Open - failed open file", details, err, FileErr::Open);
}

} // namespace

void CCFile::Open(const char* name, const char* mode) {
    ThrowOnly<cfileExp>([&] {
        // fopen must not be given a null pointer; an empty name fails as an ordinary open error
        // instead.
        if (!name) name = "";
        if (!mode) mode = "";
        if (const int e = OpenSys(name, mode))
            RaiseOpen(TTextConv::ToSys(stringEx::WrapLiteral(name)), stringEx::WrapLiteral(mode), e);
    });
}

void CCFile::Open(const wchar_t* name, const wchar_t* mode) {
    ThrowOnly<cfileExp>([&] {
        const stringEx sysName = TTextConv::WideToSys(wstringEx::WrapLiteral(name ? name : L""));
        stringEx sysMode;
        sysMode.AppendNarrow(mode);
        stringEx nameCopy;
        if (const int e = OpenSys(detail::misc::TerminatedText(sysName, nameCopy), sysMode.CStr()))
            RaiseOpen(sysName, sysMode, e);
    });
}

void CCFile::Open(const stringEx& name, const stringEx& mode) {
    ThrowOnly<cfileExp, std::bad_alloc>([&] {
        // These locals are declared outside the call so that text placed in them stays alive until
        // fopen has read it.
        stringEx nameCopy, modeCopy;
        Open(detail::misc::TerminatedText(name, nameCopy), detail::misc::TerminatedText(mode, modeCopy));
    });
}

void CCFile::Open(const wstringEx& name, const wstringEx& mode) {
    ThrowOnly<cfileExp, std::bad_alloc>([&] {
        const stringEx sysName = TTextConv::WideToSys(name);
        const stringEx sysMode = wstringEx::Narrow(mode);
        stringEx nameCopy, modeCopy;
        // Goes straight to OpenSys since both texts are already narrow; a failure therefore
        // reports the converted name, not the wide one.
        if (const int e = OpenSys(detail::misc::TerminatedText(sysName, nameCopy),
                                  detail::misc::TerminatedText(sysMode, modeCopy)))
            RaiseOpen(sysName, sysMode, e);
    });
}

uint64_t CCFile::Read(void* buffer, uint64_t size) {
    return ThrowOnly<cfileExp>([&] {
        if (!m_stream) Raise("CCFile::Read - failed reading file", EBADF, FileErr::Read);
        // An element size of 1 makes the result a byte count. With 40 bytes left, a request for
        // 100 returns 40 and raises nothing, because ferror, not the short count, decides what is
        // a failure.
        const size_t n = std::fread(buffer, 1, size, m_stream);
        const int e = errno;
        if (std::ferror(m_stream)) Raise("CCFile::Read - failed reading file", e, FileErr::Read);
        return static_cast<uint64_t>(n);
    });
}

uint64_t CCFile::Write(const void* data, uint64_t size) {
    return ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::Write - error occur when writing";
        if (!m_stream) Raise(first, EBADF, FileErr::Write);
        // A short count from fwrite is a failure, unlike one from fread. A size of 0 compares 0
        // with 0 and passes. Accepted bytes may still sit in stdio's buffer, so a device error can
        // surface later, in Flush or at the close.
        if (std::fwrite(data, 1, size, m_stream) != size) Raise(first, errno, FileErr::Write);
        return size;
    });
}

namespace {

int8_t GetByte(std::FILE* stream, const char* firstLine) {
    return ThrowOnly<cfileExp>([&] {
        if (!stream) Raise(firstLine, EBADF, FileErr::Read);
        const int c = std::fgetc(stream);
        const int e = errno;
        if (std::ferror(stream)) Raise(firstLine, e, FileErr::Read);
        // The narrowing maps the byte 0xC8 to -56, and both EOF and the byte 0xFF to -1.
        return static_cast<int8_t>(c);
    });
}

void PutByte(std::FILE* stream, char ch, const char* firstLine) {
    ThrowOnly<cfileExp>([&] {
        if (!stream) Raise(firstLine, EBADF, FileErr::Write);
        if (std::fputc(static_cast<unsigned char>(ch), stream) == EOF)
            Raise(firstLine, errno, FileErr::Write);
    });
}

void UnGetByte(std::FILE* stream, char ch, const char* firstLine) {
    ThrowOnly<cfileExp>([&] {
        if (!stream) Raise(firstLine, EBADF, FileErr::UnGet);
        // Without the cast a signed char of 0xFF would become -1, which is EOF, and ungetc refuses
        // EOF. As 255 it is pushed back and compares equal to the returned value.
        const int value = static_cast<unsigned char>(ch);
        if (std::ungetc(value, stream) != value) Raise(firstLine, errno, FileErr::UnGet);
    });
}

void SeekTo(std::FILE* stream, int64_t offset, int whence, const char* firstLine) {
    ThrowOnly<cfileExp>([&] {
        // The message shows the offset as passed, not the resulting position: SeekCurrent(-3)
        // reports -3.
        if (!stream) Raise(firstLine, PositionLine(offset), EBADF, FileErr::Seek);
        // A successful fseek also clears the end indicator and discards pushed-back characters.
        if (std::fseek(stream, offset, whence) != 0)
            Raise(firstLine, PositionLine(offset), errno, FileErr::Seek);
    });
}

} // namespace

int8_t CCFile::GetChar() {
    return GetByte(m_stream, "CCFile::GetChar - failed getting char");
}

int8_t CCFile::GetTChar() {
    return GetByte(m_stream, "CCFile::GetTChar - failed getting char");
}

wint_t CCFile::GetWChar() {
    return ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::GetWChar - failed getting char";
        if (!m_stream) Raise(first, EBADF, FileErr::Read);
        // The first wide operation makes an unoriented stream wide, after which byte operations
        // must not be used on it. WEOF is returned for both end and error, so ferror separates
        // them.
        const wint_t c = std::fgetwc(m_stream);
        const int e = errno;
        if (std::ferror(m_stream)) Raise(first, e, FileErr::Read);
        return c;
    });
}

void CCFile::PutChar(char ch) {
    PutByte(m_stream, ch, "CCFile::PutChar - failed putting char");
}

void CCFile::PutTChar(char ch) {
    PutByte(m_stream, ch, "CCFile::PutTChar - failed putting char");
}

void CCFile::PutWChar(wchar_t ch) {
    ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::PutWChar - failed putting char";
        if (!m_stream) Raise(first, EBADF, FileErr::Write);
        if (std::fputwc(ch, m_stream) == WEOF) Raise(first, errno, FileErr::Write);
    });
}

void CCFile::UnGetChar(char ch) {
    UnGetByte(m_stream, ch, "CCFile::UnGetChar - failed unget char");
}

void CCFile::UnGetTChar(char ch) {
    UnGetByte(m_stream, ch, "CCFile::UnGetTChar - failed unget char");
}

void CCFile::UnGetWChar(wchar_t ch) {
    ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::UnGetWChar - failed unget char";
        if (!m_stream) Raise(first, EBADF, FileErr::UnGet);
        const auto value = static_cast<wint_t>(ch);
        if (std::ungetwc(value, m_stream) != value) Raise(first, errno, FileErr::UnGet);
    });
}

void CCFile::SeekBegin(int64_t offset) {
    SeekTo(m_stream, offset, SEEK_SET, "CCFile::SeekBegin - error occur when seeking");
}

void CCFile::SeekCurrent(int64_t offset) {
    SeekTo(m_stream, offset, SEEK_CUR, "CCFile::SeekCurrent - error occur when seeking");
}

void CCFile::SeekEnd(int64_t offset) {
    SeekTo(m_stream, offset, SEEK_END, "CCFile::SeekEnd - error occur when seeking");
}

void CCFile::LargeSeekBegin(int64_t position) {
    ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::LargeSeekBegin - failed set file position";
        // EBADF stands unless fsetpos is really tried, which lets a missing stream and a failed
        // call share the message below.
        int err = EBADF;
        if (m_stream) {
            const std::fpos_t pos = PositionValue(position);
            if (std::fsetpos(m_stream, &pos) == 0) return;
            err = errno;
        }
        stringEx details("  pos from begin of file = ");
        details.AppendInt(position).Append("\n");
        Raise(first, details, err, FileErr::Seek, "  system error is        : ");
    });
}

int64_t CCFile::GetCurrentPos() {
    return ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::GetCurrentPos - failed get current position";
        if (!m_stream) Raise(first, EBADF, FileErr::GetPos);
        const long pos = std::ftell(m_stream);
        if (pos == -1) Raise(first, errno, FileErr::GetPos);
        return static_cast<int64_t>(pos);
    });
}

int64_t CCFile::LargeGetCurrentPos() {
    return ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::LargeGetCurrentPos - failed get current position";
        if (!m_stream) Raise(first, EBADF, FileErr::GetPos);
        std::fpos_t pos = PositionValue(0);
        if (std::fgetpos(m_stream, &pos) != 0) Raise(first, errno, FileErr::GetPos);
        return PositionOffset(pos);
    });
}

int64_t CCFile::GetLength() {
    return ThrowOnly<cfileExp>([&] {
        // At position 10 of a 100-byte file this reads 10, seeks to the end, reads 100, seeks back
        // to 10 and returns 100. The stream must be seekable. A failure after SeekEnd leaves the
        // position at the end, and success leaves the end indicator cleared.
        const int64_t pos = GetCurrentPos();
        SeekEnd(0);
        const int64_t length = GetCurrentPos();
        SeekBegin(pos);
        return length;
    });
}

void CCFile::Flush() {
    ThrowOnly<cfileExp>([&] {
        const char* first = "CCFile::Flush - failed flush buffer";
        // Never fflush(nullptr): that would flush every stream of the process.
        if (!m_stream) Raise(first, EBADF, FileErr::Flush);
        if (std::fflush(m_stream) == EOF) Raise(first, errno, FileErr::Flush);
    });
}

void CCFile::SetBufOption(int32_t mode, uint64_t size, char* buffer) {
    ThrowOnly<cfileExp>([&] {
        int err = EBADF;
        if (m_stream) {
            // setvbuf has to come after the open and before any other operation on the stream. A
            // caller's buffer must outlive the stream, which lasts until the final holder releases
            // it, possibly another handle.
            if (std::setvbuf(m_stream, buffer, mode, size) == 0) return;
            err = errno;
        }
        stringEx details("  mode            = ");
        details.AppendInt(mode).Append("\n  buf size        = ").AppendUInt(size).Append("\n");
        Raise("CCFile::SetBufOption - failed set buffer", details, err, FileErr::SetBuf);
    });
}

void CCFile::ClearErr() noexcept {
    if (m_stream) std::clearerr(m_stream);
}

bool CCFile::IsEof() const noexcept {
    // feof turns true only after a read has tried to pass the end. Reading exactly 3 bytes of a
    // 3-byte file leaves this false; the next Read returns 0 and makes it true.
    return !m_stream || std::feof(m_stream) != 0;
}

} // namespace Zorv
