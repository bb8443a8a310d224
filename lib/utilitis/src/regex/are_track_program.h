// The subexpression tree of a pattern with back references laid out as steps for the depth-first
// check of a beginning (are_track.h): plain parts, group openings and closings, references,
// choices and repetitions, in the order the tree gives them, with, for each step where the check
// remembers what it has seen, the registers (groups' texts, counts of repetitions) that what
// follows the step may still read. Made once per compilation.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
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
