// Values of a key: storing, removing, reading, counting, naming by index, iterating, the key's
// summary and comparison, its file name and its compiled-size limit.
#include <cstring>

#include "dir/cdir.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "registry/fake_registry.h"
#include "registry/registry_impl.h"
#include "registry/string_set.h"

namespace Zorv {

using namespace detail::registry;

// ---- storing ----

namespace {

// Inserts or overwrites one value. The caller must hold the node's lock and call MarkChanged
// itself. An existing entry keeps the name it was first stored under; only its type and data are
// replaced.
void StoreValue(RegistryNode& node, const stringEx& name, byteEx&& data, RegValueType type) {
    auto it = node.m_values.find(name);
    if (it == node.m_values.end()) it = node.m_values.emplace(OwnedText(name), RegValue{}).first;
    it->second.type = type;
    it->second.data = std::move(data);
}

} // namespace

void CFakeRegistry::WriteRawValue(const stringEx& name, const byteEx& data, RegValueType type) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::WriteRawValue");
        CFastLockGuard guard(node.m_lock);
        // Bytes and type are stored as given; the length is not matched against the type.
        StoreValue(node, name, OwnedBytes(data), type);
        MarkChanged();
    });
}

void CFakeRegistry::WriteRawBytes(const stringEx& name, const void* data, uint64_t count, RegValueType type) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::WriteRawBytes");
        // Locked before the bytes are read, because they may belong to a value of this key that
        // another writer could otherwise replace during the copy.
        CFastLockGuard guard(node.m_lock);
        // Copied before the entry changes: the bytes may lie inside the value being replaced.
        byteEx copy(static_cast<const uint8*>(data), count);
        StoreValue(node, name, std::move(copy), type);
        MarkChanged();
    });
}

void CFakeRegistry::WriteDwordValue(const stringEx& name, const uint32& value) {
    // The four bytes are taken straight from the variable, so they lie in the machine's own byte
    // order. The 8-byte integer and floating-point writers work the same way.
    WriteRawBytes(name, &value, 4, kRegDword);
}

void CFakeRegistry::WriteQwordValue(const stringEx& name, const uint64_t& value) {
    WriteRawBytes(name, &value, 8, kRegQword);
}

void CFakeRegistry::WriteFloat8Value(const stringEx& name, const double& value) {
    WriteRawBytes(name, &value, 8, kRegFloat8);
}

void CFakeRegistry::WriteBoolValue(const stringEx& name, const bool& value) {
    // Stored as one byte holding 1 or 0, so the stored form does not depend on how the compiler
    // lays out a bool.
    const uint8 byte = value ? 1 : 0;
    WriteRawBytes(name, &byte, 1, kRegBool);
}

void CFakeRegistry::WriteStringValue(const stringEx& name, const stringEx& text, bool expandable) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::WriteStringValue");
        // The bytes are prepared before the lock is taken, which keeps that work out of the locked
        // section.
        byteEx bytes = OwnedText(text).AsByteEx();
        CFastLockGuard guard(node.m_lock);
        // The expandable flag changes only the type tag; the bytes are the same either way and
        // nothing is expanded here.
        StoreValue(node, name, std::move(bytes), expandable ? kRegExpString : kRegString);
        MarkChanged();
    });
}

void CFakeRegistry::WriteStringSetValue(const stringEx& name, const std::vector<stringEx>& members) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::WriteStringSetValue");
        // An empty list packs to zero bytes, yet the value is still stored, so a set without
        // members differs from a missing value.
        byteEx packed = PackStringSet(members);
        CFastLockGuard guard(node.m_lock);
        StoreValue(node, name, std::move(packed), kRegStringSet);
        MarkChanged();
    });
}

void CFakeRegistry::WriteBlobValue(const stringEx& name, const byteEx& data) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::WriteBlobValue");
        CFastLockGuard guard(node.m_lock);
        StoreValue(node, name, OwnedBytes(data), kRegBlob);
        MarkChanged();
    });
}

// ---- removing ----

void CFakeRegistry::RemoveValue(const stringEx& name) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::RemoveValue");
        CFastLockGuard guard(node.m_lock);
        // Erasing returns how many entries went. Removing an unknown name is no error and leaves
        // the key unmarked.
        if (node.m_values.erase(name) != 0) MarkChanged();
    });
}

void CFakeRegistry::RemoveAllValues() {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::RemoveAllValues");
        CFastLockGuard guard(node.m_lock);
        // Marked only when something went: a save must write the emptied key, or its file would bring
        // the values back.
        if (node.m_values.empty()) return;
        node.m_values.clear();
        MarkChanged();
    });
}

// ---- reading ----

