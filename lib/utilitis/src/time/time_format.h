// The match commands behind CTime::Format and CTimeSpan::Format: each recognises the '%' keys
// of its kind ("Y", "M", "d", "H", "T", "S", "us", "Z", ... for times; "TD", "PH", "TS", ... for
// spans) at the start of the text that follows a '%' and writes the key's value.
// They are match commands of the string library's escape expansion (string/match_cmd.h):
// Match returns 1 with the replacement in `result` (an unknown key gives an empty
// replacement and consumes nothing), GetMatchLength tells how many elements the key took.
#pragma once

#include <cstddef>
#include <cstdint>

#include "string/match_cmd.h"
#include "time/time_value.h"

namespace Zorv {

template <class S> class CTimeStrEscapeCmd : public IStrMatchCmd<S> {
public:
    CTimeStrEscapeCmd(const CTimeFields* fields, const CTime* time) : m_fields(fields), m_time(time) {}
    int32_t Match(const S& text, S& result) override { return MatchAt(text.CStr(), text.Length(), result); }
    uint64_t GetMatchLength() const override { return m_consumed; }

    // The same on (pointer, count): the text after the '%' up to the end of the format.
    int32_t MatchAt(const typename S::value_type* text, size_t length, S& result);

private:
    const CTimeFields* m_fields;
    const CTime* m_time;
    uint64_t m_consumed = 0;
};

template <class S> class CTimeSpanStrEscapeCmd : public IStrMatchCmd<S> {
public:
    // magnitude: the absolute value of the span (2^63 for the span INT64_MIN).
    explicit CTimeSpanStrEscapeCmd(uint64_t magnitude) : m_magnitude(magnitude) {}
    int32_t Match(const S& text, S& result) override { return MatchAt(text.CStr(), text.Length(), result); }
    uint64_t GetMatchLength() const override { return m_consumed; }

    int32_t MatchAt(const typename S::value_type* text, size_t length, S& result);

private:
    uint64_t m_magnitude;
    uint64_t m_consumed = 0;
};

extern template class CTimeStrEscapeCmd<stringEx>;
extern template class CTimeStrEscapeCmd<wstringEx>;
extern template class CTimeSpanStrEscapeCmd<stringEx>;
extern template class CTimeSpanStrEscapeCmd<wstringEx>;

} // namespace Zorv
