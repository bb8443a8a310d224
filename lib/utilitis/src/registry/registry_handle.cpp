// Keys and handles: names, the node's life, the holder count, locks, Flush and Close, assignment.
#include <exception>

#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "registry/fake_registry.h"
#include "registry/registry_impl.h"
#include "time/clock.h"

namespace Zorv {

// Gives registry keys a shared life: handles point at one RegistryNode and one separately
// allocated holder count, and the node is destroyed when its last handle lets go. Copying and
// assigning raise the count under the node's lock; LetGo and assignment lower it through
// DropUnlessLast under the same lock, and the handle that finds itself last deletes the node and
// the count. A node keeps its subkeys as handles, so destroying one node releases the tree below
// it by the same steps. An empty handle has both pointers null.
constinit const stringEx RegPathSeparator = stringEx::WrapLiteral("\\");

std::atomic<uint64_t> g_regLastHolderReleases{0};

// The type number is the index, so the order of the table is fixed: 4 gives "dword". A negative
// number cast to unsigned becomes huge and ends up at "unknown", like 9 and above.
const char* RegValueTypeName(unsigned type) noexcept {
    static const char* const names[] = {
        "none", "string", "expandable string", "blob", "dword", "qword", "string set", "float8", "bool"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "unknown";
}

int RegNameCompare(const stringEx& a, const stringEx& b) noexcept {
    const uint64_t na = a.Length(), nb = b.Length();
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a.CStr());
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b.CStr());
    const uint64_t n = na < nb ? na : nb;
    for (uint64_t i = 0; i < n; ++i) {
        // Folded bytes are compared as signed values, so a folded byte of 0x80 or more sorts
        // before ASCII: 0xE9 counts as -23, below 'A' at 65. Changing this changes the order of
        // names.
        const int x = static_cast<signed char>(RegFoldByte(pa[i]));
        const int y = static_cast<signed char>(RegFoldByte(pb[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With a common prefix the shorter name comes first: "ab" sorts before "abc".
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

bool RegNameEquals(const stringEx& a, const stringEx& b) noexcept {
    return a.Length() == b.Length() && RegNameCompare(a, b) == 0;
}

namespace detail::registry {

stringEx OwnedText(const stringEx& s) {
    if (s.IsBorrowed()) return stringEx(s.Data(), s.Length());
    return s;
}

byteEx OwnedBytes(const byteEx& b) {
    if (b.IsBorrowed()) return byteEx(b.Data(), b.Length());
    return b;
}

[[noreturn]] void ThrowNoKey(const char* method) {
    throw regExp(ErrMsg(method, "the handle holds no key").Str(), kRegCodeStructure);
}

} // namespace detail::registry

// ---- node ----

RegistryNode::RegistryNode() : m_lastChange(GetSysTime()) {}

RegistryNode::~RegistryNode() noexcept(false) {
    ReleaseInDestructor([&] { ReleaseSubkeys(m_subkeys); });
}

void RegistryNode::ReleaseSubkeys(RegSubkeyMap& subkeys) {
    std::exception_ptr first;
    while (!subkeys.empty()) {
        // The entry leaves the map before it is let go, so the loop moves on even when LetGo
        // throws. LetGo leaves the handle empty, and the entry's own destructor then has nothing
        // to release.
        auto entry = subkeys.extract(subkeys.begin());
        try {
            entry.mapped().LetGo(true);
        } catch (const regExp&) {
            if (!first) first = std::current_exception();
        }
    }
    // One failing subkey doesn't stop the release of its siblings; the first regExp is reported
    // once the map is empty and later ones are dropped.
    if (first) std::rethrow_exception(first);
}

void RegistryNode::Reset(CFakeRegistry& handle) {
    ThrowOnly<regExp>([&] {
        // Other handles on the old key keep it alive; only this handle moves to the new, empty
        // node. On an empty handle Close does nothing.
        handle.Close(true);
        handle.m_node = new RegistryNode();
        handle.m_holders = new std::atomic<int64_t>(1);
    });
}

// ---- handle ----

CFakeRegistry::CFakeRegistry() {
    ThrowOnly<regExp>([&] {
        m_node = new RegistryNode();
        m_holders = new std::atomic<int64_t>(1);
    });
}

CFakeRegistry::CFakeRegistry(const CFakeRegistry& src) {
    ThrowOnly<regExp>([&] {
        // An empty source has no lock to take and no count to raise.
        if (!src.m_node) return;
        CFastLockGuard guard(src.m_node->m_lock);
        src.m_holders->fetch_add(1, std::memory_order_relaxed);
        m_node = src.m_node;
        m_holders = src.m_holders;
    });
}

CFakeRegistry::~CFakeRegistry() noexcept(false) {
    if (!m_node) return;
    // LetGo(true) flushes only if this is the last handle, whereas Close(true) flushes even while
    // others still hold the key.
    ThrowOnly<regExp>([&] { ReleaseInDestructor([&] { LetGo(true); }); });
}

bool CFakeRegistry::operator==(const CFakeRegistry& other) const noexcept {
    // Equality means the same node, not equal contents; two empty handles are equal.
    return this == &other || m_node == other.m_node;
}

RegistryNode& CFakeRegistry::NeedNode(const char* method) const {
    if (!m_node) detail::registry::ThrowNoKey(method);
    return *m_node;
}

void CFakeRegistry::MarkChanged() noexcept {
    // The handle must hold a key here: m_node is used without a check.
    m_node->m_modified = true;
    m_node->m_lastChange = GetSysTime();
}

namespace {

// The holder-count decision. Each pass compares the count with what was read: a count of 1 means
// this handle is the only holder (no other handle exists that could copy or drop it meanwhile) and
// the count is left as it is; any other count is lowered by one in the same compare-exchange, so two
// handles that let go at once can never both see themselves as non-last.
bool DropUnlessLast(std::atomic<int64_t>& holders) noexcept {
    int64_t seen = holders.load(std::memory_order_acquire);
    for (;;) {
        if (seen == 1) {
            int64_t one = 1;
            // Confirms on the count itself; nothing but this handle can change a count of 1.
            if (holders.compare_exchange_strong(one, 1, std::memory_order_acq_rel)) return true;
            seen = one;
            continue;
        }
        // On failure the exchange reloads seen. With two handles that both read 2, one swaps in 1
        // and returns false; the other fails, sees 1 and returns true from the branch above.
        if (holders.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel)) return false;
    }
}

} // namespace

void CFakeRegistry::LetGo(bool flushIfLast) {
    if (!m_node) return;
    RegistryNode* node = m_node;
    std::atomic<int64_t>* holders = m_holders;
    bool last;
    {
        // The lock lives inside the node, so this scope must end before the node is deleted below.
        CFastLockGuard guard(node->m_lock);
        last = DropUnlessLast(*holders);
        if (!last) {
            m_node = nullptr;
            m_holders = nullptr;
        }
    }
    if (!last) return;
    g_regLastHolderReleases.fetch_add(1, std::memory_order_relaxed);
    // The key is ours alone now: flush it, then destroy it whatever the flush did.
    struct Destroy {
        CFakeRegistry& handle;
        RegistryNode* node;
        std::atomic<int64_t>* holders;
        ~Destroy() noexcept(false) {
            handle.m_node = nullptr;
            handle.m_holders = nullptr;
            // The count goes first because deleting the node can throw; the handle is already
            // empty by then.
            delete holders;
            ReleaseInDestructor([&] { delete node; });
        }
    } destroy{*this, node, holders};
    // The handle still points at the node, since Flush works through it; destroy empties the
    // handle afterwards, also when Flush throws.
    if (flushIfLast) Flush();
}

void CFakeRegistry::Close(bool flush) {
    ThrowOnly<regExp>([&] {
        if (!m_node) return;
        if (flush) Flush();
        // Passes false because any flush has been done above. If that flush throws, this line
        // isn't reached and the handle keeps its key.
        LetGo(false);
    });
}

CFakeRegistry& CFakeRegistry::operator=(const CFakeRegistry& src) {
    return ThrowOnly<regExp>([&]() -> CFakeRegistry& {
        if (this == &src || m_node == src.m_node) return *this;
        if (!src.m_node) {
            Close(true);
            return *this;
        }
        if (!m_node) {
            CFastLockGuard guard(src.m_node->m_lock);
            src.m_holders->fetch_add(1, std::memory_order_relaxed);
            m_node = src.m_node;
            m_holders = src.m_holders;
            return *this;
        }
        RegistryNode* old = m_node;
        std::atomic<int64_t>* oldHolders = m_holders;
        bool last;
        {
            CFastLockGuard oldGuard(old->m_lock);
            last = DropUnlessLast(*oldHolders);
            // The only holder saves its key before letting it go; a failure leaves this handle as it was.
            if (last) {
                g_regLastHolderReleases.fetch_add(1, std::memory_order_relaxed);
                Flush();
            }
            CFastLockGuard srcGuard(src.m_node->m_lock);
            // The new key is counted before the old one is deleted, so it survives even if src is
            // a handle stored in the old key's own subkeys.
            src.m_holders->fetch_add(1, std::memory_order_relaxed);
            m_node = src.m_node;
            m_holders = src.m_holders;
        }
        // Deletion waits until oldGuard has unlocked, as that lock is a member of old.
        if (last) {
            delete oldHolders;
            delete old;
        }
        return *this;
    });
}

// ---- lock ----

void CFakeRegistry::Lock() {
    ThrowOnly<regExp>([&] { NeedNode("CFakeRegistry::Lock").m_lock.Lock(); });
}

void CFakeRegistry::Unlock() {
    ThrowOnly<regExp>([&] { NeedNode("CFakeRegistry::Unlock").m_lock.Unlock(); });
}

bool CFakeRegistry::TryLock(int32 ms) noexcept {
    try {
        if (!m_node) return false;
        // A negative ms turns into a large unsigned wait: -1 is passed as 4294967295.
        return m_node->m_lock.TryLock(static_cast<uint32>(ms));
    } catch (...) {
        return false;
    }
}

// The guard keeps the address of the handle, not the node, so the handle must outlive it and keep
// the same key until the unlock.
CRegistryLockGuard::CRegistryLockGuard(CFakeRegistry& handle) : m_handle(&handle), m_held(false) {
    handle.Lock();
    m_held = true;
}

CRegistryLockGuard::CRegistryLockGuard(CFakeRegistry& handle, int32 ms) noexcept
    : m_handle(&handle), m_held(handle.TryLock(ms)) {}

CRegistryLockGuard::~CRegistryLockGuard() noexcept(false) {
    if (m_held) ReleaseInDestructor([&] { m_handle->Unlock(); });
}

void CRegistryLockGuard::Release() {
    if (!m_held) return;
    // Cleared before Unlock, so that if Unlock throws the destructor doesn't unlock a second time.
    m_held = false;
    m_handle->Unlock();
}

// ---- paths ----

void CFakeRegistry::PopFirstKey(stringEx& path, stringEx& rest) {
    const uint64_t at = path.Find(RegPathSeparator);
    if (at == npos) {
        rest.Clear();
        return;
    }
    // rest is cut from path before path is shortened: "a\b\c" gives path "a" and rest "b\c", and
    // "\a" gives an empty path and rest "a".
    rest = stringEx(path, at + 1);
    path.Resize(at);
}

} // namespace Zorv
