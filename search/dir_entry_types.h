// The types of the entries of one directory, read once for many names. A shell-expanded argument
// list names the files of one directory thousands of times; one read of the directory (the entry
// types come with the names) answers for all of them, where a status call per name costs several
// times more than reading one entry.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vn {

class DirEntryTypes {
public:
    // Starts a run of `names` names of directory `dir`, reading it when that costs less than a
    // status call per name.
    void Start(const std::string& dir, uint64_t names);

    // The type (DT_REG, DT_DIR, ...) of the entry `name` of the current directory, or DT_UNKNOWN
    // when it is not known here: the directory was not worth reading or could not be read, does
    // not hold the name, or its file system gives no types. DT_UNKNOWN and DT_LNK leave the
    // question to a status call.
    unsigned char Lookup(std::string_view name);

    // Fewer names are looked up one by one.
    static constexpr uint64_t kMinNames = 64;

private:
    struct Entry {
        uint32_t at;    // in m_names
        uint8_t length; // names are at most 255 bytes long
        unsigned char type;
    };
    std::string_view Name(const Entry& e) const { return std::string_view(m_names.data() + e.at, e.length); }
    static uint64_t Hash(std::string_view name);

    std::string m_names;           // the entry names, one after another
    std::vector<Entry> m_entries;  // in the directory's order
    std::vector<uint32_t> m_slots; // open addressing: 1 + index into m_entries, 0 when free
};

} // namespace vn
