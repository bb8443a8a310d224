// Subkeys: created, obtained, described, compared and removed along key paths.
#include <vector>

#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "registry/fake_registry.h"
#include "registry/registry_impl.h"

namespace Zorv {

using namespace detail::registry;

// Components as the walk reads them: a trailing separator adds none.
uint64_t detail::registry::PathDepth(const stringEx& path) {
    const uint64_t parts = path.CountParts(RegPathSeparator);
    // With three parts and a trailing separator the depth is 2. The test for more than one part
    // keeps a count of one from dropping to zero.
    return (parts > 1 && path.EndsWith(RegPathSeparator)) ? parts - 1 : parts;
}

// Splits with PopFirstKey, as CreateWalk, ObtainWalk and Lookup do, so RemoveSubkey addresses the
// same keys those walks reach. The first component is pushed before the remainder is tested, so
// the result holds at least one entry, and RemoveSubkey relies on that when it takes the last one.
std::vector<stringEx> detail::registry::PathComponents(const stringEx& path) {
    std::vector<stringEx> out;
    stringEx first(path), rest;
    for (;;) {
        CFakeRegistry::PopFirstKey(first, rest);
        out.push_back(first);
        if (rest.IsEmpty()) return out;
        first = rest;
    }
}

void detail::registry::CheckPathDepth(const char* method, const stringEx& path) {
    // Refused before anything is created: each component is one level of the walk, which holds a
    // lock per level.
    if (PathDepth(path) > kRegMaxPathDepth) {
        // A depth equal to kRegMaxPathDepth still passes; only a greater one is refused.
        ErrMsg msg(method, "key path too deep");
        msg.Add("max depth", kRegMaxPathDepth);
        msg.Throw<regExp>(kRegCodeStructure);
    }
}

CFakeRegistry CFakeRegistry::CreateSubkey(const stringEx& path) {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::CreateSubkey");
        // The depth is checked here once for the whole path, because CreateWalk recurses without
        // checking it again.
        CheckPathDepth("CFakeRegistry::CreateSubkey", path);
        return CreateWalk(path);
    });
}

// Finds or adds one component, then recurses into that entry with the remainder. Each level's
// guard lives until the deeper call returns, so locks are taken from parent to child. For a\b\c
// with only a present, b and c are added and the handle for c comes back.
CFakeRegistry CFakeRegistry::CreateWalk(const stringEx& path) {
    stringEx first(path), rest;
    PopFirstKey(first, rest);
    CFastLockGuard guard(m_node->m_lock);
    auto it = m_node->m_subkeys.find(first);
    if (it == m_node->m_subkeys.end()) {
        // The next level locks m_node without testing it, so the default-constructed handle must
        // carry a node, unlike the CFakeRegistry(nullptr) that Lookup returns.
        it = m_node->m_subkeys.emplace(OwnedText(first), CFakeRegistry()).first;
        // Reached only when an entry was added, so creating a path that already exists leaves its
        // keys unmarked.
        MarkChanged();
    }
    if (rest.IsEmpty()) return it->second;
    return it->second.CreateWalk(rest);
}

void CFakeRegistry::AddSubkey(const stringEx& path) {
    ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::AddSubkey");
        CreateSubkey(path);
    });
}

CFakeRegistry CFakeRegistry::ObtainSubkey(const stringEx& path) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::ObtainSubkey");
        return ObtainWalk(path);
    });
}

CFakeRegistry CFakeRegistry::ObtainWalk(const stringEx& path) const {
    stringEx first(path), rest;
    PopFirstKey(first, rest);
    CFastLockGuard guard(m_node->m_lock);
    auto it = m_node->m_subkeys.find(first);
    if (it == m_node->m_subkeys.end()) {
        // Each level passes on only the remainder, so for a\b\c with b missing, path holds b\c at
        // this point.
        ErrMsg msg("CFakeRegistry::ObtainSubkey", "can not find specified subkey");
        msg.Add("next subkey", first).Add("full path", path);
        msg.Throw<regExp>(kRegCodeMissing);
    }
    if (rest.IsEmpty()) return it->second;
    return it->second.ObtainWalk(rest);
}

