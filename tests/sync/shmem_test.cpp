// CShMem: the name rule, creation and opening, the access mode, exactly one creator among racing
// processes, sizes, copy-on-write, the mapping failures and the creator's removal of the name.
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "shm_test_util.h"
#include "support/catch_exp.h"
#include "sync/shmem.h"

using namespace Zorv;
using namespace shmtest;
using ZorvTest::MessageOf;

namespace {

constexpr uint32_t kRW = PROT_READ | PROT_WRITE;

bool AllZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

} // namespace

TEST(ShMem, CreateOpenAndRemoveTheName) {
    Names names;
    for (bool withSlash : {false, true}) {
        SCOPED_TRACE(withSlash);
        const std::string base = names.Next();
        const std::string given = withSlash ? "/" + base : base;
        const mode_t oldMask = umask(0);
        auto creator = std::make_unique<CShMem>(given.c_str(), 4096, kRW, nullptr);
        umask(oldMask);
        EXPECT_TRUE(creator->IsCreator());
        EXPECT_EQ("/" + base, std::string(creator->CreatedName().CStr()));
        EXPECT_EQ(4096u, creator->GetSize());
        EXPECT_TRUE(AllZero(creator->GetAddress(), 4096));
        // Owner read and write only, whatever the file-creation mask.
        struct stat st;
        ASSERT_EQ(0, stat(("/dev/shm/" + base).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        // A second create-or-open and an open-existing share the bytes and leave the size alone.
        {
            CShMem other(given.c_str(), 100, kRW, nullptr);
            CShMem opened(base.c_str(), kRW, nullptr);
            EXPECT_FALSE(other.IsCreator());
            EXPECT_FALSE(opened.IsCreator());
            EXPECT_EQ(4096u, opened.GetSize());
            static_cast<char*>(creator->GetAddress())[10] = 'x';
            EXPECT_EQ('x', static_cast<char*>(other.GetAddress())[10]);
            EXPECT_EQ('x', static_cast<char*>(opened.GetAddress())[10]);
        }
        EXPECT_TRUE(names.Exists(base));
        creator.reset();
        EXPECT_FALSE(names.Exists(base));
        try {
            CShMem gone(base.c_str(), kRW, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const shmemExp& e) {
            EXPECT_EQ(2, e.GetCode());
            EXPECT_EQ("OpenSharedMemoryObject - failed create shared memory object\n"
                      "  smo name    = /" +
                          base +
                          "\n  flag        = 0x2\n  access mode = 0600\n"
                          "  error code  = 2\n  error desc  = the shared memory object does not exist",
                      MessageOf(e));
        }
    }
}

TEST(ShMem, WideNamesAndTheEmptyName) {
    Names names;
    const std::string base = names.Next();
    const std::wstring wide(base.begin(), base.end());
    {
        CShMem creator(wide.c_str(), 64, kRW, nullptr);
        EXPECT_TRUE(creator.IsCreator());
        EXPECT_TRUE(names.Exists(base));
        CShMem opened(wide.c_str(), kRW, nullptr);
        EXPECT_EQ(64u, opened.GetSize());
    }
    EXPECT_FALSE(names.Exists(base));
    // The empty name stands for "/", which the system refuses as a segment name.
    try {
        CShMem empty("", 64, kRW, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const shmemExp& e) {
        EXPECT_EQ(1, e.GetCode());
        EXPECT_NE(std::string::npos, MessageOf(e).find("\n  smo name    = /\n")) << MessageOf(e);
    }
}

TEST(ShMem, MappingFailures) {
    Names names;
    // Size 0 on a new name: the resize is skipped, the mapping fails and the new segment goes again.
    const std::string zero = names.Next();
    try {
        CShMem s(zero.c_str(), 0, kRW, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const shmemExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_EQ("SetupMapView - failed create memory view\n  size        = 0\n  address arg = (nil)\n"
                  "  protection  = 0x3\n  flags       = 0x1\n  error code  = 22\n"
                  "  error desc  = invalid size, address, or flags argument",
                  MessageOf(e));
    }
    EXPECT_FALSE(names.Exists(zero));
    // A segment smaller than asked for is never mapped past its end: code 3 after a bounded wait, and the
    // existing segment stays.
    const std::string small = names.Next();
    CShMem creator(small.c_str(), 16, kRW, nullptr);
    try {
        CShMem big(small.c_str(), 1 << 20, kRW, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const shmemExp& e) {
        EXPECT_EQ(3, e.GetCode());
        EXPECT_NE(std::string::npos, MessageOf(e).find("invalid size, address, or flags argument"));
    }
    EXPECT_TRUE(names.Exists(small));
}

TEST(ShMem, CopyOnWriteStaysInThisProcess) {
    Names names;
    const std::string n = names.Next();
    CShMem creator(n.c_str(), 4096, kRW, nullptr);
    static_cast<char*>(creator.GetAddress())[0] = 'A';
    CShMem cow(n.c_str(), ShMemCopyOnWrite, nullptr);
    char* view = static_cast<char*>(cow.GetAddress());
    EXPECT_EQ('A', view[0]);
    view[0] = 'B';
    EXPECT_EQ('A', static_cast<char*>(creator.GetAddress())[0]);
    EXPECT_EQ('B', view[0]);
}

TEST(ShMem, RemovedByAnotherBeforeTheCreatorsEnd) {
    Names names;
    const std::string n = names.Next();
    auto creator = std::make_unique<CShMem>(n.c_str(), 64, kRW, nullptr);
    ASSERT_EQ(0, shm_unlink(("/" + n).c_str()));
    EXPECT_NO_THROW(creator.reset());
}

// Eight processes create-or-open one fresh name at once and keep their objects until all have answered:
// exactly one is the creator. Repeated on new names.
TEST(ShMem, ExactlyOneCreatorAmongRacingProcesses) {
    Names names;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string n = names.Next();
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < 8; ++i)
            children.push_back(std::make_unique<Child>([&](Child& c) {
                if (c.Hear() != "go") return;
                CShMem s(n.c_str(), 256, kRW, nullptr);
                c.Say(s.IsCreator() ? "creator" : "opener");
                c.Hear();
            }));
        for (auto& c : children)
            c->Say("go");
        int creators = 0;
        for (auto& c : children) {
            const std::string answer = c->Hear();
            EXPECT_TRUE(answer == "creator" || answer == "opener") << answer;
            creators += answer == "creator";
        }
        EXPECT_EQ(1, creators);
        for (auto& c : children)
            c->Say("end");
        for (auto& c : children)
            EXPECT_TRUE(c->EndedWell());
        EXPECT_FALSE(names.Exists(n));
    }
}
