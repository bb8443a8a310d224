// The environment manager: a process-wide object that keeps named variables for the expansion of
// variable references in text, hands out temporary files and keeps a table of temporary paths that
// a later run removes.
//
// Variables live in a registry of the manager's own (one string value per variable in its root key;
// names compare without regard to case). References are written between an opening and a closing
// delimiter chosen when the manager is built, for example "$(" and ")"; the first character of the
// opening delimiter written twice stands for itself.
//
// At most one manager is installed at a time, held by a process-wide holder. The free functions
// EnvMgr... act on the installed manager and all work without one: they then do nothing, return
// false or empty, and the expansion falls back to the plain environment expansion (ExpandEnvString).
// The variable functions run under the holder's lock; the expansion and the temporary-path functions
// take a shared handle of the manager and work without the holder's lock, so that an uninstall from
// another thread cannot destroy the manager under them.
//
// Expansion (ExpandString): a pass replaces every reference by the variable's text, or by the
// process environment's value when the manager has no such variable (an unset or empty environment
// value leaves the reference); values are not scanned again in the same pass, but a further pass runs
// while the previous one resolved anything. Then the environment references "$NAME" and "${NAME}"
// are expanded, and the escaped opening character becomes one. The whole expansion is bounded like
// ExpandEnvString: at most 64 passes, at most 1 Mi characters of growth and a budget of replacements;
// the growth and replacement bounds stop it with the text as it stands, each replacement whole.
//
// Temporary paths (registry/ compiled form on disk): RegisterTempPath records a path under the name
// it was given, with its expanded full path as the text, in the table file set by SetTableFile;
// CleanupTempPaths, and SetTableFile for what an earlier run left, remove the recorded paths. A
// removal that fails is counted in the record ("<path>//\\<count>") and retried later; the record is
// dropped at its 100th failure. Removals never follow a symbolic link (a recorded link is removed
// itself) and never remove "/", the home, working or system temporary directory or a directory
// above one of them (such a record fails and counts). The table file and its backup (the table's
// name with ".trs") are created with mode 0600.
#pragma once

#include <atomic>
#include <cstdint>

#include "file/sysfile.h"
#include "registry/fake_registry.h"
#include "string/stringEx.h"
#include "sync/fast_lock.h"

namespace Zorv {

// How the manager stores and reads its variables and records: as plain strings (type 1), and a
// variable stored as an expandable string is expanded when EnvMgrGetVariable reads it.
inline constexpr bool EnvMgrExpandableValues = false;
inline constexpr bool EnvMgrExpandOnRead = true;
inline constexpr bool EnvMgrExpandDefault = false;

// Appended to the table file's name for its backup: ".trs".
extern const stringEx TableBackupSuffix;

class CEnvMgr {
public:
    // A manager without variables.
    CEnvMgr(const stringEx& openDelim, const stringEx& closeDelim);
    // A manager whose variables are an independent deep copy of registry.
    CEnvMgr(const CFakeRegistry& registry, const stringEx& openDelim, const stringEx& closeDelim);
    // Writes the table of temporary paths when it changed since its last save.
    ~CEnvMgr() noexcept(false);
    CEnvMgr(const CEnvMgr&) = delete;
    CEnvMgr& operator=(const CEnvMgr&) = delete;

    // ---- variables ----
    void SetVariable(const stringEx& name, const stringEx& value);
    void RemoveVariable(const stringEx& name);
    // True once a variable was set, added or removed through the manager.
    bool IsActive() const noexcept { return m_modified.load(std::memory_order_acquire) != 0; }
    // A shared handle of the variables' registry.
    CFakeRegistry GetVariables() const { return m_variables; }

    // ---- expansion ----
    // Expands text in place with this manager's delimiters.
    void ExpandString(stringEx& text);
    // The worker: expands text with the given delimiters and manager (whose variables are
    // consulted; none: the environment only), pass being the count of passes already made.
    static void Expand(stringEx& text, CEnvMgr* manager, const stringEx& openDelim,
                       const stringEx& closeDelim, const stringEx& escapeChar, const stringEx& escapePair,
                       uint32 pass);

