// Shared pieces of the registry text-form fuzz targets: a readable dump of a key tree for failure
// reports, and whether a tree holds a key with an empty name (which no key path of the text forms
// can reach, so their exports refuse it).
#pragma once

#include <string>

#include "csv_fuzz.h"
#include "registry/fake_registry.h"

namespace CsvFuzz {

inline std::string DumpKey(const Zorv::CFakeRegistry& key, const std::string& indent = "") {
    std::string out;
    Zorv::RegIterator values;
    Zorv::stringEx name;
    while (key.NextValue(values, name)) {
        Zorv::RegValueType type = Zorv::kRegNone;
        const Zorv::byteEx data = key.ReadInternalValue(name, type);
        out += indent + Show(Std(name)) + " type " + std::to_string(static_cast<int>(type)) + " " +
               Show(std::string(reinterpret_cast<const char*>(data.Data()), data.Length())) + "\n";
    }
    Zorv::RegIterator subkeys;
    while (key.NextSubkey(subkeys, name)) {
        out += indent + "[" + Show(Std(name)) + "]\n";
        out += DumpKey(key.ObtainSubkey(name), indent + "  ");
    }
    return out;
}

inline bool HoldsEmptyName(const Zorv::CFakeRegistry& key) {
    Zorv::RegIterator subkeys;
    Zorv::stringEx name;
    while (key.NextSubkey(subkeys, name))
        if (name.IsEmpty() || HoldsEmptyName(key.ObtainSubkey(name))) return true;
    return false;
}

} // namespace CsvFuzz
