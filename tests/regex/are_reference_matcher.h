// A reference matcher for the engine's tests: exhaustive backtracking over the pattern's tree, for
// short texts, that tells whether a range of the text is a match and at which ends the matches from
// a beginning end. It knows the subset of the advanced syntax the tests use: literals and escaped
// characters, ".", bracket expressions (single characters, ranges, negation), the class escapes
// \d \s \w and their negations, groups (capturing, non-capturing, lookahead, negative lookahead),
// alternation, the quantifiers * + ? {m} {m,} {m,n} greedy or not, back references \1 to \9, the
// anchors ^ $ \A \Z and the word constraints \y \Y \m \M; without newline sensitivity; case folding
// of ASCII letters.
//
// Its rules for groups and references are the engine's:
// - a group holds the text its last placement took; a reference to a group that holds nothing
//   matches nothing, not even the empty string, while a reference whose count allows none still
//   matches the empty string by taking no copy; copies match where they equal the group's text and
//   the group's own pattern, repeated as often, matches them there too (its constraints read the
//   text around the copies);
// - each repetition of a repeated part begins with the part's groups unset: a reference inside the
//   part reads its group's text from the same repetition (nothing before the group takes part in
//   it), one to a group outside reads that group in every repetition, one after the part reads the
//   last repetition's, and a group that sat out the last repetition holds nothing;
// - a repetition may match the empty string only while the minimum count is not reached, or as the
//   last one (further empty ones change nothing but the count);
// - a lookahead looks at the text from its place to the end of the text; its groups capture nothing.
// How the groups are reported is not its business: only which ranges match.
#pragma once

#include <bitset>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace are_test {

class ReferenceMatcher {
public:
    // A pattern it cannot read (or one the engine would refuse: a reference to a group that is not
    // closed) leaves Ok() false.
    ReferenceMatcher(const std::string& pattern, bool ignoreCase) : m_pattern(pattern), m_icase(ignoreCase) {
        try {
            m_root = ParseAlternatives(false);
            if (m_at != m_pattern.size()) throw Unreadable();
            m_ok = true;
        } catch (const Unreadable&) {
            m_ok = false;
        }
    }
    bool Ok() const { return m_ok; }
    bool HasLazy() const { return m_lazy; }
    int Groups() const { return m_groups; }

    // Every end e such that [begin, e) of text is a match, as ends[e]; false when the search took
    // more steps than `budget` (the answer is then unknown).
    bool Ends(const std::string& text, int begin, std::vector<bool>& ends, int64_t budget = 400000) const {
        ends.assign(text.size() + 1, false);
        Run run{this, &text, budget};
        Slots slots(static_cast<size_t>(m_groups) + 1, {-1, -1});
        try {
            run.Match(*m_root, begin, slots, [&](int end, const Slots&) {
                ends[static_cast<size_t>(end)] = true;
                return false;
            });
        } catch (const OverBudget&) {
            return false;
        }
        return true;
    }

    // The leftmost beginning of a match (-1: no match) and every end there; false when unknown.
    bool Leftmost(const std::string& text, int& begin, std::vector<bool>& ends,
                  int64_t budget = 400000) const {
        for (begin = 0; begin <= static_cast<int>(text.size()); begin++) {
            if (!Ends(text, begin, ends, budget)) return false;
            for (bool e : ends)
                if (e) return true;
        }
        begin = -1;
        return true;
    }

    // Whether [begin, end) is a match; -1 when unknown (over budget).
    int IsMatch(const std::string& text, int begin, int end) const {
        std::vector<bool> ends;
        if (!Ends(text, begin, ends)) return -1;
        return ends[static_cast<size_t>(end)] ? 1 : 0;
    }

private:
    struct Unreadable {};
    struct OverBudget {};
    using Slots = std::vector<std::pair<int, int>>;
    using Then = std::function<bool(int, const Slots&)>;

    enum class Kind { Empty, Set, Concat, Alt, Group, Ref, Repeat, Ahead, NotAhead, Assert };
    enum class Where { TextStart, TextEnd, Boundary, NotBoundary, WordStart, WordEnd };
    struct Node {
        Kind kind = Kind::Empty;
        std::vector<std::unique_ptr<Node>> kids;
        std::bitset<256> set;
        int group = 0; // a capture's group (0: none), a reference's group
        int min = 1;
        int max = 1; // -1: no limit
        Where where = Where::TextStart;
        std::vector<int> inside; // a repetition's groups
    };

    struct Run {
        const ReferenceMatcher* self;
        const std::string* text;
        int64_t budget;
        bool regular =
            false; // matching as the automaton does: no group captures, a reference is its group's pattern

