// The subexpression tree of a pattern with back references laid out as steps for the depth-first
// check of a beginning (are_track.h): plain parts, group openings and closings, references,
// choices and repetitions, in the order the tree gives them, with, for each step where the check
// remembers what it has seen, the registers (groups' texts, counts of repetitions) that what
// follows the step may still read. Made once per compilation.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "regex/are_state.h"

namespace Zorv::detail::regex {

struct AreTrackStep {
    enum Kind : uint8_t {
        kPlain, // a part without groups or references: every end its automaton reaches
        kOpen,  // a group begins (its text is unset until it closes)
        kClose, // a group ends
        kRef,   // a back reference: every whole number of copies its bounds allow
        kSplit, // go on with the next step, or with `to`
        kJump,  // go on with `to`
        kEnter, // a repetition begins: no repetition counted yet
        kHead,  // one more repetition (the next step), or leave them (`to`)
        kReset, // a repetition begins: its groups are unset, and where it began is kept
        kTail,  // a repetition ended: count it and go back to the head (or leave, after an empty one)
        kMatch, // the tree matched up to here
    };
    Kind kind = kMatch;
    bool secondFirst = false; // split and head: the way at `to` is preferred
    int32_t arg = 0;          // open and close: the group; enter, head, reset, tail: the repetition
    int32_t to = 0;
    const AreSubexprNode* node = nullptr; // plain and reference steps
    // Plain and reference steps: the step whose DFA this one runs, the first one whose part has the
    // same automaton (empty alternatives, a part written out again), so that a search makes one DFA
    // for them all instead of one per step, more than the thread's cache of DFAs keeps.
    int32_t dfa = -1;
    // Where the check remembers the states it has been in at this step: the registers its key holds
    // (AreTrackProgram::keys[keyFrom, keyFrom + keyCount)); keyFrom -1: not remembered here.
    int32_t keyFrom = -1;
    int32_t keyCount = 0;
};

struct AreTrackRepeat {
    int32_t head = 0;
    int32_t min = 0;
    int32_t max = 0; // kAreInfinity: unbounded
    int32_t parent = -1;
    std::vector<int32_t> groups; // the groups inside it, nested repetitions' included
};

struct AreTrackProgram {
    // A register a key holds: its kind in the top byte, the group or repetition below.
    static constexpr int32_t kSlot = 0 << 24;  // a group's text: two values
    static constexpr int32_t kOpen = 1 << 24;  // where an open group began
    static constexpr int32_t kCount = 2 << 24; // a repetition's count, as far as its bounds tell apart
    static constexpr int32_t kEmpty = 3 << 24; // whether the current repetition began here
    static constexpr int32_t kIndex = (1 << 24) - 1;

