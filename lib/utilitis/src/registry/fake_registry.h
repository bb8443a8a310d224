// CFakeRegistry: a tree of keys in memory. Each key (a RegistryNode) holds named, typed values and
// named subkeys, remembers when it last changed and, when it belongs to a file, the file's name.
// All code reaches a key through a handle; handles that share a key see one key, and the key lives
// until its last handle lets it go. A subkey is a key of its own, held by its parent's subkey map.
//
// Locks: every key has its own recursive FAST_PCLOCK. Each operation holds the key's lock while it
// reads or changes the key and releases it on every way out. An operation that descends takes a
// key's lock before the locks of the keys below it; one that relates two keys (assignment, Equals)
// takes its own key's lock before the other's. A handle object belongs to one thread at a time;
// separate handles of one key may be used from any threads.
//
// Errors: every operation lets only regExp out (any other exception ends the process through the
// error handler). Codes:
//    2  index beyond the last value or subkey
//    3  an image that is not a compiled registry (tag, value type, nesting), or a tree that cannot
//       become one (value type, nesting)
//    4  reading a compiled registry failed (its stream, file or data source)
//    5  writing or saving failed (its stream, file or data sink)
//    8  non-recursive removal of a subkey that still has values or subkeys
//   11  value missing, or of another type than the read expects
//   13  subkey for information missing
//   19  value missing for a type query, or subkey path not found
//   20  refused by a structural rule: a key path deeper than kRegMaxPathDepth, a handle that holds
//       no key given to an operation that needs one ("<Class::Method> - the handle holds no key"),
//       or a copy that would place a key below itself ("<Class::Method> - a key can not be placed
//       below itself"), after which every walk of the tree would never end
//
// Value layouts in memory, by type: string and expandable string: the text without terminator;
// blob: the bytes; dword: 4 bytes, qword: 8 bytes, float8: 8 bytes (IEEE double), all
// little-endian; bool: 1 byte (0 or 1); string set: see registry/string_set.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "error/zrExp.h"
#include "registry/reg_names.h"
#include "string/stringEx.h"
#include "sync/fast_lock.h"
#include "time/time_value.h"

namespace Zorv {

class RegistryNode;
struct RegIteratorCell;
class TDataSink;
class TDataSource;
class CByteIO;
class CSysFile;
class CCsvWriter;
class CCsvParser;

// One stored value: its type number and its bytes (copies share the buffer).
struct RegValue {
    RegValueType type = kRegNone;
    byteEx data;
};

// Summary of one key. Counts and lengths keep the low 32 bits.
struct RegSubkeyInfo {
    uint32 subkeyCount = 0;
    uint32 maxSubkeyNameLen = 0;
    uint32 valueCount = 0;
    uint32 maxValueNameLen = 0;
    uint32 maxValueDataLen = 0;
    CTime lastChange;
};

// Position of an iteration over the values or the subkeys of one key; copies share the position.
class RegIterator {
public:
    RegIterator() noexcept = default;
    RegIterator(const RegIterator& other) noexcept;
    RegIterator& operator=(const RegIterator& other) noexcept;
    ~RegIterator();
    bool IsStarted() const noexcept { return m_cell != nullptr; }
    // Drops this iterator's share of the position; the next step starts from the first entry.
    void Reset() noexcept;

private:
    friend class CFakeRegistry;
    RegIteratorCell* m_cell = nullptr;
    std::atomic<int64_t>* m_holders = nullptr;
};

class CFakeRegistry {
public:
    using ValueResults = std::vector<std::pair<stringEx, stringEx>>;
    static constexpr int32 anyType = -1;

    // A handle on a fresh, empty key.
    CFakeRegistry();
    // A handle that holds no key.
    constexpr explicit CFakeRegistry(std::nullptr_t) noexcept {}
    // Shares the source's key (none when the source holds none).
    CFakeRegistry(const CFakeRegistry& src);
    // Makes this handle share src's key; a key whose last handle this was is flushed first and then
    // destroyed. An empty src closes this handle with flush.
    CFakeRegistry& operator=(const CFakeRegistry& src);
    // Closes the handle, with flush when it is the key's last handle. A failure of that flush is
    // raised unless another exception is in flight; the handle is released either way.
    ~CFakeRegistry() noexcept(false);