        int Size() const { return static_cast<int>(text->size()); }
        unsigned char At(int i) const { return static_cast<unsigned char>((*text)[static_cast<size_t>(i)]); }
        static bool Word(int c) { return c >= 0 && (std::isalnum(c) || c == '_'); }
        int Before(int p) const { return p > 0 ? At(p - 1) : -1; }
        int After(int p) const { return p < Size() ? At(p) : -1; }
        bool Holds(Where w, int p) const {
            const bool b = Word(Before(p));
            const bool a = Word(After(p));
            switch (w) {
            case Where::TextStart:
                return p == 0;
            case Where::TextEnd:
                return p == Size();
            case Where::Boundary:
                return a != b;
            case Where::NotBoundary:
                return a == b;
            case Where::WordStart:
                return !b && a;
            case Where::WordEnd:
                return b && !a;
            }
            return false;
        }
        bool Same(int x, int y) const {
            const int a = At(x);
            const int b = At(y);
            if (a == b) return true;
            return self->m_icase && a < 128 && b < 128 && std::tolower(a) == std::tolower(b);
        }

        bool Match(const Node& n, int p, const Slots& s, const Then& then) {
            if (--budget < 0) throw OverBudget();
            switch (n.kind) {
            case Kind::Empty:
                return then(p, s);
            case Kind::Set:
                return p < Size() && n.set[At(p)] && then(p + 1, s);
            case Kind::Assert:
                return Holds(n.where, p) && then(p, s);
            case Kind::Concat:
                return Sequence(n, 0, p, s, then);
            case Kind::Alt:
                for (const auto& k : n.kids)
                    if (Match(*k, p, s, then)) return true;
                return false;
            case Kind::Group:
                return Match(*n.kids[0], p, s, [&](int e, const Slots& t) {
                    if (n.group == 0 || regular) return then(e, t);
                    Slots u = t;
                    u[static_cast<size_t>(n.group)] = {p, e};
                    return then(e, u);
                });
            case Kind::Ref:
                if (regular) return Match(*self->m_bodies[static_cast<size_t>(n.group)], p, s, then);
                return Copies(n, 1, 1, p, s, then);
            case Kind::Ahead:
            case Kind::NotAhead: {
                const bool found = Match(*n.kids[0], p, s, [](int, const Slots&) { return true; });
                return found == (n.kind == Kind::Ahead) && then(p, s);
            }
            case Kind::Repeat:
                if (!regular && n.kids[0]->kind == Kind::Ref) {
                    if (n.min == 0 && then(p, s)) return true; // the bypass
                    return Copies(*n.kids[0], n.min > 0 ? n.min : 1, n.max, p, s, then);
                }
                return Repeat(n, 0, p, s, then);
            }
            return false;
        }
        // From min to max (-1: no limit) copies of a reference's group text: only where its group
        // took part, and only where the group's own pattern, repeated as often, also matches the run
        // of copies there (the engine matches a reference by a copy of its group's automaton, which
        // reads the text around the copies, as constraints do, and is case-blind where the pattern is).
        bool Copies(const Node& ref, int min, int max, int p, const Slots& s, const Then& then) {
            const auto g = s[static_cast<size_t>(ref.group)];
            if (g.first < 0) return false;
            const int len = g.second - g.first;
            if (len == 0) return Regular(ref, min, p, p) && then(p, s); // as many empty copies as any
            int q = p;
            for (int k = 1; max < 0 || k <= max; k++) {
                if (q + len > Size()) break;
                bool equal = true;
                for (int i = 0; i < len && equal; i++)
                    equal = Same(g.first + i, q + i);
                if (!equal) break;
                q += len;
                if (k >= min && Regular(ref, k, p, q) && then(q, s)) return true;
            }
            return false;
        }
        // Whether k copies of the reference's group pattern match [p, q) exactly.
        bool Regular(const Node& ref, int k, int p, int q) {
            Node copies;
            copies.kind = Kind::Repeat;
            copies.min = copies.max = k;
            const bool was = regular;
            regular = true;
            const Slots none;
            const bool r = Repeat(
                copies, 0, p, none, [&](int e, const Slots&) { return e == q; }, &ref);
            regular = was;
            return r;
        }
        bool Sequence(const Node& n, size_t i, int p, const Slots& s, const Then& then) {
            if (i == n.kids.size()) return then(p, s);
            return Match(*n.kids[i], p, s,
                         [&](int e, const Slots& t) { return Sequence(n, i + 1, e, t, then); });
        }
        // `part`: what is repeated, when not n's child.
        bool Repeat(const Node& n, int count, int p, const Slots& s, const Then& then,
                    const Node* part = nullptr) {
            if (count >= n.min && then(p, s)) return true;
            if (n.max >= 0 && count >= n.max) return false;
            Slots fresh = s;
            if (!regular)
                for (int g : n.inside)
                    fresh[static_cast<size_t>(g)] = {-1, -1};
            return Match(part ? *part : *n.kids[0], p, fresh, [&](int e, const Slots& t) {
                if (e == p && count >= n.min) return then(e, t); // an empty one only as the last
                return Repeat(n, count + 1, e, t, then, part);
            });
        }
    };

