// The wide engine's class tables, derived once from the Unicode category tables.
#include "regex/are_uniclass.h"

#include <cstring>
#include <vector>

#include "unicode/unicode_props.h"

namespace Zorv::detail::regex {

namespace {

using Member = bool (*)(uint32_t c);

// The range test relies on the letter categories being numbered consecutively from kCatLu to
// kCatLo.
bool IsAlpha(uint32_t c) {
    int k = WCharCategory(c);
    return k >= kCatLu && k <= kCatLo;
}
bool IsDigit(uint32_t c) {
    return WCharCategory(c) == kCatNd;
}
// Of the separators only U+0020 is shut out by value, so U+00A0 is both graph and space.
bool IsGraph(uint32_t c) {
    int k = WCharCategory(c);
    return c != 0x20 && k != kCatCn && k != kCatCc && k != kCatCf && k != kCatCo && k != kCatCs;
}
// A fixed list, not a category test: tab and the line breaks 0x09 to 0x0D are control characters
// by category.
bool IsSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x3000;
}

struct ClassDef {
    const char* name;
    Member member;
};

// An entry's position here is also its index in Tables::ranges, and kClassCount follows the
// array's size.
const ClassDef kClasses[] = {
    {"alnum", [](uint32_t c) { return IsAlpha(c) || IsDigit(c); }},
    {"alpha", IsAlpha},
    {"ascii", [](uint32_t c) { return c <= 0x7F; }},
    {"blank", [](uint32_t c) { return c == 0x09 || c == 0x20; }},
    {"cntrl", [](uint32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }},
    {"digit", IsDigit},
    {"graph", IsGraph},
    {"lower", [](uint32_t c) { return WCharCategory(c) == kCatLl; }},
    {"print", [](uint32_t c) { return IsGraph(c) || c == 0x20; }},
    {"punct", [](uint32_t c) { return WCharCategory(c) >= kCatPc && WCharCategory(c) <= kCatPo; }},
    {"space", IsSpace},
    {"upper", [](uint32_t c) { return WCharCategory(c) == kCatLu; }},
    {"xdigit",
     [](uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }},
};
constexpr int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

struct Tables {
    std::vector<int32_t> ranges[kClassCount];
    Tables() {
        for (int k = 0; k < kClassCount; k++) {
            std::vector<int32_t>& r = ranges[k];
            // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop;
            // characters above that belong to no class.
            for (uint32_t c = 0; c <= 0xFFFF; c++) {
                if (!kClasses[k].member(c)) continue;
                // The last element is the end of the newest pair, so an adjacent character extends
                // it. For xdigit, '0' pushes (48, 48), '1' to '9' stretch it to (48, 57), and 'A'
                // (65) starts a new pair.
                if (!r.empty() && static_cast<uint32_t>(r.back()) + 1 == c) {
                    r.back() = static_cast<int32_t>(c);
                } else {
                    r.push_back(static_cast<int32_t>(c));
                    r.push_back(static_cast<int32_t>(c));
                }
            }
        }
    }
};

} // namespace

AreRangeList AreWideClass(const char* name) {
    int k = 0;
    while (k < kClassCount && std::strcmp(kClasses[k].name, name) != 0)
        k++;
    // Checked before the tables are touched, so an unknown name never triggers the build.
    if (k == kClassCount) return AreRangeList{};
    // Built on first use, read-only afterwards; the initialisation is thread-safe, and one that ran
    // out of memory is tried again by the next call.
    try {
        static const Tables tables;
        // The pointer stays valid after return because the tables are static; xdigit's six stored
        // values give a count of 3.
        return AreRangeList{tables.ranges[k].data(), static_cast<int32_t>(tables.ranges[k].size() / 2)};
    } catch (...) {
        return AreRangeList{nullptr, -1};
    }
}

} // namespace Zorv::detail::regex
