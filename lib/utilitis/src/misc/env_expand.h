// Expansion of environment references in a text: "$NAME" (the name is the longest run of ASCII
// letters, digits and '_') and "${NAME}" (the name is everything up to the next '}') are replaced
// by the variable's value; "$$" stands for one '$'. A reference to an unset or empty variable stays
// as it is. Values may hold references of their own, which later passes expand.
//
// Expansion is bounded, so that a cycle (A="$A") or a doubling value (A="$A$A") cannot run away:
// at most 64 passes, the text grows by at most 1 Mi characters over its original length, and at
// most 4096 replacements are made beyond one per reference the original text can hold. Whatever
// limit is reached first stops the expansion with the text as it stands.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// The bounds of one expansion, shared by every pass of it (and by other expansions that follow the
// same rules): the passes, the growth of the text and the number of replacements.
inline constexpr int kEnvExpandMaxPasses = 64;
inline constexpr uint64_t kEnvExpandMaxGrowth = uint64_t(1) << 20;
inline constexpr uint64_t kEnvExpandExtraReplacements = 4096;

// What one expansion may still do. A replacement that would exceed it is refused and marks the
// budget exhausted; the expansion then stops with the text as it stands.
struct EnvExpandBudget {
    uint64_t room;         // characters the text may still grow by
    uint64_t replacements; // replacements still allowed
    bool exhausted = false;

    explicit EnvExpandBudget(uint64_t originalLength)
        : room(kEnvExpandMaxGrowth), replacements(kEnvExpandExtraReplacements + originalLength / 2) {}

    // Takes a replacement of `consumed` characters by `produced`; false (and exhausted) when the
    // budget does not allow it.
    bool Take(uint64_t consumed, uint64_t produced) {
        if (replacements == 0 || (produced > consumed && produced - consumed > room)) {
            exhausted = true;
            return false;
        }
        --replacements;
        if (produced > consumed)
            room -= produced - consumed;
        else
            room += consumed - produced; // cannot wrap: the text was that much longer before
        return true;
    }
};

// A fresh copy of text with its references expanded; text itself is not changed.
stringEx ExpandEnvString(const stringEx& text);
wstringEx ExpandEnvString(const wstringEx& text);

// Expands text in place, starting the pass count at depth, and makes result share the final text.
void ExpandEnvRefs(stringEx& result, stringEx& text, int depth);
void ExpandEnvRefs(wstringEx& result, wstringEx& text, int depth);

// The delimiters of the long form: "${" and "}".
void GetEnvRefDelimiters(stringEx& open, stringEx& close);
void GetEnvRefDelimiters(wstringEx& open, wstringEx& close);

} // namespace Zorv
