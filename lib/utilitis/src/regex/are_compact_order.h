// The order of a state's arcs in the compact automaton that the matcher walks: by colour, then by
// target.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/are_nfa.h"

namespace Zorv::detail::regex {

// Sorts a state's arcs [first, last) by colour, then by target. A state of many arcs (the one
// that begins every word of a word list has an arc per word) is sorted as one number per arc, a
// byte at a time from the lowest, only the bytes in which the numbers differ (a few; targets that
// come in order already are not sorted again): a comparison sort costs several times as much. `keys` keeps
// the room for the numbers.
void AreSortCompactArcs(AreCompactArc* first, AreCompactArc* last, std::vector<uint64_t>& keys);

} // namespace Zorv::detail::regex
