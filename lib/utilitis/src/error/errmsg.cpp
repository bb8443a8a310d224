// Layout of the library's error messages; see errmsg.h.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h" // this unit's start-up counters come first
#include "error/errmsg.h"
// clang-format on

#include <cstring>
#include <exception>

namespace Zorv {

ErrMsg::ErrMsg(const stringEx& firstLine) : m_first(firstLine) {}

ErrMsg::ErrMsg(const char* firstLine) : m_first(firstLine) {}

ErrMsg::ErrMsg(const char* where, const char* what) : m_first(where) {
    m_first.Append(" - ").Append(what);
}

ErrMsg& ErrMsg::Add(const char* key, const stringEx& value) {
    m_details.emplace_back(stringEx(key), value);
    return *this;
}

ErrMsg& ErrMsg::Add(const char* key, const char* value) {
    return Add(key, stringEx(value));
}

ErrMsg& ErrMsg::AddSysError(int err, const char* desc) {
    Add("error code", err);
    if (desc) return Add("error desc", desc);
    stringEx text("unexpect system error: ");
    text.Append(SysErrorText(err));
    return Add("error desc", text);
}

ErrMsg& ErrMsg::Context(const zrExp& caught) {
    m_context = caught.message;
    m_hasContext = true;
    return *this;
}

ErrMsg& ErrMsg::ContextUnknown() {
    m_context = stringEx::WrapLiteral("unknown error");
    m_hasContext = true;
    return *this;
}

ErrMsg& ErrMsg::ContextCurrent() {
    if (!std::current_exception()) return ContextUnknown();
    try {
        throw;
    } catch (const zrExp& e) {
        return Context(e);
    } catch (...) {
        return ContextUnknown();
    }
}

stringEx ErrMsg::Str() const {
    uint64_t width = 0;
    uint64_t total = m_first.Length() + m_context.Length() + 3;
    for (const auto& [key, value] : m_details) {
        if (key.Length() > width) width = key.Length();
        total += value.Length() + 6;
    }
    total += m_details.size() * width;

    stringEx out;
    out.ReserveLength(total);
    out.Append(m_first);
    for (const auto& [key, value] : m_details) {
        out.Append("\n  ").Append(key).AppendFill(width - key.Length(), ' ').Append(" = ").Append(value);
    }
    if (m_hasContext) out.Append("\n@ ").Append(m_context);
    return out;
}

stringEx SysErrorText(int err) {
    char buf[256];
    // The GNU form returns a pointer to the text, which may or may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return stringEx(text ? text : "");
}

} // namespace Zorv