    // Parsing: recursive descent over m_pattern from m_at.
    bool More() const { return m_at < m_pattern.size(); }
    char Peek() const { return More() ? m_pattern[m_at] : '\0'; }
    char Take() {
        if (!More()) throw Unreadable();
        return m_pattern[m_at++];
    }

    std::unique_ptr<Node> Make(Kind k) {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }

    std::unique_ptr<Node> ParseAlternatives(bool inLookahead) {
        auto alt = Make(Kind::Alt);
        alt->kids.push_back(ParseSequence(inLookahead));
        while (Peek() == '|') {
            m_at++;
            alt->kids.push_back(ParseSequence(inLookahead));
        }
        return alt;
    }

    std::unique_ptr<Node> ParseSequence(bool inLookahead) {
        auto seq = Make(Kind::Concat);
        while (More() && Peek() != '|' && Peek() != ')')
            seq->kids.push_back(ParsePiece(inLookahead));
        return seq;
    }

    std::bitset<256> Folded(std::bitset<256> s) const {
        if (!m_icase) return s;
        for (int c = 'a'; c <= 'z'; c++)
            if (s[static_cast<size_t>(c)] || s[static_cast<size_t>(c - 32)]) {
                s.set(static_cast<size_t>(c));
                s.set(static_cast<size_t>(c - 32));
            }
        return s;
    }

    static std::bitset<256> ClassSet(char c) {
        std::bitset<256> s;
        for (int i = 0; i < 256; i++) {
            bool in = false;
            switch (std::tolower(c)) {
            case 'd':
                in = i >= '0' && i <= '9';
                break;
            case 's':
                in = i == ' ' || (i >= '\t' && i <= '\r');
                break;
            case 'w':
                in = i < 128 && (std::isalnum(i) || i == '_');
                break;
            }
            s[static_cast<size_t>(i)] = in;
        }
        return std::isupper(static_cast<unsigned char>(c)) ? ~s : s;
    }

