// The manager and its public functions: the "none" results without a manager, variables through
// the installed manager, installing and uninstalling (also while other threads use it), and a
// manager built from a registry.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "env_test_util.h"
#include "support/strings.h"
#include "support/temp_dir.h"

using namespace Zorv;
using namespace envtest;
using ZorvTest::ToStd;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EnvMgrPublic, WithoutAManagerEveryFunctionDoesNothing) {
    EnvMgrSetInstance(CEnvMgrHandle());
    EXPECT_FALSE(EnvMgrGetInstance());
    EXPECT_FALSE(EnvMgrIsActive());
    EnvMgrSetVariable("A", "x");
    EXPECT_FALSE(EnvMgrAddVariable("A", "x"));
    EnvMgrRemoveVariable("A");
    EXPECT_EQ(ToStd(EnvMgrGetVariable("A")), "");
    ::setenv("ZORV_ENV_NONE", "env", 1);
    stringEx text("$(A) $ZORV_ENV_NONE ${ZORV_ENV_NONE}");
    EnvMgrExpandString(text);
    EXPECT_EQ(ToStd(text), "$(A) env env");
    ::unsetenv("ZORV_ENV_NONE");
    ZorvTest::ScopedTempDir dir("envnone");
    CSysFile file;
    file.Open(stringEx((dir / "open").c_str()), FILE_WRITE, FILE_CREATE, FILE_SHARE_NONE, 0600, 0);
    EXPECT_FALSE(EnvMgrCreateTempFile(file, FILE_WRITE, 0));
    EXPECT_TRUE(file.IsOpen()); // untouched
    EXPECT_FALSE(EnvMgrRegisterTempPath(stringEx((dir / "x").c_str())));
    EXPECT_FALSE(EnvMgrUnregisterTempPath(stringEx((dir / "x").c_str()), true));
    EXPECT_FALSE(EnvMgrCleanupTempPaths());
}

TEST(EnvMgrPublic, VariablesThroughTheInstalledManager) {
    Installed m("$(", ")");
    EXPECT_TRUE(EnvMgrGetInstance().Get() == m.handle.Get());
    EXPECT_FALSE(EnvMgrIsActive()); // fresh
    EXPECT_TRUE(EnvMgrAddVariable("Name", "1"));
    EXPECT_TRUE(EnvMgrIsActive());
    EXPECT_FALSE(EnvMgrAddVariable("NAME", "2")); // exists in another letter case
    EXPECT_EQ(ToStd(EnvMgrGetVariable("nAmE")), "1");
    EnvMgrSetVariable("name", "3");
    EXPECT_EQ(ToStd(EnvMgrGetVariable("Name")), "3");
    EXPECT_EQ(m->GetVariables().GetValueType("NAME"), kRegString);
    EnvMgrRemoveVariable("NAME");
    EXPECT_EQ(ToStd(EnvMgrGetVariable("Name")), "");
    // A removal of a name that never existed makes a fresh manager active as well.
    Installed other("$(", ")");
    EXPECT_FALSE(EnvMgrIsActive());
    EnvMgrRemoveVariable("never");
    EXPECT_TRUE(EnvMgrIsActive());
    // A variable stored as an expandable string is expanded when it is read.
    other->GetVariables().WriteStringValue("exp", "<$(plain)>", true);
    EnvMgrSetVariable("plain", "p");
    EXPECT_EQ(ToStd(EnvMgrGetVariable("exp")), "<$(plain)>"); // the registry's mode 0: environment only
}

