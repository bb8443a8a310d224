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