    bool HoldsKey() const noexcept { return m_node != nullptr; }
    // True for the same object or handles of one key.
    bool operator==(const CFakeRegistry& other) const noexcept;

    // ---- lock ----
    void Lock();
    void Unlock();
    // Timed acquire (0: one attempt; negative or very large values wait without limit). Never raises.
    bool TryLock(int32 ms) noexcept;

    // ---- paths ----
    // Splits path at its first separator: path keeps the first component, rest gets the text after it.
    static void PopFirstKey(stringEx& path, stringEx& rest);

    // ---- storing and removing values ----
    void WriteRawValue(const stringEx& name, const byteEx& data, RegValueType type);
    void WriteRawBytes(const stringEx& name, const void* data, uint64_t count, RegValueType type);
    void WriteDwordValue(const stringEx& name, const uint32& value);
    void WriteQwordValue(const stringEx& name, const uint64_t& value);
    void WriteFloat8Value(const stringEx& name, const double& value);
    void WriteBoolValue(const stringEx& name, const bool& value);
    void WriteStringValue(const stringEx& name, const stringEx& text, bool expandable);
    void WriteStringSetValue(const stringEx& name, const std::vector<stringEx>& members);
    void WriteBlobValue(const stringEx& name, const byteEx& data);
    void RemoveValue(const stringEx& name);
    void RemoveAllValues();

    // ---- reading values ----
    byteEx ReadInternalValue(const stringEx& name, RegValueType& type) const;
    void ReadRawValue(const stringEx& name, byteEx& data, int32& type) const;
    RegValueType GetValueType(const stringEx& name) const;
    bool HasValue(const stringEx& name) const;
    bool HasSubkey(const stringEx& path) const;

    // ---- counting, naming by index, iterating ----
    uint32 GetValueCount() const;
    uint32 GetSubkeyCount() const;
    void stValueName(uint32 index, stringEx& name) const;
    void EnumSubkey(uint32 index, stringEx& name) const;
    bool NextValue(RegIterator& iterator, stringEx& name) const;
    bool NextSubkey(RegIterator& iterator, stringEx& name) const;

    // ---- summary, comparison, state ----
    void GetSubkeyInfo(RegSubkeyInfo& info) const;
    bool Equals(const CFakeRegistry& other, bool recursive) const;
    bool IsModified() const;
    stringEx GetFileName() const;
    void SetFileName(const stringEx& name);
    bool HasFileName() const;
    int64_t GetCompiledSizeLimit() const;
    void SetCompiledSizeLimit(const int64_t& limit);

    // ---- subkeys ----
    CFakeRegistry CreateSubkey(const stringEx& path);
    void AddSubkey(const stringEx& path);
    CFakeRegistry ObtainSubkey(const stringEx& path) const;
    bool HasValueIn(const stringEx& path, const stringEx& name) const noexcept;
    void GetSubkeyInfo(const stringEx& path, RegSubkeyInfo& info) const;
    bool SubkeyEquals(const stringEx& path, const CFakeRegistry& other, bool recursive) const;
    void RemoveSubkey(const stringEx& path, bool recursive);
    void RemoveAllSubkeys();
    void RemoveAll();

    // ---- ini and csv forms (registry/reg_text_forms.h) ----
    // Writes the key (and with recursive the keys below) as ini text to sink; lines end with
    // lineEnd, and an empty lineEnd writes nothing. Failures: regExp code 17.
    void ExportIni(TDataSink& sink, bool recursive, const stringEx& lineEnd);
    // Adds the values and keys of ini text to this key; withSubkeys false stops at the first
    // section that names a key below; overwrite false keeps values that exist. Code 18.
    void ImportIni(TDataSource& source, bool withSubkeys, bool overwrite, const stringEx& lineEnd);
    // Rows of four cells (path, name, keyword, text) through an opened writer. Code 17.
    void ExportCsv(CCsvWriter& writer, bool recursive);
    // Rows from an opened parser; withSubkeys false skips rows of keys below. Code 18.
    void ImportCsv(CCsvParser& parser, bool withSubkeys, bool overwrite);

