// The output line builder for 8-bit and wide text. The 8-bit flavour writes straight into the
// output buffer; the wide flavour builds the line in a reused wide buffer and narrows it piece by piece.
#include "output_line.h"

#include <type_traits>

#include "TextConv/text_conv.h"
#include "sys_text.h"
#include "text_view.h"

namespace vn {

OutputFormat::OutputFormat(std::string_view format) {
    for (char c : format) {
        if (kFormatKeys.find(c) != std::string_view::npos) {
            m_ops.push_back(Op{c, {}});
            m_needsLine |= c == 'o' || c == 'x' || c == 'b' || c == 'l' || c == 'c';
            m_needsEnd |= c == 'c';
            m_needsBlock |= c == 'k';
            m_needsAll |= c == 'C';
            m_needsRel |= c == 'f';
        } else if (!m_ops.empty() && m_ops.back().key == 0) {
            m_ops.back().literal += c;
        } else {
            m_ops.push_back(Op{0, std::string(1, c)});
        }
    }
}

namespace {

// Widened through the system converter, as a std::wstring.
std::wstring Widen(const std::string& s) {
    Zorv::wstringEx w;
    SysToWideChecked(w, Zorv::stringEx(s.data(), s.size()));
    return std::wstring(w.CStr(), w.Length());
}

} // namespace

template <class Ch>
MatchLineWriter<Ch>::MatchLineWriter(const OutputFormat& format, OutSink& out)
    : m_format(format), m_bare(format.Ops().empty()), m_out(out) {
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        // Widened once per run: each run converts the same way every time.
        for (const auto& op : m_format.Ops())
            m_literals.push_back(op.key ? std::wstring() : Widen(op.literal));
    } else {
        // Only 8-bit matches are streamed: a wide match is held whole in the window and written
        // from there.
        const auto& ops = m_format.Ops();
        size_t k = kNoStream;
        bool ok = true;
        for (size_t i = 0; i < ops.size() && ok; ++i) {
            const char c = ops[i].key;
            if (c == 'k')
                ok = k == kNoStream, k = i;
            else if (c == 's' || c == 'S' || c == 'C' || (c == 'c' && k != kNoStream))
                ok = false;
        }
        if (ok) m_streamAt = k;
    }
}

template <class Ch> void MatchLineWriter<Ch>::SetNames(std::string_view name, std::string_view relativeName) {
    m_name.assign(name);
    m_relName.assign(relativeName);
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        m_wideName = Widen(m_name);
        m_wideRelName = Widen(m_relName);
    }
}

template <class Ch> [[gnu::always_inline]] inline void MatchLineWriter<Ch>::WriteWide(const Ch* p, size_t n) {
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        WideToSysChecked(m_narrow, Zorv::wstringEx::WrapMemory(p, n));
        m_out.Write(ViewOf(m_narrow));
    }
}

// Inlined into every caller: most lines are short, and their texts are then plain appends.
template <class Ch>
[[gnu::always_inline]] inline void MatchLineWriter<Ch>::AppendText(const Ch* p, uint64_t n) {
    if constexpr (std::is_same_v<Ch, char>) {
        m_out.Write(p, n);
    } else if (n < kWidePiece - m_line.size()) {
        m_line.append(p, n); // the piece has room: the usual case
    } else {
        AppendPieces(p, n);
    }
}

template <class Ch> void MatchLineWriter<Ch>::AppendPieces(const Ch* p, uint64_t n) {
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        // Full pieces go out as they fill; a text of a piece or more is narrowed where it lies.
        while (n > 0) {
            if (m_line.empty() && n >= kWidePiece) {
                WriteWide(p, kWidePiece);
                p += kWidePiece;
                n -= kWidePiece;
                continue;
            }
            const size_t take = n < kWidePiece - m_line.size() ? size_t(n) : kWidePiece - m_line.size();
            m_line.append(p, take);
            p += take;
            n -= take;
            if (m_line.size() == kWidePiece) {
                WriteWide(m_line.data(), m_line.size());
                m_line.clear();
            }
        }
    }
}

