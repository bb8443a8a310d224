// The output line builder: one match becomes one line of standard output, built from the -o
// template. Each of the 17 key letters "kfFoObBlcCxXrntsS" stands for a property of the match; every
// other character is copied. The template is parsed once per run; the names of an input are set
// once per input; line numbers are carried forward from the previous match of the same input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input_window.h"
#include "out_sink.h"
#include "string/stringEx.h"
#include "text_lines.h"

namespace vn {

inline constexpr std::string_view kFormatKeys = "kfFoObBlcCxXrntsS";

// A parsed -o template: runs of literal text and key letters, in order.
class OutputFormat {
public:
    struct Op {
        char key; // 0 for a literal run
        std::string literal;
    };

    explicit OutputFormat(std::string_view format);

    const std::vector<Op>& Ops() const { return m_ops; }
    bool NeedsLine() const { return m_needsLine; }        // o x b l c
    bool NeedsLineEnd() const { return m_needsEnd; }      // c
    bool NeedsBlock() const { return m_needsBlock; }      // k
    bool NeedsWholeInput() const { return m_needsAll; }   // C
    bool NeedsRelativeName() const { return m_needsRel; } // f

private:
    std::vector<Op> m_ops;
    bool m_needsLine = false;
    bool m_needsEnd = false;
    bool m_needsBlock = false;
    bool m_needsAll = false;
    bool m_needsRel = false;
};

// Writes the result lines of one flavour: char for 8-bit text, wchar_t for wide text. A wide line is
// narrowed to the system encoding as a whole when it is shorter than kWidePiece characters; a longer
// one is narrowed and written in pieces of that size, so that it is never held a second time (wide
// and narrowed) beside the window that holds it. Each piece falls back on its own when the converter
// refuses it.
template <class Ch> class MatchLineWriter {
public:
    MatchLineWriter(const OutputFormat& format, OutSink& out);

    // Starts an input with its line terminator.
    void Start(const LineTerm<Ch>& term) { m_cursor = LineCursor<Ch>(term); }
    // The input's name as given ("stdin" or the full path) and its name relative to the base
    // directory (the same as `name` when there is no base); set before its first line is written.
    void SetNames(std::string_view name, std::string_view relativeName);

    // Writes the line of the match at input offset `offset`, which the window holds together with
    // the match, the line around it when the format shows the line (c) and the whole input when the
    // format shows it (C). Nothing is written when the offset is at or past the end of the input.
    // Offsets must not decrease within one input.
    void FormatMatchLine(const TextWindow<Ch>& window, uint64_t offset, uint64_t length) {
        // An empty template (a count of the matches) makes an empty line: no line to find, no
        // name to write.
        if constexpr (sizeof(Ch) == 1) {
            if (m_bare) {
                if (offset < window.End()) m_out.Put('\n');
                return;
            }
        }
        FormatLine(window, offset, length);
    }

    // Whether each match writes an empty line and nothing else (an empty template, 8-bit text).
    bool Bare() const { return sizeof(Ch) == 1 && m_bare; }

    // The line of the match at `offset` (LineInfo's end left out), settled while the window holds the
    // match's start and the character behind it, for a match whose report waits until the window
    // has moved past it: that report is given the line, with its end, instead.
    LineInfo LineOf(const TextWindow<Ch>& window, uint64_t offset) {
        return m_format.NeedsLine() ? m_cursor.At(window, offset, false) : LineInfo();
    }
    // Writes the line of a match whose line was settled with LineOf; the text that the window no
    // longer holds (the block k, the line c) is read again, as ReadAgainFrom tells.
    void FormatMatchLine(const TextWindow<Ch>& window, uint64_t offset, uint64_t length,
                         const LineInfo& line) {
        if constexpr (sizeof(Ch) == 1) {
            if (m_bare) {
                if (offset < window.End()) m_out.Put('\n');
                return;
            }
        }
        FormatSettledLine(window, offset, length, line);
    }

    // The input whose text outside the window the line text (c), a block (k) and the whole input
    // (C) are read from again, when the window no longer holds them whole (InputWindow::ReadAgain);
    // null (the default) when every text shown is held. A text that can no longer be read whole
    // (the file was cut meanwhile) is shown as far as the file still holds it.
    void ReadAgainFrom(const InputWindow* input) { m_again = input; }
    // The end of the line open at the window's end, where it was looked up ahead of the window
    // (npos when not): the line of a match before it ends there.
    void KnownLineEnd(uint64_t end) { m_knownEnd = end; }

    // The window is about to drop the characters below `upto`: their line ends are counted now.
    void Advance(const TextWindow<Ch>& window, uint64_t upto) {
        if (m_format.NeedsLine()) m_cursor.Advance(window, upto);
    }

    // An input held whole: BeginInput, then FormatMatchLine(offset, length) per match.
    void BeginInput(const Ch* text, uint64_t len, const LineTerm<Ch>& term, std::string_view name,
                    std::string_view relativeName) {
        m_whole = TextWindow<Ch>{text, len, 0, true};
        Start(term);
        SetNames(name, relativeName);
    }
    void FormatMatchLine(uint64_t offset, uint64_t length) { FormatMatchLine(m_whole, offset, length); }

    // A match whose text (k) is written as it is read rather than held whole: possible for 8-bit
    // text and a format with one k and nothing that needs the match's end (s S), the whole input
    // (C) or the line text (c) behind the k. BeginMatch writes what comes before the k (the window
    // holds the match's start and, when the format shows it, its line), MatchText the text piece by
    // piece, EndMatch the rest of the line.
    bool CanStreamMatch() const { return m_streamAt != kNoStream; }
    void BeginMatch(const TextWindow<Ch>& window, uint64_t offset);
    void MatchText(const Ch* p, uint64_t n) { AppendText(p, n); }
    void EndMatch();

    // Characters of a wide line that are narrowed and written together.
    static constexpr size_t kWidePiece = size_t(1) << 16;

private:
    static constexpr size_t kNoStream = ~size_t(0);
    // Writes the format's operations [from, to) for the match at `offset` of `length` characters
    // in line `line`; `renamed` carries f's effect on later F. With `blockAgain` the block (k) may
    // start before the window and is read again (a match reported after the window moved past it);
    // without, the window holds it, as for every match reported where it was found.
    template <bool blockAgain>
    void WriteOps(const TextWindow<Ch>& w, uint64_t offset, uint64_t length, const LineInfo& line,
                  size_t from, size_t to, bool& renamed);
    void AppendNumber(uint64_t v);
    void AppendHex(uint64_t v);
    void AppendText(const Ch* p, uint64_t n);
    void AppendChar(Ch c);
    void AppendName(bool relative);
    // Ends the line: a line end, and the wide flavour's last piece written.
    void EndLine();
    // Wide flavour: narrows and writes n characters.
    void WriteWide(const Ch* p, size_t n);
    // Wide flavour: appends a text that fills the piece being built, writing each full piece.
    void AppendPieces(const Ch* p, uint64_t n);

    void FormatLine(const TextWindow<Ch>& window, uint64_t offset, uint64_t length);
    void FormatSettledLine(const TextWindow<Ch>& window, uint64_t offset, uint64_t length,
                           const LineInfo& line);
    // Appends the input's text [from, to): what the window holds from it, the rest read again.
    void AppendInput(const TextWindow<Ch>& w, uint64_t from, uint64_t to);
    void AppendInputAgain(const TextWindow<Ch>& w, uint64_t from, uint64_t to);

    const OutputFormat& m_format;
    bool m_bare = false; // the template is empty
    OutSink& m_out;
    std::vector<std::basic_string<Ch>> m_literals; // wide flavour: the literal runs, widened once
    TextWindow<Ch> m_whole;
    LineCursor<Ch> m_cursor;
    const InputWindow* m_again = nullptr;
    uint64_t m_knownEnd = npos;
    std::vector<Ch> m_readBuf; // text read again, a piece at a time
    std::string m_name, m_relName;
    std::basic_string<Ch> m_wideName, m_wideRelName;
    std::basic_string<Ch> m_line;  // wide flavour: the piece of the line being built, reused
    Zorv::stringEx m_narrow;       // wide flavour: the narrowed piece, reused
    size_t m_streamAt = kNoStream; // the k operation of a format whose match can be streamed
    // The match being streamed.
    LineInfo m_streamLine;
    uint64_t m_streamOffset = 0;
    bool m_streamRenamed = false;
};

extern template class MatchLineWriter<char>;
extern template class MatchLineWriter<wchar_t>;

} // namespace vn
