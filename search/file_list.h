// The paths of the files to search, in the order they are searched, kept one after another in one
// block: a listing of many thousands of files holds two growing blocks instead of two allocations
// per path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vn {

class FileList {
public:
    // `checked`: the path is known to name something other than a directory. An unchecked path
    // was named directly and not looked at yet: it may name nothing (and is then left out), or a
    // directory (which then stands for its files).
    void Add(std::string_view dir, std::string_view name, bool checked = true) {
        m_paths.append(dir);
        m_paths.append(name);
        m_ends.push_back(m_paths.size() | (checked ? 0 : kUnchecked));
    }
    void Add(std::string_view path) { Add(path, std::string_view()); }
    // Room for this many paths of this many bytes in all: a long list grown step by step copies
    // itself and touches fresh memory at every step.
    void Reserve(uint64_t paths, uint64_t bytes) {
        m_ends.reserve(paths);
        m_paths.reserve(bytes);
    }

    uint64_t Size() const { return m_ends.size(); }
    bool Empty() const { return m_ends.empty(); }
    std::string_view operator[](uint64_t i) const {
        const uint64_t begin = i == 0 ? 0 : m_ends[i - 1] & ~kUnchecked;
        return std::string_view(m_paths.data() + begin, (m_ends[i] & ~kUnchecked) - begin);
    }
    bool Checked(uint64_t i) const { return (m_ends[i] & kUnchecked) == 0; }

private:
    static constexpr uint64_t kUnchecked = uint64_t(1) << 63;
    std::string m_paths;
    std::vector<uint64_t> m_ends; // where each path ends in m_paths, kUnchecked added when unchecked
};

} // namespace vn
