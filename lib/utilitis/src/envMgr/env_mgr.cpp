// The environment manager: construction and destruction, the shared handle, the instance holder and
// the public functions.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "registry/registry_init.h"
namespace {
// The registry's counter comes before the system-information one that error/global_lock.h builds.
[[maybe_unused]] Zorv::RegistryInit zorvEnvMgrRegistryInit;
} // namespace
#include "error/global_lock.h"
// clang-format on

#include "envMgr/env_mgr.h"

#include "error/throw_spec.h"
#include "error/unwinding.h"
#include "misc/env_expand.h"
#include "registry/reg_expand.h"

namespace Zorv {

constinit const stringEx TableBackupSuffix = stringEx::WrapLiteral(".trs");

namespace {

// The first character of the opening delimiter, alone and twice, each in a buffer of its own.
void EscapeOf(const stringEx& openDelim, stringEx& escapeChar, stringEx& escapePair) {
    if (openDelim.IsEmpty()) return;
    escapeChar = stringEx(openDelim.CStr(), 1);
    escapePair = stringEx(2, openDelim[0]);
}

} // namespace

// ---- the manager ----

CEnvMgr::CEnvMgr(const stringEx& openDelim, const stringEx& closeDelim)
    : m_openDelim(openDelim), m_closeDelim(closeDelim) {
    EscapeOf(m_openDelim, m_escapeChar, m_escapePair);
}

CEnvMgr::CEnvMgr(const CFakeRegistry& registry, const stringEx& openDelim, const stringEx& closeDelim)
    : m_variables(registry.Clone(true)), m_openDelim(openDelim), m_closeDelim(closeDelim) {
    EscapeOf(m_openDelim, m_escapeChar, m_escapePair);
}

CEnvMgr::~CEnvMgr() noexcept(false) {
    ReleaseInDestructor([&] {
        CFastLockGuard guard(m_tempPathsLock);
        if (!m_tableFile.IsEmpty() && m_tempPaths.IsModified()) SaveTableWithBackup(m_tableFile, m_tempPaths);
        // The save was the one attempt: the records are not written a second time by their release.
        m_tempPaths.Close(false);
    });
}

void CEnvMgr::SetVariable(const stringEx& name, const stringEx& value) {
    m_variables.WriteStringValue(name, value, EnvMgrExpandableValues);
    m_modified.exchange(1, std::memory_order_acq_rel);
}

void CEnvMgr::RemoveVariable(const stringEx& name) {
    m_variables.RemoveValue(name);
    m_modified.exchange(1, std::memory_order_acq_rel);
}

// ---- the handle ----

CEnvMgrHandle::CEnvMgrHandle(CEnvMgr* manager) {
    if (!manager) return;
    try {
        m_count = new std::atomic<int64_t>(1);
    } catch (...) {
        delete manager;
        throw;
    }
    m_manager = manager;
}

CEnvMgrHandle::CEnvMgrHandle(const CEnvMgrHandle& other) noexcept
    : m_manager(other.m_manager), m_count(other.m_count) {
    if (m_count) m_count->fetch_add(1, std::memory_order_relaxed);
}

CEnvMgrHandle& CEnvMgrHandle::operator=(const CEnvMgrHandle& other) {
    if (m_manager == other.m_manager) return *this;
    CEnvMgrHandle keep(other);
    Reset();
    std::swap(m_manager, keep.m_manager);
    std::swap(m_count, keep.m_count);
    return *this;
}

CEnvMgrHandle::~CEnvMgrHandle() noexcept(false) {
    Reset();
}

void CEnvMgrHandle::Reset() {
    CEnvMgr* manager = m_manager;
    std::atomic<int64_t>* count = m_count;
    m_manager = nullptr;
    m_count = nullptr;
    if (!count || count->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete count;
    delete manager;
}

// ---- the instance holder ----

namespace {

struct EnvMgrHolder {
    CEnvMgrHandle handle;
    FAST_PCLOCK lock;
};

// The holder's pointer: published with release once the holder is built, read with acquire, so a
// thread that sees the pointer sees a built holder.
struct HolderCell {
    std::atomic<EnvMgrHolder*> holder{nullptr};
    ~HolderCell() noexcept(false) {
        EnvMgrHolder* h = holder.exchange(nullptr, std::memory_order_acq_rel);
        delete h;
    }
};

EnvMgrHolder& EnvMgrInstanceHolder() {
    static HolderCell cell;
    EnvMgrHolder* h = cell.holder.load(std::memory_order_acquire);
    if (!h) {
        CFastLockGuard guard(GlobalLock());
        h = cell.holder.load(std::memory_order_acquire);
        if (!h) {
            h = new EnvMgrHolder();
            cell.holder.store(h, std::memory_order_release);
        }
    }
    return *h;
}

// A shared handle of the installed manager, taken under the holder's lock.
CEnvMgrHandle Installed() {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    return holder.handle;
}

} // namespace

void EnvMgrSetInstance(const CEnvMgrHandle& handle) {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    // The previous manager, when the holder had its last handle, is destroyed here, under the lock.
    holder.handle = handle;
}

CEnvMgrHandle EnvMgrGetInstance() {
    return Installed();
}

bool EnvMgrIsActive() {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    return holder.handle && holder.handle->IsActive();
}

void EnvMgrSetVariable(const stringEx& name, const stringEx& value) {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    if (holder.handle) holder.handle->SetVariable(name, value);
}

bool EnvMgrAddVariable(const stringEx& name, const stringEx& value) {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    if (!holder.handle || holder.handle->GetVariables().HasValue(name)) return false;
    holder.handle->SetVariable(name, value);
    return true;
}

void EnvMgrRemoveVariable(const stringEx& name) {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    if (holder.handle) holder.handle->RemoveVariable(name);
}

stringEx EnvMgrGetVariable(const stringEx& name) {
    EnvMgrHolder& holder = EnvMgrInstanceHolder();
    CFastLockGuard guard(holder.lock);
    stringEx result;
    if (holder.handle)
        holder.handle->GetVariables().ReadValue(name, result, EmptyString, EnvMgrExpandDefault,
                                                EnvMgrExpandOnRead);
    return result;
}

void EnvMgrExpandString(stringEx& text) {
    CEnvMgrHandle manager = Installed();
    if (manager)
        manager->ExpandString(text);
    else
        text = ExpandEnvString(text);
}

bool EnvMgrCreateTempFile(CSysFile& file, int32 access, int32 attributes) {
    CEnvMgrHandle manager = Installed();
    return manager && manager->CreateTempFile(file, access, attributes);
}

bool EnvMgrRegisterTempPath(const stringEx& path) {
    CEnvMgrHandle manager = Installed();
    return manager && manager->RegisterTempPath(path);
}

bool EnvMgrUnregisterTempPath(const stringEx& path, bool save) {
    CEnvMgrHandle manager = Installed();
    return manager && manager->UnregisterTempPath(path, save);
}

bool EnvMgrCleanupTempPaths() {
    CEnvMgrHandle manager = Installed();
    return manager && manager->CleanupTempPaths();
}

namespace {

// The registry's expandable strings reach the manager through this hook when RegExpandMode is 1.
struct InstallRegistryHook {
    InstallRegistryHook() noexcept {
        g_regEnvMgrExpand.store(&EnvMgrExpandString, std::memory_order_release);
    }
} zorvEnvMgrRegistryHook;

} // namespace

} // namespace Zorv
