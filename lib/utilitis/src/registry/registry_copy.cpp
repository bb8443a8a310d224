// Moving content between keys: CopyContent, Clone, SetSubkey, CopySubkey and Merge.
#include <unordered_set>
#include <vector>

#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "registry/fake_registry.h"
#include "registry/registry_impl.h"
#include "time/clock.h"

namespace Zorv {

using namespace detail::registry;

// Reaches into keys to tell whether one lies in the tree below another.
struct RegReach {
    static RegistryNode* Node(const CFakeRegistry& key) noexcept { return key.m_node; }

    // True when a key of targets is src's key or lies below it. The walk keeps its own stack (a
    // chain of shared keys may be deeper than the thread's stack) and visits a key shared by
    // several parents once.
    static bool Reaches(const CFakeRegistry& src, const std::vector<const RegistryNode*>& targets) {
        std::unordered_set<const RegistryNode*> seen;
        std::vector<CFakeRegistry> pending{src};
        while (!pending.empty()) {
            CFakeRegistry key = std::move(pending.back());
            pending.pop_back();
            RegistryNode* node = key.m_node;
            if (!seen.insert(node).second) continue;
            for (const RegistryNode* t : targets)
                if (t == node) return true;
            CFastLockGuard guard(node->m_lock);
            for (const auto& entry : node->m_subkeys)
                pending.push_back(entry.second);
        }
        return false;
    }