    // ---- compiled form, loading and saving (registry/reg_compiled.h has the image) ----
    // Every Open first closes the key this handle held (with flush) and gives the handle a fresh
    // key, which the image then fills; a failure half way leaves what was read.
    //
    // The file at path: its folder and the file are created when missing. Offset 0 reads the whole
    // file and names the key after it (the full path); a positive offset reads from that byte, a
    // negative one the last -offset bytes, and leaves the key unnamed. The file is held under a
    // shared lock, taken without waiting, while it is read.
    void Open(const stringEx& path, int64_t offset = 0);
    // Open of the name in the home directory, or in the system configuration directory.
    void OpenInHome(const stringEx& name);
    void OpenInBaseDir(const stringEx& name);
    // An open file from its position to its end; the position moves on.
    void Open(CSysFile& file);
    // A data source from where it stands, reading at most size bytes (kIsxfUnbounded: no bound;
    // size <= 0 otherwise: an empty key).
    void Open(TDataSource& source, const int64_t& size);
    // A seekable source up to its end; any other source with a bound of 1 GiB.
    void Open(TDataSource& source);
    // A memory object from its position to its end; the position moves on over the image.
    void Open(CByteIO& io);
    // size bytes of caller memory.
    void Open(const void* data, size_t size);
    // A whole image (a subkey's image inside its parent's); an empty image gives an empty key.
    void Open(const byteEx& image);

    // Saves the compiled form to the file at path (its folder created when missing), under the
    // file's exclusive lock taken without waiting. Offset 0 on a regular file replaces its content as
    // one step: the image goes to a temporary file "zr...tmp" beside it, which reaches the disk and
    // is renamed over it, so a failure or a crash leaves the old content; a save killed meanwhile
    // (SIGKILL) leaves that temporary file, the file itself whole. A file that does not exist yet is
    // made the same way, by the rename, and is locked meanwhile through the placeholder beside it
    // that every saver of a new file takes (see CDir::WriteFile): a second saver of the same new file
    // fails as at a locked file. The image is written into the file in place instead, once it is
    // whole in memory and the file's new length is secured, where the folder refuses new files, where
    // the file has more than one name (hard links: every name reads the new image) and where a new
    // file could not take its owner and group: a full disk or a size limit then leaves the old
    // content, but such a save is not atomic: a crash, a kill or an I/O error during the overwrite
    // leaves the file part old, part new. A pipe or a device is written where it is, with no
    // temporary file; where it refuses the sync that ends the save (it has no disk to reach), the
    // save succeeds all the same. After the rename the folder is synced: where that sync is refused
    // the save fails (regExp 5 around "CSysFile::Flush - failed flush the file", naming the file)
    // while the new image is already in place; a file system that cannot sync a folder, or a folder
    // that may be written and searched but not read, leaves the rename unsynced. Every step works in
    // the folder the save found the file in when it began (see CDir::WriteFile). The key is then named
    // after the file.
    // Any other offset writes the image in place from that byte (negative: from -offset
    // bytes before the end), cuts the file behind it, and leaves the key unnamed.
    // A successful save clears the modified flags of the whole tree.
    void Save(const stringEx& path, int64_t offset = 0);
    // Saves to an open file from its position, or to a data sink, and flushes it. These saves, and
    // the compiles below, leave the key unnamed and its modified flags clear.
    void Save(CSysFile& file);
    void Save(TDataSink& sink);
    // The image written into a memory object at its position (the position moves on), or into out
    // (replacing what it held).
    void Compile(CByteIO& io);
    void Compile(byteEx& out);

    // ---- flush and close ----
    // Saves a named key that reads as modified to its file; nothing otherwise (nor for an empty
    // handle).
    void Flush();
    // Lets go of the key (flushing first when asked); the handle becomes empty.
    void Close(bool flush);

