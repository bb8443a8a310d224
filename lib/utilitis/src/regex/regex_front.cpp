// The compiled-pattern handle and the regular-expression members of stringEx.
#include "regex/regex_members.h"

namespace Zorv {

// ---- RegexHandle ----

void DeleteCompiledRegex(CompiledRegex* compiled) noexcept {
    if (!compiled) return;
    // The engine's regex is a member of the record, so its program must go first; after the delete
    // there would be nothing left to hand to AreFree.
    AreFree(&compiled->regex);
    delete compiled;
}

RegexHandle::RegexHandle(CompiledRegex* compiled) {
    if (!compiled) return;
    m_refs = new std::atomic<int64_t>(1);
    m_compiled = compiled;
}

RegexHandle& RegexHandle::operator=(const RegexHandle& other) noexcept {
    if (other.m_refs) other.m_refs->fetch_add(1, std::memory_order_relaxed);
    Release();
    m_compiled = other.m_compiled;
    m_refs = other.m_refs;
    return *this;
}

RegexHandle& RegexHandle::operator=(RegexHandle&& other) noexcept {
    // Without this check a self-move would release its own share and then copy back the null
    // pointers that Release leaves behind.
    if (this != &other) {
        Release();
        m_compiled = other.m_compiled;
        m_refs = other.m_refs;
        // The share changes hands without touching the count, so the source has to forget it;
        // otherwise its destructor would drop a share it no longer holds.
        other.m_compiled = nullptr;
        other.m_refs = nullptr;
    }
    return *this;
}

void RegexHandle::Release() noexcept {
    // fetch_sub returns the count before the decrement: with two holders the first call reads 2
    // and frees nothing, the second reads 1 and frees both allocations. The acquire-release order
    // lets the last holder see what the others wrote before they let go.
    if (m_refs && m_refs->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete m_refs;
        DeleteCompiledRegex(m_compiled);
    }
    m_compiled = nullptr;
    m_refs = nullptr;
}

// ---- stringEx ----

using M8 = detail::regex::Members<stringEx>;

RegexHandle stringEx::RegexCompile(stringEx pattern, bool ignoreCase, bool newline, bool extended,
                                   bool convert) {
    return M8::Compile(pattern, ignoreCase, newline, extended, convert);
}

bool stringEx::RegexFind(std::vector<TextRange>& out, stringEx pattern, uint64_t nth, uint64_t start,
                         bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol, bool convert,
                         bool context) const {
    // This goes through CachedFind instead of M8, so a pattern given as text can use the
    // per-thread cache; *this is the text searched.
    return detail::regex::CachedFind(*this, out, pattern, nth, start, ignoreCase, newline, extended, notBol,
                                     notEol, convert, context);
}

bool stringEx::RegexMatch(stringEx pattern, uint64_t nth, uint64_t start, bool ignoreCase, bool newline,
                          bool extended, bool notBol, bool notEol, bool convert, bool context) const {
    std::vector<TextRange> out;
    return RegexFind(out, std::move(pattern), nth, start, ignoreCase, newline, extended, notBol, notEol,
                     convert, context);
}

bool stringEx::RegexExec(std::vector<TextRange>& out, const RegexHandle& handle, uint64_t nth, uint64_t start,
                         bool notBol, bool notEol, bool context) const {
    return M8::Exec(*this, out, handle, nth, start, notBol, notEol, context);
}

bool stringEx::RegexTest(const RegexHandle& handle, bool notBol, bool notEol) const {
    return M8::Test(*this, handle, nullptr, notBol, notEol);
}

// The offsets arrive in a local first and are copied out only after a hit, so on false matchStart
// and matchEnd keep the values the caller had.
bool stringEx::RegexTest(const RegexHandle& handle, int64_t& matchStart, int64_t& matchEnd, bool notBol,
                         bool notEol) const {
    AreMatch m{-1, -1};
    if (!M8::Test(*this, handle, &m, notBol, notEol)) return false;
    matchStart = m.start;
    matchEnd = m.end;
    return true;
}

// Takes the ordinary search path with a default-constructed pattern, so the release rests on how
// CachedFind treats that pattern; a change there must keep this call in mind.
void stringEx::RegexReleaseThreadCache() {
    std::vector<TextRange> out;
    EmptyString.RegexFind(out, stringEx(), 0, 0, false, true, true, false, false, false, true);
}

stringEx stringEx::RegexExpandTemplate(const std::vector<TextRange>& groups, stringEx tmpl) const {
    return detail::regex::ExpandTemplate(*this, groups, tmpl);
}

bool stringEx::RegexReplace(const RegexHandle& handle, stringEx tmpl, uint64_t nth, uint64_t start,
                            bool notBol, bool notEol, bool convert, bool context) {
    std::vector<TextRange> ranges;
    // The ranges are offsets into the text as it stands now, so the search must finish before
    // Replace edits *this. Replace is called on a miss too and learns of it from found.
    const bool found = RegexExec(ranges, handle, nth, start, notBol, notEol, context);
    return M8::Replace(*this, ranges, found, tmpl, convert);
}

bool stringEx::RegexReplace(const stringEx& pattern, stringEx tmpl, uint64_t nth, uint64_t start,
                            bool ignoreCase, bool newline, bool extended, bool notBol, bool notEol,
                            bool convert, bool context) {
    std::vector<TextRange> ranges;
    // Here convert serves twice, for the pattern in the search and for the template in Replace; in
    // the handle overload it reaches only Replace.
    const bool found = RegexFind(ranges, pattern, nth, start, ignoreCase, newline, extended, notBol, notEol,
                                 convert, context);
    return M8::Replace(*this, ranges, found, tmpl, convert);
}

int64_t stringEx::RegexReplaceAll(const RegexHandle& handle, stringEx tmpl, bool notBol, bool notEol,
                                  bool convert) {
    return M8::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(stringEx& out, const RegexHandle& handle, stringEx tmpl, bool notBol,
                                  bool notEol, bool convert) const {
    return M8::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(const stringEx& pattern, stringEx tmpl, bool ignoreCase, bool newline,
                                  bool extended, bool notBol, bool notEol, bool convert) {
    // Asks RegexCompile for a handle on each call and does not go through CachedFind; for many
    // texts with one pattern, compile once and use the handle overload. A null handle is passed on
    // untested.
    const RegexHandle handle = RegexCompile(pattern, ignoreCase, newline, extended, convert);
    return M8::ReplaceAllInPlace(*this, handle, tmpl, notBol, notEol, convert);
}

int64_t stringEx::RegexReplaceAll(stringEx& out, const stringEx& pattern, stringEx tmpl, bool ignoreCase,
                                  bool newline, bool extended, bool notBol, bool notEol, bool convert) const {
    const RegexHandle handle = RegexCompile(pattern, ignoreCase, newline, extended, convert);
    return M8::ReplaceAllInto(*this, out, handle, tmpl, notBol, notEol, convert);
}

// ---- the search command's and other scanners' entry ----

RegexHandle RegexCompileChecked(const stringEx& pattern, bool ignoreCase, bool newline, bool extended,
                                bool convert, int& result) {
    return detail::regex::CompileHandle(pattern, ignoreCase, newline, extended, convert, result);
}

// There is no notBol argument because the character in front carries that information: for a piece
// beginning at offset 100 of a larger text, the caller passes the character at offset 99.
int RegexSearchFirst(const RegexHandle& handle, const char* text, uint64_t length, int64_t before,
                     bool notEol, AreMatch& match) {
    return detail::regex::SearchFirst(handle, text, length, before, notEol, match);
}

} // namespace Zorv