    // This key and the keys that exist along path below it (the last component's too when
    // withLast is set).
    static std::vector<const RegistryNode*> KeysAlong(const CFakeRegistry& key, const stringEx& path,
                                                      bool withLast) {
        std::vector<const RegistryNode*> out{key.m_node};
        std::vector<stringEx> parts = PathComponents(path);
        if (!withLast) parts.pop_back();
        CFakeRegistry cur(key);
        for (const stringEx& part : parts) {
            RegistryNode& node = *cur.m_node;
            CFakeRegistry next(nullptr);
            {
                CFastLockGuard guard(node.m_lock);
                auto it = node.m_subkeys.find(part);
                if (it == node.m_subkeys.end()) break;
                next = it->second;
            }
            cur = next;
            out.push_back(cur.m_node);
        }
        return out;
    }
};

namespace {

[[noreturn]] void ThrowBelowItself(const char* method) {
    ErrMsg(method, "a key can not be placed below itself").Throw<regExp>(kRegCodeStructure);
}

// The key src holds, or code 20 naming method.
RegistryNode& NeedSource(const CFakeRegistry& src, const char* method) {
    if (!RegReach::Node(src)) ThrowNoKey(method);
    return *RegReach::Node(src);
}

} // namespace

void CFakeRegistry::CopyContent(const CFakeRegistry& src, bool withSubkeys) {
    ThrowOnly<regExp>([&] {
        static const char* const kWhere = "CFakeRegistry::CopyContent";
        RegistryNode& node = NeedNode(kWhere);
        RegistryNode& from = NeedSource(src, kWhere);
        CFastLockGuard guard(node.m_lock);
        if (&from == &node) return;
        if (withSubkeys && RegReach::Reaches(src, {&node})) ThrowBelowItself(kWhere);
        RegSubkeyMap gone;
        {
            CFastLockGuard srcGuard(from.m_lock);
            node.m_values = from.m_values;
            RegSubkeyMap fresh;
            if (withSubkeys) fresh = from.m_subkeys;
            gone.swap(node.m_subkeys);
            node.m_subkeys.swap(fresh);
            node.m_compiledSizeLimit = from.m_compiledSizeLimit;
        }
        MarkChanged();
        // Subkeys this key held alone are flushed and destroyed.
        RegistryNode::ReleaseSubkeys(gone);
    });
}

CFakeRegistry CFakeRegistry::Clone(bool recursive) const {
    return ThrowOnly<regExp>([&] {
        RegistryNode& from = NeedNode("CFakeRegistry::Clone");
        CFastLockGuard guard(from.m_lock);
        CFakeRegistry copy;
        RegistryNode& node = *copy.m_node;
        node.m_modified = true;
        node.m_values = from.m_values;
        node.m_lastChange = from.m_lastChange;
        node.m_compiledSizeLimit = from.m_compiledSizeLimit;
        if (recursive)
            for (const auto& [name, sub] : from.m_subkeys)
                node.m_subkeys.emplace(name, sub.Clone(true));
        return copy;
    });
}

void CFakeRegistry::SetSubkey(const stringEx& path, const CFakeRegistry& src) {
    ThrowOnly<regExp>([&] {
        static const char* const kWhere = "CFakeRegistry::SetSubkey";
        NeedNode(kWhere);
        NeedSource(src, kWhere);
        CheckPathDepth(kWhere, path);
        // The key that receives src must not lie below src: then src would hold itself.
        if (RegReach::Reaches(src, RegReach::KeysAlong(*this, path, false))) ThrowBelowItself(kWhere);
        SetWalk(path, src);
    });
}

void CFakeRegistry::SetWalk(const stringEx& path, const CFakeRegistry& src) {
    stringEx first(path), rest;
    PopFirstKey(first, rest);
    RegistryNode& node = *m_node;
    CFastLockGuard guard(node.m_lock);
    auto it = node.m_subkeys.find(first);
    if (rest.IsEmpty()) {
        if (it == node.m_subkeys.end()) {
            node.m_subkeys.emplace(OwnedText(first), src);
            MarkChanged();
        } else {
            // The key the entry held is flushed first when the entry was its only holder.
            it->second = src;
        }
        return;
    }
    if (it == node.m_subkeys.end()) {
        it = node.m_subkeys.emplace(OwnedText(first), CFakeRegistry()).first;
        MarkChanged();
    }
    it->second.SetWalk(rest, src);
}

void CFakeRegistry::CopySubkey(const stringEx& path, const CFakeRegistry& src, bool withSubkeys) {
    ThrowOnly<regExp>([&] {
        static const char* const kWhere = "CFakeRegistry::CopySubkey";
        NeedNode(kWhere);
        NeedSource(src, kWhere);
        CheckPathDepth(kWhere, path);
        if (withSubkeys) {
            std::vector<const RegistryNode*> along = RegReach::KeysAlong(*this, path, true);
            // A copy of a key into itself changes nothing; anywhere else below src it would make
            // the target hold itself.
            const bool itself = along.size() == PathComponents(path).size() + 1 && along.back() == src.m_node;
            if (!itself && RegReach::Reaches(src, along)) ThrowBelowItself(kWhere);
        }
        CFakeRegistry target = CreateWalk(path);
        target.CopyContent(src, withSubkeys);
    });
}

void CFakeRegistry::Merge(const CFakeRegistry& src, bool recursive, bool overwrite) {
    ThrowOnly<regExp>([&] {
        static const char* const kWhere = "CFakeRegistry::Merge";
        RegistryNode& node = NeedNode(kWhere);
        NeedSource(src, kWhere);
        CFastLockGuard guard(node.m_lock);
        if (src.m_node == &node) return;
        // Merging a key into a key below it would copy the target into itself without end.
        if (recursive && RegReach::Reaches(src, {&node})) ThrowBelowItself(kWhere);
        MergeInto(src, recursive, overwrite);
    });
}

void CFakeRegistry::MergeInto(const CFakeRegistry& src, bool recursive, bool overwrite) {
    RegistryNode& node = *m_node;
    CFastLockGuard guard(node.m_lock);
    if (src.m_node == &node) return;
    RegistryNode& from = *src.m_node;
    CFastLockGuard srcGuard(from.m_lock);
    bool changed = false;
    for (const auto& [name, value] : from.m_values) {
        auto it = node.m_values.find(name);
        if (it == node.m_values.end()) {
            node.m_values.emplace(name, value);
            changed = true;
        } else if (overwrite) {
            it->second.type = value.type;
            it->second.data = value.data;
        }
    }
    if (overwrite) changed = !from.m_values.empty();
    if (changed) {
        node.m_modified = true;
        if (from.m_lastChange > node.m_lastChange) node.m_lastChange = from.m_lastChange;
    }
    if (!recursive) return;
    for (const auto& [name, sub] : from.m_subkeys) {
        auto it = node.m_subkeys.find(name);
        // A subkey made here is marked only when the merge puts something into it.
        if (it == node.m_subkeys.end()) it = node.m_subkeys.emplace(name, CFakeRegistry()).first;
        it->second.MergeInto(sub, true, overwrite);
    }
}

} // namespace Zorv
