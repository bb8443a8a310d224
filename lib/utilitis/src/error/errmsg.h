// ErrMsg: builds an error message in the library's one layout, so no module pads keys by hand.
//
//   first line                      "<Class>::<Member> - <what failed>" (or "<function> - <what>")
//   detail lines (optional)         "\n  <key padded to the longest key> = <value>"
//   context line (optional, last)   "\n@ <caught message>" or "\n@ unknown error"
// There is never a line feed at the end.
//
// Usage:
//   throw dirExp(ErrMsg("CDir::Open", "nothing to open").Str(), 1);
//       -> "CDir::Open - nothing to open"
//   ErrMsg m("CISXFReader::_GetAndVerifyType - wrong data type");
//   m.Add("expected", 9).Add("real", 10);
//   m.Throw<isxfExp>(1);
//       -> "CISXFReader::_GetAndVerifyType - wrong data type\n  expected = 9\n  real     = 10"
//   m.AddSysError(errno, "permission denied");   // keys "error code" and "error desc"; with a
//                                                // null description: "unexpect system error: " +
//                                                // the platform's text for the number
//   catch (...) { ErrMsg("TThread::Kill - unexpected error on auto destroy").ContextCurrent()
//                     .Throw<threadExp>(3); }
//       -> "TThread::Kill - unexpected error on auto destroy\n@ " + the caught zrExp's message,
//          or "...\n@ unknown error" for anything that is not a library exception.
// Integers are written in decimal; strings are appended unchanged.
#pragma once

#include <concepts>
#include <type_traits>
#include <vector>

#include "error/zrExp.h"
#include "string/stringEx.h"

namespace Zorv {

class ErrMsg {
public:
    explicit ErrMsg(const stringEx& firstLine);
    explicit ErrMsg(const char* firstLine);
    // "<where> - <what>"
    ErrMsg(const char* where, const char* what);

    ErrMsg& Add(const char* key, const stringEx& value);
    ErrMsg& Add(const char* key, const char* value);
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, wchar_t>)
    ErrMsg& Add(const char* key, I value) {
        stringEx text;
        if constexpr (std::is_signed_v<I>)
            text.AppendInt(static_cast<int64_t>(value));
        else
            text.AppendUInt(static_cast<uint64_t>(value));
        return Add(key, text);
    }
    // "error code" = err, "error desc" = desc, or for an unanticipated number
    // "unexpect system error: " followed by the platform's text (strerror_r).
    ErrMsg& AddSysError(int err, const char* desc = nullptr);

    // The context line: "@ " and the caught message (its own line feeds included).
    ErrMsg& Context(const zrExp& caught);
    ErrMsg& ContextUnknown();
    // Inside a catch block: the context of the exception being handled (a library exception's
    // message, anything else "unknown error").
    ErrMsg& ContextCurrent();

    stringEx Str() const;
    template <class E> [[noreturn]] void Throw(int32 code) const { throw E(Str(), code); }

private:
    stringEx m_first;
    std::vector<std::pair<stringEx, stringEx>> m_details;
    stringEx m_context;
    bool m_hasContext = false;
};

// The platform's text for an errno value (strerror_r), for descriptions of unanticipated errors.
stringEx SysErrorText(int err);

} // namespace Zorv