TEST(EnvMgrPublic, InstallingAndUninstalling) {
    ZorvTest::ScopedTempDir dir("envinst");
    CEnvMgrHandle first(new CEnvMgr("$(", ")"));
    EnvMgrSetInstance(first);
    EnvMgrSetInstance(first); // the same manager: nothing changes
    EXPECT_TRUE(EnvMgrGetInstance().Get() == first.Get());
    // An empty open delimiter has no escape.
    CEnvMgr none("", ")");
    stringEx t("a%%b$$");
    none.ExpandString(t);
    EXPECT_EQ(ToStd(t), "a%%b$");

    // Uninstalled while the holder has the last handle: the destructor runs then and writes the
    // changed table.
    const std::string table = dir / "t.tab";
    first->SetTableFile(stringEx(table.c_str()));
    ASSERT_TRUE(first->RegisterTempPath(stringEx((dir / "gone").c_str())));
    ASSERT_TRUE(first->UnregisterTempPath(stringEx((dir / "gone").c_str()), false));
    const std::string before = ReadAll(table);
    first.Reset();
    EXPECT_EQ(ReadAll(table), before);
    EnvMgrSetInstance(CEnvMgrHandle());
    EXPECT_NE(ReadAll(table), before);
    CFakeRegistry back(nullptr);
    back.Open(stringEx(table.c_str()));
    EXPECT_EQ(back.GetValueCount(), 0u);
    struct stat st;
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EnvMgrPublic, ManagerFromARegistryIsADeepCopy) {
    CFakeRegistry registry;
    registry.WriteStringValue("A", "a", false);
    registry.CreateSubkey("sub").WriteStringValue("B", "b", false);
    registry.SetFileName("/tmp/zorv-never-written.reg");
    CEnvMgr m(registry, stringEx("$("), stringEx(")"));
    EXPECT_FALSE(m.IsActive());
    registry.WriteStringValue("A", "changed", false);
    registry.ObtainSubkey("sub").WriteStringValue("B", "changed", false);
    CFakeRegistry vars = m.GetVariables();
    stringEx v;
    vars.ReadValue("A", v, false);
    EXPECT_EQ(ToStd(v), "a");
    vars.ObtainSubkey("sub").ReadValue("B", v, false);
    EXPECT_EQ(ToStd(v), "b");
    EXPECT_FALSE(vars.HasFileName());
    registry.SetFileName("");
}

TEST(EnvMgrPublic, InstallReplaceUninstallWhileOthersUseIt) {
    ZorvTest::ScopedTempDir dir("envrace");
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> expansions{0};
    auto user = [&](int id) {
        while (!stop.load()) {
            EnvMgrSetVariable("V", id ? "one" : "zero");
            stringEx text("<$(V)>");
            EnvMgrExpandString(text);
            const std::string s = ToStd(text);
            // Whatever manager is installed, the text is whole: a value or the reference.
            if (s != "<one>" && s != "<zero>" && s != "<$(V)>") ADD_FAILURE() << s;
            EnvMgrGetVariable("V");
            expansions.fetch_add(1);
        }
    };
    std::thread a(user, 0), b(user, 1);
    std::vector<std::string> tables;
    for (int round = 0; round < 40; ++round) {
        CEnvMgrHandle m(new CEnvMgr("$(", ")"));
        // GCC 12 reports an overlap in std::string's insertion of the literal that cannot happen.
#pragma GCC diagnostic push
#if !defined(__clang__) // a warning of GCC alone
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        tables.push_back(dir / ("t" + std::to_string(round)));
#pragma GCC diagnostic pop
        m->SetTableFile(stringEx(tables.back().c_str()));
        m->RegisterTempPath(stringEx((dir / "p").c_str()));
        m->UnregisterTempPath(stringEx((dir / "p").c_str()), false); // due for the destructor
        EnvMgrSetInstance(m);
        m.Reset();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (round % 3 == 0) EnvMgrSetInstance(CEnvMgrHandle());
    }
    EnvMgrSetInstance(CEnvMgrHandle());
    stop = true;
    a.join();
    b.join();
    EXPECT_GT(expansions.load(), 0u);
    // Every replaced manager was destroyed once and wrote its table without the record.
    for (const auto& t : tables) {
        CFakeRegistry back(nullptr);
        back.Open(stringEx(t.c_str()));
        EXPECT_EQ(back.GetValueCount(), 0u) << t;
    }
}

} // namespace
