// The text a fault report leaves on standard error, with the parts that change from run to run (the
// fault and context addresses, the reason of a fault on a used-up stack) left open.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace ZorvTest {

// Whether text is pattern, where each '#' of pattern stands for one or more lower-case hexadecimal digits.
inline bool MatchesWithAddresses(std::string_view pattern, std::string_view text) {
    std::size_t t = 0;
    for (char c : pattern) {
        if (c != '#') {
            if (t >= text.size() || text[t] != c) return false;
            ++t;
            continue;
        }
        const std::size_t start = t;
        while (t < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[t])) || (text[t] >= 'a' && text[t] <= 'f')))
            ++t;
        if (t == start) return false;
    }
    return t == text.size();
}

// The line a fault on an unmapped page at `address` ('#' for any) leaves, ended by a line end.
inline std::string UnmappedFaultLine(const std::string& address = "0x#") {
    return "unrecoverable underlaying error ocurred: invalid memory reference\n"
           "  signal number   = 0xB\n"
           "  reason code     = Address not mapped to object (1)\n"
           "  error number    = Success (0)\n"
           "  roughly address = " +
           address + "\n  thread context  = 0x#\n";
}

// Whether text is the line of a fault on a used-up stack: the stack's end is an unmapped page or a
// guard page, so either reason may come.
inline bool IsStackFaultLine(std::string_view text) {
    const std::string unmapped = UnmappedFaultLine();
    std::string guarded = unmapped;
    const std::string reason = "Address not mapped to object (1)";
    guarded.replace(guarded.find(reason), reason.size(), "Invalid permissions for mapped object (2)");
    return MatchesWithAddresses(unmapped, text) || MatchesWithAddresses(guarded, text);
}

} // namespace ZorvTest
