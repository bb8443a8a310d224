// A save keeps the file's extended attributes: a user attribute and an access control list set on
// the file are on it after every saver (registry, CSV table and writer, whole files, file copies)
// has replaced its content, whether root or the file's unprivileged owner saves; the new file gets
// no access list the old one did not have. File capabilities are never carried over: a rewritten
// program loses them, as any write of it does. Where a new file cannot take an attribute, the file is
// written in place and keeps it.
#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "savers_test_util.h"

using namespace Zorv;
using namespace savetest;

namespace {

// An access control list as the system keeps it: the file's owner rw, the user nobody r, the
// group r, the mask r and the others r.
std::string AclBytes() {
    std::string b;
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2); // version
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, ~0u}, {0x02, 4, kNobody}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    for (const auto& e : entries) {
        u16(e.tag);
        u16(e.perm);
        u32(e.id);
    }
    return b;
}

// File capabilities (revision 2): the right to bind low ports, permitted.
std::string CapabilityBytes() {
    std::string b;
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    u32(0x02000000);
    u32(1u << 10);
    u32(0);
    u32(0);
    u32(0);
    return b;
}

// The value of attribute name on path, or "(none: why)".
std::string Attribute(const std::string& path, const char* name) {
    char buf[1024];
    const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : std::string(buf, size_t(n));
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

class SaveKeepsAttributes : public SaveFolders {
protected:
    // Whether the work folder's file system keeps user attributes and access lists; why not.
    bool Kept(std::string& why) {
        const std::string probe = Rw() + "/probe";
        WriteAll(probe, "p");
        const bool kept =
            SetAttribute(probe, "user.k", "v") && SetAttribute(probe, "system.posix_acl_access", AclBytes());
        why = std::strerror(errno);
        ::unlink(probe.c_str());
        return kept;
    }
};

TEST_F(SaveKeepsAttributes, UserAttributeAndAclSurviveEverySaver) {
    std::string why;
    if (!Kept(why)) GTEST_SKIP() << "the file system refuses extended attributes here: " << why;

    for (const bool asOwner : {false, true}) {
        if (asOwner && ::geteuid() != 0) continue; // this user is the owner in the first round
        for (const Saver& s : kSavers) {
            SCOPED_TRACE(std::string(s.what) + (asOwner ? ", saved by its unprivileged owner" : ""));
            const auto save = s.make(m_work.Path(), 0);
            const std::string name = (asOwner ? "owned" : "attrs") + std::to_string(&s - kSavers);
            const std::string expected = SavedFresh(save, name + "_fresh");
            const std::string path = Rw() + "/" + name;
            WriteAll(path, "OLD\n");
            if (asOwner) {
                ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
            }
            ASSERT_TRUE(SetAttribute(path, "user.k", "v"));
            ASSERT_TRUE(SetAttribute(path, "system.posix_acl_access", AclBytes()));
            const bool capability = !asOwner && SetAttribute(path, "security.capability", CapabilityBytes());
            struct stat before;
            ASSERT_EQ(::stat(path.c_str(), &before), 0);

            if (asOwner) {
                const ChildEnd end = SaveInChild([&] { save(path); });
                EXPECT_EQ(end.status, 0);
                EXPECT_EQ(end.outcome, "");
            } else {
                EXPECT_EQ(Outcome([&] { save(path); }), "");
            }
            EXPECT_EQ(ReadAll(path), expected);
            EXPECT_EQ(Attribute(path, "user.k"), "v");
            EXPECT_EQ(Attribute(path, "system.posix_acl_access"), AclBytes());
            if (capability) {
                EXPECT_EQ(Attribute(path, "security.capability"), "(none: No data available)");
            }
            struct stat after;
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }
    const size_t rounds = ::geteuid() == 0 ? 2 : 1;
    EXPECT_EQ(Listing(Rw()).size(), 2 * rounds * std::size(kSavers));
}

// A folder with a default access list gives it to every file made in it, the temporary file
// included: a file that had none (taken away) has none after the save either.
TEST_F(SaveKeepsAttributes, NoAccessListFromTheFolder) {
    std::string why;
    if (!Kept(why)) GTEST_SKIP() << "the file system refuses extended attributes here: " << why;
    const std::string folder = Rw() + "/inherits";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(SetAttribute(folder, "system.posix_acl_default", AclBytes())) << std::strerror(errno);
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 0);
        const std::string path = folder + "/plain" + std::to_string(&s - kSavers);
        WriteAll(path, "OLD\n");
        ASSERT_EQ(Attribute(path, "system.posix_acl_access"), AclBytes()); // inherited
        ASSERT_EQ(::removexattr(path.c_str(), "system.posix_acl_access"), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        EXPECT_EQ(Outcome([&] { save(path); }), "");
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), "(none: No data available)");
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(Listing(folder).size(), std::size(kSavers));
}

// On a small memory file system whose room for attributes holds the file's attribute once but not
// twice, while a new file still fits: every saver writes the file in place, and it keeps the
// attribute, its identity and no temporary file beside it.
TEST_F(SaveKeepsAttributes, AnAttributeTheNewFileCannotTakeKeepsTheFileInPlace) {
    const std::string disk = m_work.Path() + "/disk";
    SmallDisk small(disk, "size=1m,nr_inodes=6");
    if (::geteuid() != 0 || !small.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here: " << small.Error();
    const std::string path = disk + "/t";
    WriteAll(path, "OLD\n");
    // The longest attribute value the file system takes, then one size below it for which a new
    // file can still be made but not given the same attribute.
    size_t low = 0, high = 1 << 16;
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (SetAttribute(path, "user.big", std::string(mid, 'x')))
            low = mid;
        else
            high = mid - 1;
    }
    const std::string probe = disk + "/probe";
    std::string value;
    for (size_t size = low; size >= 64 && value.empty(); size -= 64) {
        if (!SetAttribute(path, "user.big", std::string(size, 'x'))) continue;
        WriteAll(probe, "");
        if (::access(probe.c_str(), F_OK) == 0 && !SetAttribute(probe, "user.big", std::string(size, 'x')))
            value.assign(size, 'x');
        ::unlink(probe.c_str());
    }
    if (value.empty()) GTEST_SKIP() << "no attribute size here fits a file once but not twice";
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.what);
        const auto save = s.make(m_work.Path(), 0);
        const std::string expected = SavedFresh(save, "fresh" + std::to_string(&s - kSavers));
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(Outcome([&] { save(path); }), "");
        EXPECT_EQ(ReadAll(path), expected);
        std::string now(value.size() + 1, '\0');
        now.resize(static_cast<size_t>(
            std::max<ssize_t>(0, ::getxattr(path.c_str(), "user.big", now.data(), now.size()))));
        EXPECT_TRUE(now == value) << now.size() << " bytes of the attribute, not " << value.size();
        ExpectSameFile(before, path);
        EXPECT_EQ(Listing(disk).size(), 1u);
    }
}

} // namespace