namespace {

// The code is a parameter because callers differ: the two read methods pass kRegCodeValue, while
// GetValueType passes kRegCodeMissing.
[[noreturn]] void ThrowValueMissing(const char* method, const stringEx& name, int32 code) {
    ErrMsg msg(method, "failed found specified value");
    msg.Add("value name", name);
    msg.Throw<regExp>(code);
}

} // namespace

byteEx CFakeRegistry::ReadInternalValue(const stringEx& name, RegValueType& type) const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::ReadInternalValue");
        CFastLockGuard guard(node.m_lock);
        auto it = node.m_values.find(name);
        if (it == node.m_values.end())
            ThrowValueMissing("CFakeRegistry::ReadInternalValue", name, kRegCodeValue);
        // The type is assigned only after the value was found, so a failed read leaves the
        // caller's variable as it was. The returned bytes are constructed while the guard is still
        // held.
        type = it->second.type;
        return it->second.data;
    });
}

void CFakeRegistry::ReadRawValue(const stringEx& name, byteEx& data, int32& type) const {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::ReadRawValue");
        CFastLockGuard guard(node.m_lock);
        auto it = node.m_values.find(name);
        if (it == node.m_values.end()) ThrowValueMissing("CFakeRegistry::ReadRawValue", name, kRegCodeValue);
        // Both outputs are written under one hold of the lock, so type and data belong to the same
        // state of the value. Neither is touched if the name is missing.
        type = it->second.type;
        data = it->second.data;
    });
}

RegValueType CFakeRegistry::GetValueType(const stringEx& name) const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetValueType");
        CFastLockGuard guard(node.m_lock);
        auto it = node.m_values.find(name);
        if (it == node.m_values.end())
            ThrowValueMissing("CFakeRegistry::GetValueType", name, kRegCodeMissing);
        return it->second.type;
    });
}

bool CFakeRegistry::HasValue(const stringEx& name) const {
    return ThrowOnly<regExp>([&] {
        // An empty handle answers false here instead of going through NeedNode, so callers can ask
        // without testing the handle first.
        if (!m_node) return false;
        CFastLockGuard guard(m_node->m_lock);
        return m_node->m_values.find(name) != m_node->m_values.end();
    });
}

bool CFakeRegistry::HasSubkey(const stringEx& path) const {
    return ThrowOnly<regExp>([&] { return Lookup(path).HoldsKey(); });
}

// Resolves a path without treating absence as an error: an empty handle or a missing component
// yields CFakeRegistry(nullptr), which callers detect with HoldsKey. ObtainWalk takes the same
// steps but throws. For a\b this level finds a, then a is asked for b.
CFakeRegistry CFakeRegistry::Lookup(const stringEx& path) const {
    if (!m_node) return CFakeRegistry(nullptr);
    stringEx first(path), rest;
    PopFirstKey(first, rest);
    CFastLockGuard guard(m_node->m_lock);
    auto it = m_node->m_subkeys.find(first);
    if (it == m_node->m_subkeys.end()) return CFakeRegistry(nullptr);
    if (rest.IsEmpty()) return it->second;
    // The parent stays locked while the walk goes on below it.
    return it->second.Lookup(rest);
}

// ---- counting, naming by index ----

uint32 CFakeRegistry::GetValueCount() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetValueCount");
        CFastLockGuard guard(node.m_lock);
        // The count holds only while the lock does. A loop that counts first and then asks for
        // names by index can meet the index error if the key shrinks in between.
        return static_cast<uint32>(node.m_values.size());
    });
}

uint32 CFakeRegistry::GetSubkeyCount() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetSubkeyCount");
        CFastLockGuard guard(node.m_lock);
        return static_cast<uint32>(node.m_subkeys.size());
    });
}

namespace {

// Shared by the value and subkey variants; the caller holds the node's lock. With three entries,
// indexes 0 to 2 are valid, and 3 throws with a max index of 2.
template <class Map> void NameAt(const Map& map, uint32 index, stringEx& name, const char* method) {
    if (index >= map.size()) {
        ErrMsg msg(method, "out of index");
        msg.Add("max index", static_cast<uint32>(static_cast<uint32>(map.size()) - 1u));
        msg.Add("specified index", index);
        msg.Throw<regExp>(kRegCodeIndex);
    }
    // The name is reached by stepping from the beginning, so reading every name by index takes
    // quadratic time. NextValue and NextSubkey keep their position instead.
    auto it = map.begin();
    for (uint32 i = 0; i < index; ++i)
        ++it;
    name = it->first;
}

} // namespace

void CFakeRegistry::stValueName(uint32 index, stringEx& name) const {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::stValueName");
        CFastLockGuard guard(node.m_lock);
        NameAt(node.m_values, index, name, "CFakeRegistry::stValueName");
    });
}

void CFakeRegistry::EnumSubkey(uint32 index, stringEx& name) const {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::EnumSubkey");
        CFastLockGuard guard(node.m_lock);
        NameAt(node.m_subkeys, index, name, "CFakeRegistry::EnumSubkey");
    });
}