    // The character an escape stands for, for the escapes that stand for one.
    static int EscapedChar(char c) {
        switch (c) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        default:
            return std::isalnum(static_cast<unsigned char>(c)) ? -1 : static_cast<unsigned char>(c);
        }
    }

    std::bitset<256> ParseBracket() {
        std::bitset<256> s;
        const bool negated = Peek() == '^';
        if (negated) m_at++;
        bool first = true;
        while (first || Peek() != ']') {
            first = false;
            int lo = static_cast<unsigned char>(Take());
            if (lo == '\\') {
                const char e = Take();
                if (std::strchr("dswDSW", e)) {
                    s |= ClassSet(e);
                    continue;
                }
                lo = EscapedChar(e);
                if (lo < 0) throw Unreadable();
            } else if (lo == '[') {
                throw Unreadable(); // classes, collating elements: not read
            }
            int hi = lo;
            if (Peek() == '-' && m_at + 1 < m_pattern.size() && m_pattern[m_at + 1] != ']') {
                m_at++;
                hi = static_cast<unsigned char>(Take());
                if (hi == '\\' || hi == '[' || hi < lo) throw Unreadable();
            }
            for (int c = lo; c <= hi; c++)
                s.set(static_cast<size_t>(c));
        }
        m_at++;
        s = Folded(s);
        return negated ? ~s : s;
    }

    std::unique_ptr<Node> ParseAtom(bool inLookahead, int& groupsBefore) {
        groupsBefore = m_groups;
        const char c = Take();
        if (c == '(') {
            if (Peek() == '?') {
                m_at++;
                const char k = Take();
                if (k != ':' && k != '=' && k != '!') throw Unreadable();
                auto body = ParseAlternatives(inLookahead || k != ':');
                if (Take() != ')') throw Unreadable();
                if (k == ':') return body;
                auto look = Make(k == '=' ? Kind::Ahead : Kind::NotAhead);
                look->kids.push_back(std::move(body));
                return look;
            }
            const int number = ++m_groups;
            auto body = ParseAlternatives(inLookahead);
            if (Take() != ')') throw Unreadable();
            auto g = Make(Kind::Group);
            g->group = inLookahead ? 0 : number;
            if (m_bodies.size() <= static_cast<size_t>(number))
                m_bodies.resize(static_cast<size_t>(number) + 1);
            m_bodies[static_cast<size_t>(number)] = body.get();
            g->kids.push_back(std::move(body));
            if (!inLookahead) m_closed.push_back(number);
            return g;
        }
        if (c == '[') {
            auto n = Make(Kind::Set);
            n->set = ParseBracket();
            return n;
        }
        if (c == '.') {
            auto n = Make(Kind::Set);
            n->set.set();
            return n;
        }
        if (c == '\\') {
            const char e = Take();
            if (e >= '1' && e <= '9') {
                const int k = e - '0';
                bool closed = false;
                for (int g : m_closed)
                    closed = closed || g == k;
                // (A digit after it would make another number.)
                if (inLookahead || !closed || std::isdigit(static_cast<unsigned char>(Peek())))
                    throw Unreadable();
                auto n = Make(Kind::Ref);
                n->group = k;
                return n;
            }
            if (std::strchr("dswDSW", e)) {
                auto n = Make(Kind::Set);
                n->set = ClassSet(e);
                return n;
            }
            const int ch = EscapedChar(e);
            if (ch < 0) throw Unreadable();
            auto n = Make(Kind::Set);
            n->set.set(static_cast<size_t>(ch));
            n->set = Folded(n->set);
            return n;
        }
        if (c == '*' || c == '+' || c == '?' || c == '{' || c == ')') throw Unreadable();
        auto n = Make(Kind::Set);
        n->set.set(static_cast<unsigned char>(c));
        n->set = Folded(n->set);
        return n;
    }

    int ParseCount() {
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) throw Unreadable();
        int v = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek())))
            v = v * 10 + (Take() - '0');
        return v;
    }

    static void GroupsOf(const Node& n, std::vector<int>& out) {
        if (n.kind == Kind::Group && n.group > 0) out.push_back(n.group);
        for (const auto& k : n.kids)
            GroupsOf(*k, out);
    }

    std::unique_ptr<Node> ParsePiece(bool inLookahead) {
        // Constraints take no quantifier.
        const char c = Peek();
        auto constraint = [&](Where w) {
            auto n = Make(Kind::Assert);
            n->where = w;
            return n;
        };
        if (c == '^' || c == '$') {
            m_at++;
            return constraint(c == '^' ? Where::TextStart : Where::TextEnd);
        }
        if (c == '\\' && m_at + 1 < m_pattern.size()) {
            const char e = m_pattern[m_at + 1];
            const char* const kinds = "AZyYmM";
            if (const char* k = std::strchr(kinds, e); k && e) {
                m_at += 2;
                const Where w[] = {Where::TextStart,   Where::TextEnd,   Where::Boundary,
                                   Where::NotBoundary, Where::WordStart, Where::WordEnd};
                return constraint(w[k - kinds]);
            }
        }
        if (c == '(' && m_at + 2 < m_pattern.size() && m_pattern[m_at + 1] == '?' &&
            (m_pattern[m_at + 2] == '=' || m_pattern[m_at + 2] == '!')) {
            int before = 0;
            return ParseAtom(inLookahead, before);
        }
        int groupsBefore = 0;
        auto atom = ParseAtom(inLookahead, groupsBefore);
        int min = 1;
        int max = 1;
        const char q = Peek();
        if (q == '*' || q == '+' || q == '?') {
            m_at++;
            min = q == '+' ? 1 : 0;
            max = q == '?' ? 1 : -1;
        } else if (q == '{') {
            m_at++;
            min = ParseCount();
            max = min;
            if (Peek() == ',') {
                m_at++;
                max = std::isdigit(static_cast<unsigned char>(Peek())) ? ParseCount() : -1;
            }
            if (Take() != '}' || (max >= 0 && max < min) || min > 255 || max > 255) throw Unreadable();
        } else {
            return atom;
        }
        if (Peek() == '?') {
            m_at++;
            m_lazy = true;
        }
        if (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{') throw Unreadable();
        if (max == 0) {
            // Nothing of it is left, its groups included: they never match and cannot be referred to.
            std::erase_if(m_closed, [&](int g) { return g > groupsBefore; });
            return Make(Kind::Empty);
        }
        auto rep = Make(Kind::Repeat);
        rep->min = min;
        rep->max = max;
        GroupsOf(*atom, rep->inside);
        rep->kids.push_back(std::move(atom));
        return rep;
    }

    std::string m_pattern;
    size_t m_at = 0;
    bool m_icase;
    bool m_ok = false;
    bool m_lazy = false;
    int m_groups = 0;
    std::vector<int> m_closed;
    std::vector<const Node*> m_bodies; // per group, its pattern
    std::unique_ptr<Node> m_root;
};

} // namespace are_test