    // ---- temporary directory and files ----
    // The temporary directory (a full path), settled on first use: the system's, or "./tmp".
    stringEx GetTempDir();
    // Sets the temporary directory (expanded and made full; empty: the default); with clear the
    // directory and everything in it is removed at once (it is made again when a file is needed).
    void SetTempDir(const stringEx& path, bool clear);
    // Closes file, then creates a new file in the temporary directory (O_CREAT | O_EXCL, permission
    // bits 0000, exclusive lock) and opens file on it with access and attributes. False when no file
    // could be made in 32 attempts.
    bool CreateTempFile(CSysFile& file, int32 access, int32 attributes);

    // ---- table of temporary paths ----
    // Sets the table file (expanded and made full; failures are raised, an empty result as dirExp 2)
    // and acts on what an earlier run left in it or in its backup.
    void SetTableFile(const stringEx& path);
    stringEx GetTableFile() const;
    bool RegisterTempPath(const stringEx& path);
    // Forgets the record of path (saving the table when save is set); nothing on disk is removed.
    bool UnregisterTempPath(const stringEx& path, bool save);
    // Removes every recorded path; true when all went (the table file is then removed).
    bool CleanupTempPaths();
    // A shared handle of the records.
    CFakeRegistry GetTempPaths() const { return m_tempPaths; }

    // Writes table to file through the backup; false on any failure.
    static bool SaveTableWithBackup(const stringEx& file, CFakeRegistry& table);
    // One removal pass over the records of table; true when no removal failed.
    static bool PurgeRecordedPaths(CFakeRegistry& table);

private:
    friend class CEnvStrMatchCmd;

    CFakeRegistry m_variables;
    stringEx m_openDelim;
    stringEx m_closeDelim;
    stringEx m_escapeChar;
    stringEx m_escapePair;
    std::atomic<int32> m_modified{0};
    stringEx m_tableFile;
    CFakeRegistry m_tempPaths;
    FAST_PCLOCK m_tempPathsLock;
    stringEx m_tempDir;
    FAST_PCLOCK m_tempDirLock;
};

// A shared handle of a manager; the last handle destroys it. An empty handle holds none.
class CEnvMgrHandle {
public:
    CEnvMgrHandle() noexcept = default;
    // Takes ownership of manager (null: an empty handle).
    explicit CEnvMgrHandle(CEnvMgr* manager);
    CEnvMgrHandle(const CEnvMgrHandle& other) noexcept;
    CEnvMgrHandle& operator=(const CEnvMgrHandle& other);
    ~CEnvMgrHandle() noexcept(false);

    CEnvMgr* Get() const noexcept { return m_manager; }
    CEnvMgr* operator->() const noexcept { return m_manager; }
    explicit operator bool() const noexcept { return m_manager != nullptr; }
    // Lets go of the manager; the handle becomes empty.
    void Reset();

private:
    CEnvMgr* m_manager = nullptr;
    std::atomic<int64_t>* m_count = nullptr;
};

// ---- the installed manager ----
// Installs handle's manager in place of the one installed (an empty handle uninstalls).
void EnvMgrSetInstance(const CEnvMgrHandle& handle);
CEnvMgrHandle EnvMgrGetInstance();
bool EnvMgrIsActive();
void EnvMgrSetVariable(const stringEx& name, const stringEx& value);
// False (and nothing changed) when a variable of that name exists.
bool EnvMgrAddVariable(const stringEx& name, const stringEx& value);
void EnvMgrRemoveVariable(const stringEx& name);
stringEx EnvMgrGetVariable(const stringEx& name);
void EnvMgrExpandString(stringEx& text);
bool EnvMgrCreateTempFile(CSysFile& file, int32 access, int32 attributes);
bool EnvMgrRegisterTempPath(const stringEx& path);
bool EnvMgrUnregisterTempPath(const stringEx& path, bool save);
bool EnvMgrCleanupTempPaths();

} // namespace Zorv
