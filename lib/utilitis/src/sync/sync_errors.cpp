// Failure messages of the semaphores, mutexes and thread-local slots.
#include "error/startup.h"

#include "sync/sync_errors.h"
#include <cstring>

namespace Zorv::SyncDetail {

// Builds failure text in layers. ErrorDesc searches the caller's phrase table for the error number
// and falls back to the system's own text, which SysErrorText fetches and trims. The two message
// builders then place a finished description and the number under a headline.
stringEx SysErrorText(int err) {
    char buf[256];
    // The GNU form returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    std::size_t n = std::strlen(text);
    // The line feed goes first, so that a CR LF ending loses both characters.
    if (n > 0 && text[n - 1] == '\n') --n;
    if (n > 0 && text[n - 1] == '\r') --n;
    stringEx out;
    out.Append(text, n);
    return out;
}

stringEx ErrorDesc(int err, const ErrPhrase* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].err == err) return stringEx::FromCString(table[i].text);
    stringEx out = stringEx::FromCString("unexpect system error: ");
    out.Append(SysErrorText(err));
    return out;
}

// No line break is put before the code line, so firstLine has to bring its own.
stringEx ErrorMessage(const char* firstLine, int err, const stringEx& desc) {
    stringEx msg = stringEx::FromCString(firstLine);
    msg.Append("  error code = ");
    msg.AppendInt(err);
    msg.Append("\n  error desc = ");
    msg.Append(desc);
    return msg;
}

stringEx NamedErrorMessage(const char* firstLine, const stringEx& name, int err, const stringEx& desc) {
    stringEx msg = stringEx::FromCString(firstLine);
    msg.Append("  semaphore name = ");
    msg.Append(name);
    msg.Append("\n  error code     = ");
    msg.AppendInt(err);
    msg.Append("\n  error desc     = ");
    msg.Append(desc);
    return msg;
}

} // namespace Zorv::SyncDetail