// ---- iterating ----

struct RegIteratorCell {
    // Identifies the key the iteration began on. NextName only compares this pointer, and the cell
    // does not own the node.
    const RegistryNode* node;
    bool overSubkeys;
    // Both positions are filled when the cell is made, but only the one selected by overSubkeys is
    // ever advanced.
    RegValueMap::const_iterator value;
    RegSubkeyMap::const_iterator subkey;
};

// A copy shares the cell rather than duplicating it, so advancing one copy moves the position seen
// by all the others.
RegIterator::RegIterator(const RegIterator& other) noexcept
    : m_cell(other.m_cell), m_holders(other.m_holders) {
    // Relaxed order is enough for the increment, because the source iterator already holds the
    // cell alive. An iterator that was never started has no counter to raise.
    if (m_holders) m_holders->fetch_add(1, std::memory_order_relaxed);
}

RegIterator& RegIterator::operator=(const RegIterator& other) noexcept {
    // Covers self-assignment, two handles on one cell, and two iterators that have not started,
    // whose cells are both null.
    if (m_cell == other.m_cell) return *this;
    if (other.m_holders) other.m_holders->fetch_add(1, std::memory_order_relaxed);
    Reset();
    m_cell = other.m_cell;
    m_holders = other.m_holders;
    return *this;
}

RegIterator::~RegIterator() {
    Reset();
}

// Drops this handle's share and returns it to the unstarted state; calling it again does nothing.
// With three holders the count falls to two and the cell stays for the others.
void RegIterator::Reset() noexcept {
    if (!m_holders) return;
    // fetch_sub returns the value before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' earlier use of the cell happen before it is
    // deleted.
    if (m_holders->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete m_cell;
        delete m_holders;
    }
    m_cell = nullptr;
    m_holders = nullptr;
}

namespace {

template <bool Subkeys>
bool NextName(const RegistryNode& node, RegIterator& iterator, RegIteratorCell*& cell,
              std::atomic<int64_t>*& holders, stringEx& name, const char* method) {
    // The map is chosen at compile time. The explicit reference return type matters: without it
    // the lambda would return a copy, and the end test below would compare iterators of different
    // containers.
    auto& map = [&]() -> const auto& {
        if constexpr (Subkeys)
            return node.m_subkeys;
        else
            return node.m_values;
    }();
    // An unstarted iterator is bound to this key and map on its first use, so callers need no
    // separate start call. The caller must hold the node's lock.
    if (!cell) {
        cell = new RegIteratorCell{&node, Subkeys, node.m_values.begin(), node.m_subkeys.begin()};
        holders = new std::atomic<int64_t>(1);
    } else if (cell->node != &node || cell->overSubkeys != Subkeys) {
        // Positions are meaningful only in the map they came from. This stops an iterator begun
        // with NextValue from being passed to NextSubkey, or to another key.
        ErrMsg(method, "the iterator was started on another key or map").Throw<regExp>(kRegCodeStructure);
    }
    // A reference into the shared cell, so the increment below is what carries the position over
    // to the next call.
    auto& pos = [&]() -> auto& {
        if constexpr (Subkeys)
            return cell->subkey;
        else
            return cell->value;
    }();
    if (pos == map.end()) {
        // Reaching the end resets only this handle. A further call with it begins again at the
        // first entry, so loops must stop at the first false.
        iterator.Reset();
        name.Clear();
        return false;
    }
    name = pos->first;
    // Between calls the position already rests on the next entry, so that entry has to stay in the
    // map until the following call.
    ++pos;
    return true;
}

} // namespace

bool CFakeRegistry::NextValue(RegIterator& iterator, stringEx& name) const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::NextValue");
        // The lock covers a single step, not the whole iteration; other threads may use the key
        // between two calls.
        CFastLockGuard guard(node.m_lock);
        return NextName<false>(node, iterator, iterator.m_cell, iterator.m_holders, name,
                               "CFakeRegistry::NextValue");
    });
}

bool CFakeRegistry::NextSubkey(RegIterator& iterator, stringEx& name) const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::NextSubkey");
        CFastLockGuard guard(node.m_lock);
        return NextName<true>(node, iterator, iterator.m_cell, iterator.m_holders, name,
                              "CFakeRegistry::NextSubkey");
    });
}

// ---- summary, comparison, state ----