template <class Ch> void MatchLineWriter<Ch>::AppendChar(Ch c) {
    if constexpr (std::is_same_v<Ch, char>)
        m_out.Put(c);
    else
        AppendText(&c, 1);
}

template <class Ch> void MatchLineWriter<Ch>::EndLine() {
    if constexpr (std::is_same_v<Ch, char>) {
        m_out.Put('\n');
    } else {
        // A line shorter than a piece is narrowed as a whole here.
        m_line += L'\n';
        WriteWide(m_line.data(), m_line.size());
        m_line.clear();
    }
}

template <class Ch> void MatchLineWriter<Ch>::AppendNumber(uint64_t v) {
    if constexpr (std::is_same_v<Ch, char>) {
        m_out.AppendUInt(v);
    } else {
        Ch tmp[20];
        int i = 20;
        do {
            tmp[--i] = Ch('0' + v % 10);
            v /= 10;
        } while (v);
        AppendText(tmp + i, size_t(20 - i));
    }
}

template <class Ch> void MatchLineWriter<Ch>::AppendHex(uint64_t v) {
    if constexpr (std::is_same_v<Ch, char>) {
        m_out.AppendHex(v);
    } else {
        static const char kDigits[] = "0123456789ABCDEF";
        Ch tmp[16];
        int i = 16;
        do {
            tmp[--i] = Ch(kDigits[v & 15]);
            v >>= 4;
        } while (v);
        AppendText(tmp + i, size_t(16 - i));
    }
}

template <class Ch> void MatchLineWriter<Ch>::AppendName(bool relative) {
    if constexpr (std::is_same_v<Ch, char>) {
        const std::string& s = relative ? m_relName : m_name;
        m_out.Write(s.data(), s.size());
    } else {
        const std::wstring& s = relative ? m_wideRelName : m_wideName;
        AppendText(s.data(), s.size());
    }
}

// Inlined into WriteOps: the text is nearly always held whole.
template <class Ch>
[[gnu::always_inline]] inline void MatchLineWriter<Ch>::AppendInput(const TextWindow<Ch>& w, uint64_t from,
                                                                    uint64_t to) {
    if (from >= w.base && to <= w.End())
        AppendText(w.text + (from - w.base), to - from); // held whole: the usual case
    else
        AppendInputAgain(w, from, to);
}

template <class Ch>
void MatchLineWriter<Ch>::FormatLine(const TextWindow<Ch>& w, uint64_t offset, uint64_t length) {
    if (offset >= w.End()) return;
    LineInfo line;
    if (m_format.NeedsLine()) line = m_cursor.At(w, offset, m_format.NeedsLineEnd(), m_knownEnd);
    bool renamed = false; // "f" rewrites the name for the rest of the line
    if constexpr (std::is_same_v<Ch, wchar_t>) m_line.clear();
    WriteOps<false>(w, offset, length, line, 0, m_format.Ops().size(), renamed);
    if constexpr (std::is_same_v<Ch, char>)
        m_out.Put('\n');
    else
        EndLine();
}

template <class Ch>
void MatchLineWriter<Ch>::FormatSettledLine(const TextWindow<Ch>& w, uint64_t offset, uint64_t length,
                                            const LineInfo& line) {
    if (offset >= w.End()) return;
    bool renamed = false;
    if constexpr (std::is_same_v<Ch, wchar_t>) m_line.clear();
    WriteOps<true>(w, offset, length, line, 0, m_format.Ops().size(), renamed);
    if constexpr (std::is_same_v<Ch, char>)
        m_out.Put('\n');
    else
        EndLine();
}

template <class Ch> void MatchLineWriter<Ch>::BeginMatch(const TextWindow<Ch>& w, uint64_t offset) {
    m_streamLine = LineInfo();
    if (m_format.NeedsLine()) m_streamLine = m_cursor.At(w, offset, m_format.NeedsLineEnd());
    m_streamOffset = offset;
    m_streamRenamed = false;
    WriteOps<false>(w, offset, 0, m_streamLine, 0, m_streamAt, m_streamRenamed);
}

