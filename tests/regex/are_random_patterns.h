// Small random advanced patterns full of constraints, lookaheads and repeated groups that may match
// the empty string: the kind that makes the compiler's constraint passes multiply states. Groups
// open up to `groupLevels` deep; the same generator and seed give the same patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace are_test {

// GCC 12 at -O3 reports an overlap in std::string's joining of the pieces that cannot happen.
#pragma GCC diagnostic push
#if !defined(__clang__) // a warning of GCC alone
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
inline std::string RandomConstraintPattern(std::mt19937& rng, int groupLevels) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::function<std::string(int)> sequence = [&](int depth) {
        static const char* const kAtoms[] = {"a", "b", ".", "[ab]", "\\s", "\\d", "\\w", "x"};
        static const char* const kConstraints[] = {"\\y", "\\Y", "\\m", "\\M", "^", "$", "\\A", "\\Z"};
        static const char* const kQuantifiers[] = {"", "", "?", "*", "+", "{0}", "{0,2}", "*?", "{2}"};
        std::string s;
        const int n = 1 + pick(4);
        for (int i = 0; i < n; i++) {
            const int k = pick(depth < groupLevels ? 12 : 9);
            if (k < 3) {
                s += kConstraints[pick(8)];
            } else if (k < 7) {
                s += std::string(kAtoms[pick(8)]) + kQuantifiers[pick(9)];
            } else if (k < 9) {
                s += std::string(pick(2) ? "(?=" : "(?!") + kAtoms[pick(8)] + ")";
            } else {
                std::string group = sequence(depth + 1);
                if (pick(3) == 0) group += "|" + sequence(depth + 1);
                s += (pick(2) ? "(?:" : "(") + group + ")" + kQuantifiers[pick(9)];
            }
        }
        return s;
    };
    return sequence(0);
}
#pragma GCC diagnostic pop

} // namespace are_test
