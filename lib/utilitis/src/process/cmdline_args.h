// CCmdLineArgs: one command line as an ordered list of entries, each sorted into a switch (a name
// and a value) or a plain argument by a set of prefix characters (that start a switch) and a set of
// suffix characters (that end a switch name; what follows is the value). Entries below the start
// index (normally the program itself) are never switches and every lookup skips them. It also splits
// one command string into arguments, double quotes grouping words that contain blanks.
//
// An argument whose switch name would be empty (a lone "-", or "-:value") is a plain argument: the
// switch count, IsOptionAt, IsArgumentAt and GetArgument all agree on that, so every plain argument
// stays reachable.
#pragma once

#include <cstdint>
#include <vector>

#include "string/stringEx.h"

namespace Zorv {

struct CCmdLineArgsEntry {
    stringEx text;  // the argument as received (converted; quotes removed for command strings)
    stringEx name;  // switch name; empty for a plain argument and below the start index
    stringEx value; // switch value; empty unless the switch carried one
};

class CCmdLineArgs {
public:
    CCmdLineArgs() = default;
    // Sets the affixes and the start index only; Parse fills the list.
    CCmdLineArgs(const stringEx& prefixes, const stringEx& suffixes, uint32 startIndex);
    // Sets the affixes and the start index, then parses the command string (its result is not kept).
    CCmdLineArgs(const stringEx& commandString, const stringEx& prefixes, const stringEx& suffixes,
                 int startIndex);

    bool Parse(int argc, char** argv);
    // Parse without copying: every entry's text views argv's string (as does every text taken from
    // it), so argv must outlive this list and every such text and stay unchanged. Meant for the
    // arguments of main, which live as long as the process; spares one allocation per argument,
    // and the setting up of the system's text converter when nothing else needs it.
    bool ParseInPlace(int argc, char** argv);
    bool Parse(int argc, wchar_t** argv);
    bool Parse(const stringEx& commandString);
    bool Parse(const wstringEx& commandString);
    bool Parse(const std::vector<stringEx>& args);
    bool Parse(const std::vector<wstringEx>& args);
    // Splits one command string (altered in place: trimmed, quotes removed, blank runs collapsed).
    bool ParseCommandString(stringEx& commandString);
    // Re-classifies every entry; false when the list or the prefix set is empty (nothing changes then).
    bool Split();

    bool SetStartIndex(uint32 startIndex);
    bool SetAffixes(const stringEx& prefixes, const stringEx& suffixes);
    bool SetAffixes(const stringEx& prefixes, const stringEx& suffixes, uint32 startIndex);

    // Index of the n-th switch named `name` (without regard to case, or exactly); -1 when none.
    int64_t FindOption(const stringEx& name, int n = 0) const;
    int64_t FindOptionExact(const stringEx& name, int n = 0) const;
    uint32 CountOption(const stringEx& name) const;
    uint32 CountOptionExact(const stringEx& name) const;
    bool IsOptionAt(uint32 index) const;
    bool IsArgumentAt(uint32 index) const;
    stringEx GetValueAt(uint32 index) const;
    stringEx GetNameAt(uint32 index) const;
    stringEx GetOptionValue(const stringEx& name, int n = 0) const;
    stringEx GetOptionValueExact(const stringEx& name, int n = 0) const;
    // Text of the n-th plain argument at or after the start index; empty when there is none.
    stringEx GetArgument(uint32 n) const;
    // Appends copies of the entries from the start index on; returns how many.
    uint32 GetEntries(std::vector<CCmdLineArgsEntry>& out) const;

    uint32 GetEntryCount() const { return uint32(m_entries.size()); }
    int32 GetSwitchCount() const { return m_switchCount; }
    uint32 GetStartIndex() const { return m_startIndex; }
    const CCmdLineArgsEntry& GetEntry(uint32 index) const { return m_entries[index]; }

private:
    template <bool NoCase> int64_t Find(const stringEx& name, int n) const;
    // Takes a new list of entries (names and values not set yet) and classifies it.
    bool TakeEntries(std::vector<CCmdLineArgsEntry>& entries);
    bool InRange(uint32 index) const { return index >= m_startIndex && index < m_entries.size(); }

    std::vector<CCmdLineArgsEntry> m_entries;
    stringEx m_prefixes;
    stringEx m_suffixes;
    int32 m_switchCount = 0;
    // Indices of the entries that carry a switch name, in order: the lookups by name walk these
    // rather than every argument (a shell-expanded list of thousands of files holds few switches).
    std::vector<uint32> m_switches;
    uint32 m_startIndex = 0;
    // Where GetArgument found argument n last time (reset whenever the entries change).
    struct ArgCursor {
        bool valid = false;
        uint32 n = 0;
        size_t index = 0;
    };
    mutable ArgCursor m_argAt;
};

} // namespace Zorv