bool CFakeRegistry::HasValueIn(const stringEx& path, const stringEx& name) const noexcept {
    try {
        // An empty path means this key itself. A missing subkey and an exception both come out as
        // false, which is what lets the method be noexcept.
        if (path.IsEmpty()) return HasValue(name);
        const CFakeRegistry sub = Lookup(path);
        return sub.HoldsKey() && sub.HasValue(name);
    } catch (...) {
        return false;
    }
}

void CFakeRegistry::GetSubkeyInfo(const stringEx& path, RegSubkeyInfo& info) const {
    ThrowOnly<regExp>([&] {
        const CFakeRegistry sub = Lookup(path);
        // Lookup reports a missing key through an empty handle, so the error is raised here with
        // the path attached, and info is left untouched.
        if (!sub.HoldsKey()) {
            ErrMsg msg("CFakeRegistry::GetSubkeyInfo", "specified subkey doesn't exist");
            msg.Add("subkey", path);
            msg.Throw<regExp>(kRegCodeInfo);
        }
        sub.GetSubkeyInfo(info);
    });
}

bool CFakeRegistry::SubkeyEquals(const stringEx& path, const CFakeRegistry& other, bool recursive) const {
    try {
        if (path.IsEmpty()) return Equals(other, recursive);
        const CFakeRegistry sub = Lookup(path);
        if (sub.HoldsKey() && other.HoldsKey()) return sub.Equals(other, recursive);
        // Here at least one side holds no key: two absent keys count as equal, one absent key does
        // not.
        return sub.HoldsKey() == other.HoldsKey();
    } catch (...) {
        return false;
    }
}

void CFakeRegistry::RemoveSubkey(const stringEx& path, bool recursive) {
    ThrowOnly<regExp>([&] {
        if (!HasSubkey(path)) return;
        // The path is split as every walk splits it: "a\" names a, "\x" names x below the subkey
        // whose name is empty.
        std::vector<stringEx> parts = PathComponents(path);
        const stringEx name = parts.back();
        parts.pop_back();
        CFakeRegistry parent(*this);
        // For a\b\c this steps through a and b, leaving c as the name. Each Lookup drops its locks
        // on return, so a key can vanish between steps and every step is tested.
        for (const stringEx& part : parts) {
            parent = parent.Lookup(part);
            if (!parent.HoldsKey()) return; // gone meanwhile: nothing to remove
        }
        RegistryNode& node = *parent.m_node;
        CFastLockGuard guard(node.m_lock);
        auto it = node.m_subkeys.find(name);
        if (it != node.m_subkeys.end() && !recursive) {
            // The check and the removal are one step under the parent's lock.
            RegistryNode& child = *it->second.m_node;
            // The child's lock is taken while the parent's is held, the same order the walks use.
            CFastLockGuard childGuard(child.m_lock);
            if (!child.m_subkeys.empty() || !child.m_values.empty()) {
                ErrMsg msg("CFakeRegistry::RemoveSubkey",
                           "failed remove subkey, trying to removing a not empty "
                           "subkey with out recursive");
                msg.Add("subkey name", path);
                msg.Throw<regExp>(kRegCodeNotEmpty);
            }
        }
        parent.MarkChanged();
        if (it == node.m_subkeys.end()) return;
        RegSubkeyMap gone;
        // Extracting moves the entry into a separate map, so the parent no longer lists the subkey
        // by the time ReleaseSubkeys receives it.
        gone.insert(node.m_subkeys.extract(it));
        RegistryNode::ReleaseSubkeys(gone);
    });
}

void CFakeRegistry::RemoveAllSubkeys() {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::RemoveAllSubkeys");
        CFastLockGuard guard(node.m_lock);
        // An empty key returns before MarkChanged, so a call that removes nothing does not count
        // as a change.
        if (node.m_subkeys.empty()) return;
        RegSubkeyMap gone;
        gone.swap(node.m_subkeys);
        MarkChanged();
        RegistryNode::ReleaseSubkeys(gone);
    });
}

void CFakeRegistry::RemoveAll() {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::RemoveAll");
        CFastLockGuard guard(node.m_lock);
        if (node.m_subkeys.empty() && node.m_values.empty()) return;
        RegSubkeyMap gone;
        // Subkeys and values go under one hold of the lock, so no other holder of it sees the key
        // half emptied.
        gone.swap(node.m_subkeys);
        node.m_values.clear();
        MarkChanged();
        RegistryNode::ReleaseSubkeys(gone);
    });
}

} // namespace Zorv