    // ---- copying and merging ----
    // Replaces this key's values (and its subkeys, by handles that share src's subkeys, or by none)
    // and its compiled-size limit by src's; marks the key. A src that holds this key changes
    // nothing.
    void CopyContent(const CFakeRegistry& src, bool withSubkeys);
    // An independent copy of this key (and with recursive of its whole subtree): no file name,
    // every key marked modified.
    CFakeRegistry Clone(bool recursive) const;
    // Makes the subkey at path (created along the way) share src's key.
    void SetSubkey(const stringEx& path, const CFakeRegistry& src);
    // CopyContent(src, withSubkeys) on the subkey at path, created along the way.
    void CopySubkey(const stringEx& path, const CFakeRegistry& src, bool withSubkeys);
    // Adds src's values (with overwrite also writing over same-named ones) and with recursive
    // merges src's subkeys into same-named subkeys, creating missing ones.
    void Merge(const CFakeRegistry& src, bool recursive, bool overwrite);

    // ---- typed reads (no conversion between types; a wrong type raises code 11) ----
    void ReadValueEx(const stringEx& name, bool& out) const;
    void ReadValueEx(const stringEx& name, bool& out, const bool& def) const;
    void ReadValueEx(const stringEx& path, const stringEx& name, bool& out, const bool& def) const;
    void ReadValueEx(const stringEx& name, double& out) const;
    void ReadValueEx(const stringEx& name, double& out, const double& def) const;
    void ReadValueEx(const stringEx& path, const stringEx& name, double& out, const double& def) const;
    void ReadValue(const stringEx& name, std::vector<stringEx>& out) const;
    void ReadValue(const stringEx& name, std::vector<stringEx>& out, const std::vector<stringEx>& def) const;
    void ReadValue(const stringEx& path, const stringEx& name, std::vector<stringEx>& out,
                   const std::vector<stringEx>& def) const;
    void ReadValue(const stringEx& name, uint64_t& out) const;
    void ReadValue(const stringEx& name, uint64_t& out, const uint64_t& def) const;
    void ReadValue(const stringEx& path, const stringEx& name, uint64_t& out, const uint64_t& def) const;
    void ReadValue(const stringEx& name, uint32& out) const;
    void ReadValue(const stringEx& name, uint32& out, const uint32& def) const;
    void ReadValue(const stringEx& path, const stringEx& name, uint32& out, const uint32& def) const;
    void ReadValue(const stringEx& name, byteEx& out) const;
    void ReadValue(const stringEx& name, byteEx& out, const byteEx& def) const;
    void ReadValue(const stringEx& path, const stringEx& name, byteEx& out, const byteEx& def) const;
    void ReadValue(const stringEx& name, stringEx& out, bool expand) const;
    void ReadValue(const stringEx& name, stringEx& out, const stringEx& def, bool defaultExpandable,
                   bool expand) const;
    void ReadValue(const stringEx& path, const stringEx& name, stringEx& out, const stringEx& def,
                   bool defaultExpandable, bool expand) const;

    // ---- searches (results are appended; each returns true) ----
    bool ListValues(ValueResults& results, bool recursive, const stringEx& pathPrefix) const;
    bool FindValuesText(ValueResults& results, const stringEx& pattern, int32 type, bool recursive,
                        bool ignoreCase, bool wholeName, const stringEx& pathPrefix) const;
    bool FindValuesRegex(ValueResults& results, const stringEx& pattern, int32 type, bool recursive,
                         bool ignoreCase, bool extended, bool convert, const stringEx& pathPrefix) const;
    bool FindValuesWildcard(ValueResults& results, const stringEx& pattern, int32 type, bool recursive,
                            bool ignoreCase, const stringEx& pathPrefix) const;
    bool ListSubkeys(std::vector<stringEx>& results, bool recursive, const stringEx& pathPrefix) const;
    bool FindSubkeysText(std::vector<stringEx>& results, const stringEx& pattern, bool recursive,
                         bool ignoreCase, bool wholeName, const stringEx& pathPrefix) const;
    bool FindSubkeysRegex(std::vector<stringEx>& results, const stringEx& pattern, bool recursive,
                          bool ignoreCase, bool extended, bool convert, const stringEx& pathPrefix) const;
    bool FindSubkeysWildcard(std::vector<stringEx>& results, const stringEx& pattern, bool recursive,
                             bool ignoreCase, const stringEx& pathPrefix) const;

private:
    friend class RegistryNode;
    friend class CRegistryLockGuard;
    template <class Test> friend struct RegSearch;
    friend struct RegImage;
    friend struct RegReach;

