// A search step carried over the windows of a long input (regex/regex_stream.h).
#include "regex/regex_stream.h"

#include "regex/are_exec.h"
#include "regex/regex_compile.h"
#include "regex/regex_handle.h"
#include "regex/regex_search.h"

namespace Zorv {
namespace {

template <class T>
int Step(const RegexHandle& handle, const typename T::Char* text, uint64_t length, int64_t before, bool more,
         AreMatch& match, uint64_t& liveFrom) {
    liveFrom = length;
    if (!handle) return ARE_NO_MATCH;
    // The scan reads the character in front as its left context, whether it resumes there or starts
    // there behind a match, so the flags only decide the end.
    match = AreMatch{-1, -1};
    return detail::regex::AreExecStreamT<T>(&handle.Get()->regex, text, length, before, more, 0, &match,
                                            &liveFrom);
}

template <class T> int32_t Lookaheads(const AreRegex& re) {
    const auto* prog = static_cast<const detail::regex::AreProgram<T>*>(re.program);
    return prog && prog->tree ? prog->lookaheadCount : -1;
}

} // namespace

bool RegexCanStream(const RegexHandle& handle) {
    if (!handle) return false;
    const AreRegex& re = handle.Get()->regex;
    if (re.magic != kAreMagic || (re.info & (ARE_INFO_BACKREF | ARE_INFO_LOOKAHEAD))) return false;
    if (re.charSize == 1) return Lookaheads<detail::regex::AreNarrow>(re) == 0;
    return re.charSize == 4 && Lookaheads<detail::regex::AreWide>(re) == 0;
}

int RegexSearchStep(const RegexHandle& handle, const char* text, uint64_t length, int64_t before,
                    bool /*resumed*/, bool more, AreMatch& match, uint64_t& liveFrom) {
    return Step<detail::regex::AreNarrow>(handle, text, length, before, more, match, liveFrom);
}

int RegexSearchStep(const RegexHandle& handle, const wchar_t* text, uint64_t length, int64_t before,
                    bool /*resumed*/, bool more, AreMatch& match, uint64_t& liveFrom) {
    return Step<detail::regex::AreWide>(handle, text, length, before, more, match, liveFrom);
}

} // namespace Zorv