void CFakeRegistry::GetSubkeyInfo(RegSubkeyInfo& info) const {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetSubkeyInfo");
        CFastLockGuard guard(node.m_lock);
        // The maxima start at zero, so old contents of info do not leak into the result and an
        // empty key reports zeros. This comes after NeedNode, so a failure there leaves info
        // unchanged.
        info.maxSubkeyNameLen = info.maxValueNameLen = info.maxValueDataLen = 0;
        info.subkeyCount = static_cast<uint32>(node.m_subkeys.size());
        info.valueCount = static_cast<uint32>(node.m_values.size());
        info.lastChange = node.m_lastChange;
        // Only direct subkeys are measured. Names of 2 and 4 characters give a maximum of 4, with
        // no room added for a terminator.
        for (const auto& [subName, subkey] : node.m_subkeys)
            if (static_cast<uint32>(subName.Length()) > info.maxSubkeyNameLen)
                info.maxSubkeyNameLen = static_cast<uint32>(subName.Length());
        // Name and data maxima are tracked separately, so they may come from two different values.
        for (const auto& [valueName, value] : node.m_values) {
            if (static_cast<uint32>(valueName.Length()) > info.maxValueNameLen)
                info.maxValueNameLen = static_cast<uint32>(valueName.Length());
            if (static_cast<uint32>(value.data.Length()) > info.maxValueDataLen)
                info.maxValueDataLen = static_cast<uint32>(value.data.Length());
        }
    });
}

bool CFakeRegistry::Equals(const CFakeRegistry& other, bool recursive) const {
    return ThrowOnly<regExp>([&] {
        // Two empty handles are equal; an empty handle never equals one that holds a key.
        if (!m_node) return !other.m_node;
        if (!other.m_node) return false;
        CFastLockGuard mine(m_node->m_lock);
        CFastLockGuard theirs(other.m_node->m_lock);
        const RegistryNode& a = *m_node;
        const RegistryNode& b = *other.m_node;
        if (a.m_values.size() != b.m_values.size()) return false;
        // Without recursion the subkeys are ignored altogether, even when their counts differ.
        if (recursive && a.m_subkeys.size() != b.m_subkeys.size()) return false;
        // Walks both maps in step, testing only x for the end. The equal sizes checked above keep
        // y from running past its own end. Pairing by position relies on both maps ordering equal
        // names alike.
        for (auto x = a.m_values.begin(), y = b.m_values.begin(); x != a.m_values.end(); ++x, ++y) {
            if (!RegNameEquals(x->first, y->first) || x->second.type != y->second.type) return false;
            const byteEx& dx = x->second.data;
            const byteEx& dy = y->second.data;
            if (dx.Length() != dy.Length()) return false;
            // The length test keeps memcmp from being handed a null pointer for empty data.
            // Comparison is by bytes, so doubles 0.0 and -0.0 count as different.
            if (dx.Length() && std::memcmp(dx.Data(), dy.Data(), dx.Length()) != 0) return false;
        }
        if (!recursive) return true;
        // Recursion compares names and contents. File names, change times and modified flags take
        // no part.
        for (auto x = a.m_subkeys.begin(), y = b.m_subkeys.begin(); x != a.m_subkeys.end(); ++x, ++y)
            if (!RegNameEquals(x->first, y->first) || !x->second.Equals(y->second, true)) return false;
        return true;
    });
}

bool CFakeRegistry::IsModified() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::IsModified");
        CFastLockGuard guard(node.m_lock);
        if (node.m_modified) return true;
        // The key's own flag does not speak for its subkeys, so each is asked in turn until one
        // reports a change. This key's lock is held during the descent.
        for (const auto& entry : node.m_subkeys)
            if (entry.second.IsModified()) return true;
        return false;
    });
}

stringEx CFakeRegistry::GetFileName() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetFileName");
        CFastLockGuard guard(node.m_lock);
        return node.m_fileName;
    });
}

void CFakeRegistry::SetFileName(const stringEx& name) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::SetFileName");
        stringEx full = OwnedText(name);
        // Conversion works on a local string before the lock is taken, so the node never shows a
        // half-converted name. Only zrExp is absorbed here.
        try {
            CDir::ConvToFullPath(full);
        } catch (const zrExp&) {
            // The name stays as given; an empty one leaves the key without a file.
            full = OwnedText(name);
        }
        CFastLockGuard guard(node.m_lock);
        // Setting the name does not call MarkChanged, so it does not by itself make the key
        // modified.
        node.m_fileName = full;
    });
}

bool CFakeRegistry::HasFileName() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::HasFileName");
        CFastLockGuard guard(node.m_lock);
        return !node.m_fileName.IsEmpty();
    });
}

int64_t CFakeRegistry::GetCompiledSizeLimit() const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::GetCompiledSizeLimit");
        CFastLockGuard guard(node.m_lock);
        return node.m_compiledSizeLimit;
    });
}

void CFakeRegistry::SetCompiledSizeLimit(const int64_t& limit) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::SetCompiledSizeLimit");
        // A negative limit is ignored without an error and the previous one stays; zero is
        // accepted and stored.
        if (limit < 0) return;
        CFastLockGuard guard(node.m_lock);
        node.m_compiledSizeLimit = limit;
    });
}

} // namespace Zorv
