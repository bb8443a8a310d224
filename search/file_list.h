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
    void Add(std::string_view dir, std::string_view name) {
        m_paths.append(dir);
        m_paths.append(name);
        m_ends.push_back(m_paths.size());
    }
    void Add(std::string_view path) { Add(path, std::string_view()); }

    uint64_t Size() const { return m_ends.size(); }
    bool Empty() const { return m_ends.empty(); }
    std::string_view operator[](uint64_t i) const {
        const uint64_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_paths.data() + begin, m_ends[i] - begin);
    }

private:
    std::string m_paths;
    std::vector<uint64_t> m_ends; // where each path ends in m_paths
};

} // namespace vn
