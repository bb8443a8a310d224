// CShMem: a named POSIX shared-memory segment mapped into this process; other processes reach it by the
// same name. Exactly one constructing object creates a segment (exclusive creation); the others open what
// they find. The creator removes the name when it is destroyed; mappings of other processes stay valid,
// and a later create-or-open of the name makes a new segment. Every failure raises shmemExp: 1 create
// step, 2 open step, 3 mapping step, 4 close, remove and unmap.
//
// Names: a name that is empty or does not begin with '/' gets one put in front; a wide name is converted
// to the system encoding first. Segments are created with access mode 0600 (owner only): a segment that
// other users could write would let them corrupt or hold this user's locks.
//
// An object that finds the segment already there never maps past its end: it waits (about a second at
// most) until the creator has given the segment its size (at least the requested size for create-or-open,
// above 0 for open-existing); a segment that stays too small gives code 3 with "invalid size, address, or
// flags argument".
//
// The creator holds an exclusive lock (flock) on its segment from the moment it created it until it has
// removed the name again, or until it publishes contents that carry their own ready mark (Publish), so a
// process that dies while it creates a segment frees it: a segment that is unfinished (too small for
// create-or-open, or not ready by its holder's own mark) and whose lock is free has lost its creator.
// Create-or-open then removes it, under that lock and only when the name still names it, and creates the
// segment anew by the same exclusive creation, so of several that find it one creates and the others
// open; a live creator's unfinished segment is never removed. Contents marked gone are dead whoever
// still has to remove the name, so once published they are removed the same way. Every removal of a name
// takes the lock and leaves alone a name that meanwhile leads to another segment; a name that the system
// refuses to remove (another user's segment in a sticky folder) is reported, not waited for.
#pragma once
#include <cstdint>

#include "string/stringEx.h"

namespace Zorv {

// Protection values: PROT_READ (1), PROT_WRITE (2), PROT_EXEC (4) and their combinations, or this value,
// which maps a private copy-on-write view of a read-write opened segment.
inline constexpr uint32_t ShMemCopyOnWrite = 0x40000000u;

// The steps of the constructors, with the name rule applied to name in place. The open step returns the
// segment's size; the create step returns true when this call created the segment (sized to size when
// size > 0), false when it existed. The mapping step closes fd (and removes createdName, unless empty)
// before it raises.
uint64_t OpenSharedMemoryObject(int& fd, stringEx& name, uint32_t openFlags);
bool CreateSharedMemoryObject(int& fd, stringEx& name, uint32_t openFlags, int64_t size);
void CloseAndRemoveSharedMemoryObject(int fd, const stringEx& name);
void* SetupMapView(int fd, uint64_t size, uint32_t protection, void* preferredAddress,
                   const stringEx& createdName);

class CShMem {
public:
    // Create-or-open: maps size bytes (not rounded to pages).
    CShMem(const char* name, uint64_t size, uint32_t protection, void* preferredAddress);
    CShMem(const wchar_t* name, uint64_t size, uint32_t protection, void* preferredAddress);
    // Open-existing: maps the segment's own size.
    CShMem(const char* name, uint32_t protection, void* preferredAddress);
    CShMem(const wchar_t* name, uint32_t protection, void* preferredAddress);
    // Unmaps, closes and, for the creator, removes the name; raises only when no other exception is in
    // flight.
    ~CShMem() noexcept(false);
    CShMem(const CShMem&) = delete;
    CShMem& operator=(const CShMem&) = delete;

    void* GetAddress() const { return m_address; }
    uint64_t GetSize() const { return m_size; }
    bool IsCreator() const { return m_creator; }
    // The segment name with its '/' that this object removes at its end: the creator's, until KeepName.
    const stringEx& CreatedName() const { return m_name; }

    // The creator's contents are ready and carry their own ready mark: the creator lock is given up, so
    // that once the contents are marked gone any process may remove the name (RemoveIfAbandoned), even
    // while their destroyer is still on its way.
    void Publish();
    // The creator leaves the name to the segment's users: its end does not remove it; the last user
    // does, with RemoveName.
    void KeepName();
    // Removes the name while it still leads to this segment.
    void RemoveName();

    // Holds that tell a published segment's live users from dead ones: each user keeps a shared hold on
    // the segment (flock) while it uses the contents, and the system gives up a dead user's. Enter takes
    // one without waiting: false while a process holds the segment alone (its last user tearing the
    // contents down, or a remover). Exit gives it back. EnterAlone trades it for the only hold: true when
    // no other live process holds the segment; on false this object holds nothing any more.
    bool Enter();
    void Exit();
    bool EnterAlone();

    // For an object that found the segment unusable (not ready, or its contents gone): Removed when its
    // name no longer leads to this segment, so that the holder should construct anew; the name is
    // removed here first when nobody holds the segment, inUse() tells under that lock that the contents
    // are not usable after all (a creator may have published them meanwhile), and the name still names
    // this segment. Held while a process holds the segment or inUse() is true; Refused when the system
    // refused to remove the name. Always Held for the creator.
    enum class Removal { Removed, Held, Refused };
    template <class InUse> Removal RemoveIfAbandoned(InUse inUse) {
        return RemoveIfAbandoned([](const void* f) { return (*static_cast<const InUse*>(f))(); }, &inUse);
    }

private:
    Removal RemoveIfAbandoned(bool (*inUse)(const void*), const void* context);
    void CreateOrOpen(stringEx name, uint64_t size, uint32_t protection, void* preferredAddress);
    void OpenExisting(stringEx name, uint32_t protection, void* preferredAddress);

    int m_fd = -1;
    void* m_address = nullptr;
    uint64_t m_size = 0;
    stringEx m_name;
    stringEx m_path; // the name with its '/', for every object
    bool m_creator = false;
};

} // namespace Zorv
