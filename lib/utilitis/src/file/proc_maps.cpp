// The /proc maps parser.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

#include "file/proc_maps.h"

#include <string_view>

namespace Zorv {

namespace {

// Hexadecimal digits up to the first other character; overflow saturates.
int64_t ParseHex(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            break;
        if (v > (uint64_t(INT64_MAX) - d) / 16) return INT64_MAX;
        v = v * 16 + d;
    }
    return static_cast<int64_t>(v);
}

} // namespace

void ParseProcMaps(std::vector<MapsEntry>& result, const stringEx& text) {
    result.clear();
    const std::string_view all(text.CStr(), text.Length());
    constexpr std::string_view kDeleted = " (deleted)";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;

        // Address, permissions, offset, device and inode never hold a '/', so the path is
        // everything from the line's first '/', blanks included.
        const size_t slash = line.find('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view path = line.substr(slash);
        if (path.size() >= kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
            continue;
        const std::string_view range = line.substr(0, line.find(' '));
        const size_t dash = range.find('-');
        MapsEntry entry;
        entry.start = ParseHex(range.substr(0, dash));
        entry.end = dash == std::string_view::npos ? 0 : ParseHex(range.substr(dash + 1));
        entry.path.Assign(path.data(), path.size());
        result.push_back(std::move(entry));
    }
}

} // namespace Zorv