    // The key, or regExp code 20 naming method when the handle holds none.
    RegistryNode& NeedNode(const char* method) const;
    // Gives up this handle's share of the key. Decides on the holder count itself whether this was
    // the last holder; the last one flushes first when flushIfLast is set and destroys the key.
    void LetGo(bool flushIfLast);
    // The handle of the key at path, or an empty handle when a component is missing.
    CFakeRegistry Lookup(const stringEx& path) const;
    CFakeRegistry CreateWalk(const stringEx& path);
    CFakeRegistry ObtainWalk(const stringEx& path) const;
    void MarkChanged() noexcept;
    template <class Kind> void ReadPlain(const stringEx& name, typename Kind::Out& out) const;
    template <class Kind>
    void ReadDefault(const stringEx& name, typename Kind::Out& out, const typename Kind::Out& def) const;
    // Open of a nested image at the given nesting level (0 for a top key).
    void OpenImage(const byteEx& image, uint32 depth);
    void CompileImage(byteEx& out, uint32 depth);
    // Path walks of SetSubkey and CopySubkey: the subkey map entry at the last component.
    void SetWalk(const stringEx& path, const CFakeRegistry& src);
    void MergeInto(const CFakeRegistry& src, bool recursive, bool overwrite);
    template <class Kind>
    void ReadInPath(const stringEx& path, const stringEx& name, typename Kind::Out& out,
                    const typename Kind::Out& def) const;

    RegistryNode* m_node = nullptr;
    std::atomic<int64_t>* m_holders = nullptr;
};

using RegValueMap = std::map<stringEx, RegValue, RegNameLess>;
using RegSubkeyMap = std::map<stringEx, CFakeRegistry, RegNameLess>;

// The state of one key.
class RegistryNode {
public:
    static constexpr int64_t kDefaultCompiledSizeLimit = int64_t(1) << 30;

    RegistryNode();
    // Releases the subkey handles (a subkey's last handle flushes it); the first failure of such a
    // flush is raised once every handle has been released, unless another exception is in flight.
    ~RegistryNode() noexcept(false);
    RegistryNode(const RegistryNode&) = delete;
    RegistryNode& operator=(const RegistryNode&) = delete;

    // Closes the handle with flush, then gives it a fresh key of which it is the only holder.
    static void Reset(CFakeRegistry& handle);
    // Empties a subkey map, releasing each handle as its destructor would; the first failure of a
    // subkey's flush is raised after all are released.
    static void ReleaseSubkeys(RegSubkeyMap& subkeys);

    RegValueMap m_values;
    RegSubkeyMap m_subkeys;
    CTime m_lastChange;
    stringEx m_fileName;
    bool m_modified = false;
    int64_t m_compiledSizeLimit = kDefaultCompiledSizeLimit;
    FAST_PCLOCK m_lock;
};

// Holds a key's lock for the lifetime of a block.
class CRegistryLockGuard {
public:
    explicit CRegistryLockGuard(CFakeRegistry& handle);
    // Holds the lock when CFakeRegistry::TryLock(ms) succeeds; Held() tells.
    CRegistryLockGuard(CFakeRegistry& handle, int32 ms) noexcept;
    ~CRegistryLockGuard() noexcept(false);
    CRegistryLockGuard(const CRegistryLockGuard&) = delete;
    CRegistryLockGuard& operator=(const CRegistryLockGuard&) = delete;
    void Release();
    bool Held() const noexcept { return m_held; }

private:
    CFakeRegistry* m_handle;
    bool m_held;
};

// Observation point for tests: counts the releases that found themselves the last holder of a key.
extern std::atomic<uint64_t> g_regLastHolderReleases;

} // namespace Zorv
