// Reading a directory's entry types once for many names.
#include "dir_entry_types.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace vn {

uint64_t DirEntryTypes::Hash(std::string_view name) {
    uint64_t h = 0xcbf29ce484222325u; // FNV-1a, then mixed so that the low bits pick the slot well
    for (const char c : name)
        h = (h ^ uint8_t(c)) * 0x100000001b3u;
    return h ^ (h >> 29);
}

void DirEntryTypes::Start(const std::string& dir, uint64_t names) {
    m_names.clear();
    m_entries.clear();
    m_slots.clear();
    if (names < kMinNames) return;
    // Measured on ext4: reading an entry costs about a quarter of a status call, and a directory's
    // size is about 32 bytes per entry (more when entries were removed), so a directory holding up
    // to three entries per name is read.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || uint64_t(st.st_size) / 32 > names * 3)
        return;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    // An entry missing after a failed read is only looked up by a status call.
    while (const dirent64* e = ::readdir64(d)) {
        const size_t length = std::strlen(e->d_name);
        if (length > 255 || m_names.size() + length > UINT32_MAX) { // not a directory of this system's kind
            m_entries.clear();
            break;
        }
        m_entries.push_back(Entry{uint32_t(m_names.size()), uint8_t(length), e->d_type});
        m_names.append(e->d_name, length);
    }
    ::closedir(d);
    uint64_t size = 16;
    while (size < m_entries.size() * 2)
        size *= 2;
    m_slots.assign(size, 0);
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        uint64_t at = Hash(Name(m_entries[i])) & (size - 1);
        while (m_slots[at] != 0)
            at = (at + 1) & (size - 1);
        m_slots[at] = i + 1;
    }
}

unsigned char DirEntryTypes::Lookup(std::string_view name) {
    if (m_slots.empty()) return DT_UNKNOWN;
    const uint64_t mask = m_slots.size() - 1;
    for (uint64_t at = Hash(name) & mask; m_slots[at] != 0; at = (at + 1) & mask) {
        const Entry& e = m_entries[m_slots[at] - 1];
        if (Name(e) == name) return e.type;
    }
    return DT_UNKNOWN;
}

} // namespace vn
