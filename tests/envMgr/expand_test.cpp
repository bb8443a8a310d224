// Variable expansion: the reference forms with "$(" ")" and with "%" "%", precedence over the
// environment, letter case, escapes, the bounds of a self-referring variable, the failure of a
// variable that is not a string, and the registry's expandable strings in the manager's mode.
#include <cstdlib>

#include "env_test_util.h"
#include "registry/reg_expand.h"
#include "support/strings.h"

using namespace Zorv;
using namespace envtest;
using ZorvTest::ToStd;

namespace {

std::string Expanded(CEnvMgr& manager, const char* text) {
    stringEx s(text);
    manager.ExpandString(s);
    return ToStd(s);
}

class EnvExpand : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZORV_ENV_SET", "from-env", 1);
        ::setenv("ZORV_ENV_EMPTY", "", 1);
        ::unsetenv("ZORV_ENV_UNSET");
        ::setenv("HOME", "/home-from-env", 1);
    }
    void TearDown() override {
        ::unsetenv("ZORV_ENV_SET");
        ::unsetenv("ZORV_ENV_EMPTY");
        if (!m_home.empty()) ::setenv("HOME", m_home.c_str(), 1);
    }
    std::string m_home = std::getenv("HOME") ? std::getenv("HOME") : "";
};

TEST_F(EnvExpand, ParenthesisedReferences) {
    CEnvMgr m("$(", ")");
    m.SetVariable("A", "x$(B)");
    m.SetVariable("B", "y");
    m.SetVariable("SELF", "$(SELF)");
    m.SetVariable("Empty", "");
    m.SetVariable("Home", "/home-from-variable");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"$(A)", "xy"},                 // B resolved in the second pass
        {"$(SELF)", "$(SELF)"},         // 64 passes, then the environment step
        {"<$(NOBODY)>", "<$(NOBODY)>"}, // neither a variable nor in the environment
        {"<$(ZORV_ENV_EMPTY)>", "<$(ZORV_ENV_EMPTY)>"},
        {"<$(ZORV_ENV_SET)>", "<from-env>"},
        {"<$(zorv_env_set)>", "<$(zorv_env_set)>"}, // environment names match exactly
        {"<$(Empty)>", "<>"},
        {"$(HOME) $(home)", "/home-from-variable /home-from-variable"},
        {"$(a)", "xy"},
        {"$(A", "$(A"},
        {"$HOME and ${ZORV_ENV_SET} $$", "/home-from-env and from-env $"}, // the environment step
        {"$$(A)", "$(A)"}, // "$$" is passed over, then collapsed by the environment step
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(m, c.in), c.out) << c.in;
}

TEST_F(EnvExpand, PercentReferencesAndEscapes) {
    CEnvMgr m("%", "%");
    m.SetVariable("A", "x");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%%", "%"},
        {"%%A%%", "%A%"},
        {"100%% of %A%", "100% of x"},
        {"%a% and %ZORV_ENV_SET%", "x and from-env"},
        {"%unterminated", "%unterminated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(m, c.in), c.out) << c.in;
    // An empty opening delimiter: only the environment step.
    CEnvMgr noOpen("", ")");
    noOpen.SetVariable("A", "x");
    EXPECT_EQ(Expanded(noOpen, "$(A) $ZORV_ENV_SET %%"), "$(A) from-env %%");
    // An empty closing delimiter: nothing resolved, the escapes still collapse.
    CEnvMgr noClose("%", "");
    noClose.SetVariable("A", "x");
    EXPECT_EQ(Expanded(noClose, "%A% %%"), "%A% %");
    // A borrowed text is expanded into a copy of its own.
    stringEx borrowed = stringEx::WrapLiteral("%A%");
    m.ExpandString(borrowed);
    EXPECT_EQ(ToStd(borrowed), "x");
    EXPECT_FALSE(borrowed.IsBorrowed());
}

TEST_F(EnvExpand, SelfDoublingVariableIsBounded) {
    CEnvMgr m("$(", ")");
    m.SetVariable("A", "$(A)$(A)");
    stringEx text("$(A)");
    m.ExpandString(text);
    EXPECT_LE(text.Length(), 4u + (uint64_t(1) << 20));
    EXPECT_GE(text.Length(), 1024u);
    // Every replacement is whole: the text is still made of complete references.
    EXPECT_EQ(text.Length() % 4, 0u);
    EXPECT_EQ(ToStd(text).substr(0, 8), "$(A)$(A)");
}

TEST_F(EnvExpand, VariableThatIsNoStringFails) {
    CFakeRegistry registry;
    registry.WriteDwordValue("N", 5u);
    registry.WriteStringValue("S", "s", false);
    CEnvMgr m(registry, stringEx("$("), stringEx(")"));
    stringEx text("$(S) $(N)");
    try {
        m.ExpandString(text);
        FAIL() << "no failure";
    } catch (const regExp& e) {
        EXPECT_EQ(e.GetCode(), 11);
    }
}

TEST_F(EnvExpand, RegistryExpandableStringsThroughTheManager) {
    Installed installed("$(", ")");
    EnvMgrSetVariable("WHO", "manager");
    CFakeRegistry key;
    key.WriteStringValue("v", "$(WHO) $ZORV_ENV_SET", true);
    stringEx out;
    key.ReadValue("v", out, true);
    EXPECT_EQ(ToStd(out), "$(WHO) from-env"); // mode 0: the environment only
    RegExpandMode = 1;
    key.ReadValue("v", out, true);
    RegExpandMode = 0;
    EXPECT_EQ(ToStd(out), "manager from-env");
    // With no manager installed, mode 1 is the environment expansion.
    EnvMgrSetInstance(CEnvMgrHandle());
    RegExpandMode = 1;
    key.ReadValue("v", out, true);
    RegExpandMode = 0;
    EXPECT_EQ(ToStd(out), "$(WHO) from-env");
}

} // namespace