template <class Ch> void MatchLineWriter<Ch>::EndMatch() {
    // What follows the k needs neither the text nor the match's end.
    WriteOps<false>(TextWindow<Ch>{}, m_streamOffset, 0, m_streamLine, m_streamAt + 1, m_format.Ops().size(),
                    m_streamRenamed);
    EndLine();
}

template <class Ch>
template <bool blockAgain>
void MatchLineWriter<Ch>::WriteOps(const TextWindow<Ch>& w, uint64_t offset, uint64_t length,
                                   const LineInfo& line, size_t from, size_t to, bool& renamed) {
    constexpr uint64_t kUnit = sizeof(Ch) == 1 ? 1 : 4; // bytes per character for b, B and S
    // A match that starts inside the terminator in front of its line has the line offset 0.
    const uint64_t lineOffset = offset >= line.start ? offset - line.start + 1 : 0;
    const auto& ops = m_format.Ops();
    for (size_t i = from; i < to; ++i) {
        const OutputFormat::Op& op = ops[i];
        switch (op.key) {
        case 0:
            if constexpr (std::is_same_v<Ch, char>)
                m_out.Write(op.literal.data(), op.literal.size());
            else
                AppendText(m_literals[i].data(), m_literals[i].size());
            break;
        case 'k': {
            const uint64_t rest = w.End() - offset;
            if constexpr (blockAgain)
                AppendInput(w, offset, offset + (length < rest ? length : rest));
            else
                AppendText(w.text + (offset - w.base), length < rest ? length : rest);
            break;
        }
        case 'f':
            renamed = true;
            AppendName(true);
            break;
        case 'F':
            AppendName(renamed);
            break;
        case 'o':
            AppendNumber(lineOffset);
            break;
        case 'O':
            AppendNumber(offset);
            break;
        case 'b':
            AppendNumber(lineOffset * kUnit);
            break;
        case 'B':
            AppendNumber(offset * kUnit);
            break;
        case 'l':
            AppendNumber(line.number);
            break;
        case 'c':
            AppendInput(w, line.start, line.end);
            break;
        case 'C':
            if (w.base == 0 && w.atEnd)
                AppendText(w.text, w.len); // held whole
            else // up to where the window ended, or before it has, the size the file had when opened
                AppendInput(w, 0, w.atEnd || !m_again ? w.End() : m_again->ReadAgainEnd());
            break;
        case 'x':
            AppendHex(lineOffset);
            break;
        case 'X':
            AppendHex(offset);
            break;
        case 'r':
            AppendChar(Ch('\r'));
            break;
        case 'n':
            AppendChar(Ch('\n'));
            break;
        case 't':
            AppendChar(Ch('\t'));
            break;
        case 's':
            AppendNumber(length);
            break;
        case 'S':
            AppendNumber(length * kUnit);
            break;
        }
    }
}

template <class Ch>
void MatchLineWriter<Ch>::AppendInputAgain(const TextWindow<Ch>& w, uint64_t from, uint64_t to) {
    constexpr uint64_t kPiece = uint64_t(1) << 16;
    auto again = [&](uint64_t upto) {
        // Read again piece by piece; a file cut meanwhile ends the text where it ends now.
        if (!m_again) return false;
        if (m_readBuf.empty()) m_readBuf.resize(kPiece);
        while (from < upto) {
            const uint64_t want = upto - from < kPiece ? upto - from : kPiece;
            const uint64_t got = m_again->ReadAgain(from, m_readBuf.data(), want);
            AppendText(m_readBuf.data(), got);
            from += got;
            if (got < want) return false;
        }
        return true;
    };
    if (from < w.base && !again(to < w.base ? to : w.base)) return;
    if (from < to && from < w.End()) {
        const uint64_t upto = to < w.End() ? to : w.End();
        AppendText(w.text + (from - w.base), upto - from);
        from = upto;
    }
    if (from < to) again(to);
}

template class MatchLineWriter<char>;
template class MatchLineWriter<wchar_t>;

} // namespace vn
