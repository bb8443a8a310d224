// The output line builder: one match becomes one line of standard output, built from the -o
// template. Each of the 17 key letters "kfFoObBlcCxXrntsS" stands for a property of the match; every
// other character is copied. The template is parsed once per run; the names of an input are set
// once per input; line numbers are carried forward from the previous match of the same input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

    const std::vector<Op>& Ops() const { return ops_; }
    bool NeedsLine() const { return needsLine_; }        // o x b l c
    bool NeedsLineEnd() const { return needsEnd_; }      // c
    bool NeedsBlock() const { return needsBlock_; }      // k
    bool NeedsWholeInput() const { return needsAll_; }   // C
    bool NeedsRelativeName() const { return needsRel_; } // f

private:
    std::vector<Op> ops_;
    bool needsLine_ = false;
    bool needsEnd_ = false;
    bool needsBlock_ = false;
    bool needsAll_ = false;
    bool needsRel_ = false;
};

// Writes the result lines of one flavour: char for 8-bit text, wchar_t for wide text (whose lines
// are narrowed to the system encoding as a whole before they are written).
template <class Ch> class MatchLineWriter {
public:
    MatchLineWriter(const OutputFormat& format, OutSink& out);

    // Starts an input with its line terminator.
    void Start(const LineTerm<Ch>& term) { cursor_ = LineCursor<Ch>(term); }
    // The input's name as given ("stdin" or the full path) and its name relative to the base
    // directory (the same as `name` when there is no base); set before its first line is written.
    void SetNames(std::string_view name, std::string_view relativeName);

    // Writes the line of the match at input offset `offset`, which the window holds together with
    // the match, the line around it when the format shows the line (c) and the whole input when the
    // format shows it (C). Nothing is written when the offset is at or past the end of the input.
    // Offsets must not decrease within one input.
    void FormatMatchLine(const TextWindow<Ch>& window, uint64_t offset, uint64_t length);

    // The window is about to drop the characters below `upto`: their line ends are counted now.
    void Advance(const TextWindow<Ch>& window, uint64_t upto) {
        if (format_.NeedsLine()) cursor_.Advance(window, upto);
    }

    // An input held whole: BeginInput, then FormatMatchLine(offset, length) per match.
    void BeginInput(const Ch* text, uint64_t len, const LineTerm<Ch>& term, std::string_view name,
                    std::string_view relativeName) {
        whole_ = TextWindow<Ch>{text, len, 0, true};
        Start(term);
        SetNames(name, relativeName);
    }
    void FormatMatchLine(uint64_t offset, uint64_t length) { FormatMatchLine(whole_, offset, length); }

private:
    void AppendNumber(uint64_t v);
    void AppendHex(uint64_t v);
    void AppendText(const Ch* p, uint64_t n);
    void AppendChar(Ch c);
    void AppendName(bool relative);

    const OutputFormat& format_;
    OutSink& out_;
    std::vector<std::basic_string<Ch>> literals_; // wide flavour: the literal runs, widened once
    TextWindow<Ch> whole_;
    LineCursor<Ch> cursor_;
    std::string name_, relName_;
    std::basic_string<Ch> wideName_, wideRelName_;
    std::basic_string<Ch> line_; // wide flavour: the line being built, reused
    Zorv::stringEx narrow_;      // wide flavour: the narrowed line, reused
};

extern template class MatchLineWriter<char>;
extern template class MatchLineWriter<wchar_t>;

} // namespace vn
