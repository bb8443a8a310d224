// Everything the compilation shapes in a compiled pattern, written out as one line: the outcome,
// the information bits, the groups, the colour map, the search automaton, every tree node with its
// automaton and the lookaheads. Two ways of building a pattern that must leave the same program
// compare these lines.
#pragma once

#include <atomic>
#include <sstream>
#include <string>

#include "regex/are.h"
#include "regex/are_compile.h"

namespace are_test {

// Sets one of the engine's switches for its scope.
class SwitchScope {
public:
    SwitchScope(std::atomic<bool>& sw, bool on) : m_switch(sw), m_saved(sw.exchange(on)) {}
    ~SwitchScope() { m_switch.store(m_saved); }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    std::atomic<bool>& m_switch;
    bool m_saved;
};

inline void DescribeNfa(std::ostringstream& os, const Zorv::detail::regex::AreCompactNfa& c) {
    using namespace Zorv::detail::regex;
    os << "[n" << c.nstates << " c" << c.ncolors << " f" << c.flags << " e" << c.entry << " x" << c.exit
       << " b" << c.bos[0] << "," << c.bos[1] << " o" << c.eos[0] << "," << c.eos[1];
    for (int32_t s = 0; s < c.nstates; s++) {
        os << " |" << c.states[s][0].co;
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; a++)
            os << " " << a->co << ">" << a->to;
    }
    os << "]";
}

inline void DescribeTree(std::ostringstream& os, const Zorv::detail::regex::AreSubexprNode* t) {
    if (!t) {
        os << "-";
        return;
    }
    os << "(" << t->op << " f" << int{t->flags} << " i" << t->id << " s" << t->subno << " m" << t->min << ","
       << t->max << " ";
    DescribeNfa(os, t->compactNfa);
    os << " L";
    DescribeTree(os, t->left);
    os << " R";
    DescribeTree(os, t->right);
    os << ")";
}

// The line for a pattern, or its error.
template <class T, class Char> std::string Compiled(const std::basic_string<Char>& pattern, int32_t flags) {
    using namespace Zorv;
    using namespace Zorv::detail::regex;
    AreRegex re;
    const int rc = AreCompile(&re, pattern.data(), pattern.size(), flags);
    std::ostringstream os;
    os << "rc " << rc;
    if (rc != ARE_OK) return os.str();
    const auto* prog = static_cast<const AreProgram<T>*>(re.program);
    os << " info " << re.info << " groups " << re.groupCount << " nodes " << prog->nodeCount << " colors "
       << prog->cmap.highest << " length " << prog->matchLength << " literal " << prog->literal.length << ":"
       << prog->literal.key;
    for (int32_t i = 0; i < prog->literal.length; i++)
        os << "," << int(prog->literal.count[i]) << "/" << int(prog->literal.bytes[i][0]) << "/"
           << int(prog->literal.bytes[i][1]);
    os << " search ";
    if constexpr (sizeof(Char) == 1) {
        for (AreColor co : prog->cmap.block)
            os << co << ",";
    }
    DescribeNfa(os, prog->search);
    os << " tree ";
    DescribeTree(os, prog->tree);
    for (int32_t i = 1; i < prog->lookaheadCount; i++) {
        os << " la" << i << " ";
        DescribeTree(os, &prog->lookaheads[i]);
    }
    AreFree(&re);
    return os.str();
}

} // namespace are_test