    std::vector<AreTrackStep> steps;
    std::vector<AreTrackRepeat> repeats;
    std::vector<int32_t> keys;
    int32_t groups = 0; // group numbers run from 1 to groups
};

// Beyond this many steps times registers, the layout is not made (the search goes without it).
inline constexpr size_t kAreTrackLayoutCells = size_t{1} << 22;

// Whether two automata are the same, state for state and arc for arc.
inline bool AreSameAutomaton(const AreCompactNfa& a, const AreCompactNfa& b) {
    if (a.states == b.states) return true;
    if (a.nstates != b.nstates || a.ncolors != b.ncolors || a.flags != b.flags || a.entry != b.entry ||
        a.exit != b.exit || a.bos[0] != b.bos[0] || a.bos[1] != b.bos[1] || a.eos[0] != b.eos[0] ||
        a.eos[1] != b.eos[1])
        return false;
    for (int32_t s = 0; s < a.nstates; s++) {
        // Each state's arcs follow its header and end with a colourless one.
        const AreCompactArc* x = a.states[s];
        const AreCompactArc* y = b.states[s];
        for (bool header = true;; header = false, ++x, ++y) {
            if (x->co != y->co || x->to != y->to) return false;
            if (!header && x->co == ARE_COLORLESS) break;
        }
    }
    return true;
}

inline uint64_t AreAutomatonHash(const AreCompactNfa& c) {
    uint64_t h = static_cast<uint64_t>(c.nstates) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(c.entry);
    h = (h ^ static_cast<uint64_t>(c.exit)) * 0xff51afd7ed558ccdULL;
    for (int32_t s = 0; s < c.nstates; s++)
        for (const AreCompactArc* a = c.states[s] + 1; a->co != ARE_COLORLESS; ++a)
            h = (h ^ (static_cast<uint64_t>(a->co) << 32 | static_cast<uint32_t>(a->to))) *
                0xff51afd7ed558ccdULL;
    return h ^ (h >> 29);
}

// Lays the tree out; null without memory for it or for a tree it does not know.
inline std::unique_ptr<AreTrackProgram> AreTrackBuild(const AreSubexprNode* tree, uint64_t ngroups) {
    using Step = AreTrackStep;
    try {
        auto p = std::make_unique<AreTrackProgram>();
        p->groups = static_cast<int32_t>(ngroups);
        std::vector<int32_t> within; // per step, the innermost repetition around it (-1: none)
        std::vector<bool> referenced(static_cast<size_t>(ngroups) + 1, false);
        bool known = true;
        int32_t repeat = -1;
        auto push = [&](Step s) {
            p->steps.push_back(s);
            within.push_back(repeat);
            return static_cast<int32_t>(p->steps.size() - 1);
        };
        auto emit = [&](auto&& self, const AreSubexprNode* t) -> void {
            if (!t || !known) {
                known = false;
                return;
            }
            if ((t->op == ARE_OP_CONCATENATION || t->op == ARE_OP_ALTERNATION) &&
                !(t->flags & (ARE_NODE_HAS_BACKREF | ARE_NODE_HAS_CAPTURE))) {
                push(Step{Step::kPlain, false, 0, 0, t});
                return;
            }
            switch (t->op) {
            case ARE_OP_PLAIN:
                push(Step{Step::kPlain, false, 0, 0, t});
                break;
            case ARE_OP_CONCATENATION:
                self(self, t->left);
                self(self, t->right);
                break;
            case ARE_OP_CAPTURE:
                if (t->subno < 1 || static_cast<uint64_t>(t->subno) > ngroups) {
                    known = false;
                    return;
                }
                for (int32_t r = repeat; r >= 0; r = p->repeats[static_cast<size_t>(r)].parent)
                    p->repeats[static_cast<size_t>(r)].groups.push_back(t->subno);
                push(Step{Step::kOpen, false, t->subno});
                self(self, t->left);
                push(Step{Step::kClose, false, t->subno});
                break;
            case ARE_OP_BACK_REFERENCE:
                if (t->subno < 1 || static_cast<uint64_t>(t->subno) > ngroups) {
                    known = false;
                    return;
                }
                referenced[static_cast<size_t>(t->subno)] = true;
                push(Step{Step::kRef, false, t->subno, 0, t});
                break;
            case ARE_OP_ALTERNATION: {
                std::vector<int32_t> jumps;
                for (const AreSubexprNode* a = t; a && known; a = a->right) {
                    if (!a->right) {
                        self(self, a->left);
                        break;
                    }
                    const int32_t split = push(Step{Step::kSplit});
                    self(self, a->left);
                    jumps.push_back(push(Step{Step::kJump}));
                    p->steps[static_cast<size_t>(split)].to = static_cast<int32_t>(p->steps.size());
                }
                for (int32_t j : jumps)
                    p->steps[static_cast<size_t>(j)].to = static_cast<int32_t>(p->steps.size());
                break;
            }
            case ARE_OP_REPEAT: {
                const auto r = static_cast<int32_t>(p->repeats.size());
                AreTrackRepeat info;
                info.min = t->min;
                info.max = t->max;
                info.parent = repeat;
                p->repeats.push_back(info);
                push(Step{Step::kEnter, false, r});
                const bool shorter = (t->flags & ARE_NODE_PREFER_SHORT) != 0;
                const int32_t head = push(Step{Step::kHead, shorter, r});
                p->repeats[static_cast<size_t>(r)].head = head;
                repeat = r;
                push(Step{Step::kReset, false, r});
                self(self, t->left);
                push(Step{Step::kTail, false, r, head});
                repeat = info.parent;
                p->steps[static_cast<size_t>(head)].to = static_cast<int32_t>(p->steps.size());
                break;
            }
            default:
                known = false;
            }
        };
        emit(emit, tree);
        if (!known) return nullptr;
        push(Step{Step::kMatch});

        std::unordered_multimap<uint64_t, int32_t> automata; // hash: a step with its own DFA
        for (size_t i = 0; i < p->steps.size(); i++) {
            Step& s = p->steps[i];
            if (!s.node) continue;
            s.dfa = static_cast<int32_t>(i);
            const AreCompactNfa& c = s.node->compactNfa;
            if (c.nstates <= 0) continue;
            const uint64_t h = AreAutomatonHash(c);
            const auto [lo, hi] = automata.equal_range(h);
            for (auto it = lo; it != hi && s.dfa == static_cast<int32_t>(i); ++it)
                if (AreSameAutomaton(p->steps[static_cast<size_t>(it->second)].node->compactNfa, c))
                    s.dfa = it->second;
            if (s.dfa == static_cast<int32_t>(i)) automata.emplace(h, s.dfa);
        }

        // Which groups' texts (and open groups' beginnings) what follows each step may read before
        // it sets them again: the registers a state's key must hold there.
        const size_t n = p->steps.size();
        const size_t vars = 2 * (static_cast<size_t>(ngroups) + 1); // slot g: 2g, open g: 2g + 1
        if (n * vars > kAreTrackLayoutCells) return nullptr;
        std::vector<std::vector<bool>> live(n, std::vector<bool>(vars, false));
        auto slotVar = [](int32_t g) { return 2 * static_cast<size_t>(g); };
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = n; i-- > 0;) {
                const Step& s = p->steps[i];
                std::vector<bool> in(vars, false);
                auto from = [&](int32_t to) {
                    const auto& o = live[static_cast<size_t>(to)];
                    for (size_t v = 0; v < vars; v++)
                        if (o[v]) in[v] = true;
                };
                switch (s.kind) {
                case Step::kSplit:
                case Step::kHead:
                    from(static_cast<int32_t>(i + 1));
                    from(s.to);
                    break;
                case Step::kJump:
                    from(s.to);
                    break;
                case Step::kTail:
                    from(s.to);
                    from(p->steps[static_cast<size_t>(s.to)].to);
                    break;
                case Step::kMatch:
                    break;
                default:
                    from(static_cast<int32_t>(i + 1));
                }
                switch (s.kind) {
                case Step::kRef:
                    in[slotVar(s.arg)] = true;
                    break;
                case Step::kOpen:
                    in[slotVar(s.arg)] = false;
                    in[slotVar(s.arg) + 1] = false;
                    break;
                case Step::kClose:
                    in[slotVar(s.arg) + 1] = in[slotVar(s.arg)] || referenced[static_cast<size_t>(s.arg)];
                    in[slotVar(s.arg)] = false;
                    break;
                case Step::kReset:
                    for (int32_t g : p->repeats[static_cast<size_t>(s.arg)].groups) {
                        in[slotVar(g)] = false;
                        in[slotVar(g) + 1] = false;
                    }
                    break;
                default:
                    break;
                }
                if (in != live[i]) {
                    live[i] = std::move(in);
                    changed = true;
                }
            }
        }
        for (size_t i = 0; i < n; i++) {
            Step& s = p->steps[i];
            if (s.kind != Step::kPlain && s.kind != Step::kRef && s.kind != Step::kHead) continue;
            s.keyFrom = static_cast<int32_t>(p->keys.size());
            for (size_t v = 0; v < vars; v++)
                if (live[i][v])
                    p->keys.push_back(static_cast<int32_t>(v / 2) |
                                      (v % 2 ? AreTrackProgram::kOpen : AreTrackProgram::kSlot));
            // The repetitions around the step: their counts, and (inside one) whether it began here.
            const int32_t own = within[i];
            for (int32_t r = s.kind == Step::kHead ? s.arg : own; r >= 0;
                 r = p->repeats[static_cast<size_t>(r)].parent) {
                p->keys.push_back(r | AreTrackProgram::kCount);
                if (!(s.kind == Step::kHead && r == s.arg)) p->keys.push_back(r | AreTrackProgram::kEmpty);
            }
            s.keyCount = static_cast<int32_t>(p->keys.size()) - s.keyFrom;
        }
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Zorv::detail::regex
