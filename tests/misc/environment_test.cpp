// GetEnv and PutEnv: exact names (views, shared byte blocks, inner NULs), setting, replacing and
// removing, and the wide forms through the system converter.
#include <gtest/gtest.h>

#include "TextConv/text_conv.h"
#include "misc/environment.h"
#include "misc_test_util.h"
#include "support/strings.h"

using namespace Zorv;
using namespace misctest;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

TEST(GetEnv, LooksUpExactlyTheCharactersOfTheName) {
    EnvGuard ab("ZV_ENV_AB", "long");
    EnvGuard a("ZV_ENV_A", "short");
    EnvGuard empty("ZV_ENV_EMPTY", "");
    EnvGuard unset("ZV_ENV_UNSET", std::nullopt);

    const stringEx whole("ZV_ENV_ABC");
    // A view of a longer string: the element behind it is 'B', not a NUL.
    const stringEx view = stringEx::SubRef(whole, 0, 8);
    EXPECT_EQ(ToStd(GetEnv(view)), "short");
    EXPECT_EQ(ToStd(GetEnv(stringEx::SubRef(whole, 0, 9))), "long");
    // A string over a byte buffer's block of exactly its length has no terminator at all; the
    // lookup must not read past the block (the sanitizer watches).
    const byteEx bytes(reinterpret_cast<const uint8*>("ZV_ENV_A"), 8);
    ASSERT_EQ(bytes.Capacity(), 8u);
    EXPECT_EQ(ToStd(GetEnv(stringEx::ShareCopy(bytes))), "short");
    EXPECT_EQ(ToStd(GetEnv(stringEx("ZV_ENV_AB"))), "long");

    // Unset, set to the empty text, an empty name: all read as empty.
    EXPECT_TRUE(GetEnv(stringEx("ZV_ENV_UNSET")).IsEmpty());
    EXPECT_TRUE(GetEnv(stringEx("ZV_ENV_EMPTY")).IsEmpty());
    EXPECT_TRUE(GetEnv(stringEx()).IsEmpty());
    // A NUL inside the name: no variable has that name, not even the part before the NUL.
    EXPECT_TRUE(GetEnv(ToEx(std::string("ZV_ENV_A\0B", 10))).IsEmpty());
    EXPECT_TRUE(GetEnv(ToEx(std::string("ZV_ENV_A\0", 9))).IsEmpty());
}

TEST(GetEnv, WideFormConvertsNameAndValue) {
    // UTF-8 bytes in the value: whatever the locale, the wide value is the converter's reading.
    EnvGuard w("ZV_ENV_WIDE", "caf\xc3\xa9 1");
    const wstringEx value = GetEnv(wstringEx(L"ZV_ENV_WIDE"));
    EXPECT_EQ(ToStd(value), ToStd(TTextConv::SysToWide(stringEx("caf\xc3\xa9 1"))));
    EXPECT_EQ(ToStd(value).substr(0, 3), L"caf");

    EnvGuard unset("ZV_ENV_WUNSET", std::nullopt);
    EXPECT_TRUE(GetEnv(wstringEx(L"ZV_ENV_WUNSET")).IsEmpty());
    EXPECT_TRUE(GetEnv(ToEx(std::wstring(L"ZV_ENV_WIDE\0", 12))).IsEmpty());
}

TEST(PutEnv, SetsReplacesAndRemoves) {
    EnvGuard restore("ZV_PUT", std::nullopt);
    {
        stringEx text("ZV_PUT=1");
        ASSERT_TRUE(PutEnv(text));
    }
    // The caller's string is gone; the environment kept its own copy.
    EXPECT_EQ(Env("ZV_PUT"), "1");
    EXPECT_EQ(ToStd(GetEnv(stringEx("ZV_PUT"))), "1");

    // A view that is not terminated sets exactly its characters.
    const stringEx longer("ZV_PUT=22xyz");
    ASSERT_TRUE(PutEnv(stringEx::SubRef(longer, 0, 9)));
    EXPECT_EQ(Env("ZV_PUT"), "22");

    // The value runs to the end and may hold '='; an empty value sets the empty text.
    ASSERT_TRUE(PutEnv(stringEx("ZV_PUT=a=b")));
    EXPECT_EQ(Env("ZV_PUT"), "a=b");
    ASSERT_TRUE(PutEnv(stringEx("ZV_PUT=")));
    EXPECT_EQ(Env("ZV_PUT"), "");

    // The name alone removes the variable.
    ASSERT_TRUE(PutEnv(stringEx("ZV_PUT=3")));
    ASSERT_TRUE(PutEnv(stringEx("ZV_PUT")));
    EXPECT_EQ(Env("ZV_PUT"), std::nullopt);
}

TEST(PutEnv, RefusesWhatTheEnvironmentCannotHold) {
    EnvGuard restore("ZV_PUTBAD", std::nullopt);
    struct Case {
        std::string text;
    } cases[] = {
        {""},                                // no name at all
        {"=value"},                          // empty name
        {std::string("ZV_PUTBAD=1\0x", 13)}, // the value would lose "\0x"
        {std::string("ZV_PUTBAD\0=1", 12)},  // the name would be cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_FALSE(PutEnv(ToEx(c.text)));
        EXPECT_EQ(Env("ZV_PUTBAD"), std::nullopt);
    }
}

TEST(PutEnv, WideForm) {
    EnvGuard restore("ZV_PUTW", std::nullopt);
    ASSERT_TRUE(PutEnv(wstringEx(L"ZV_PUTW=abc def")));
    EXPECT_EQ(Env("ZV_PUTW"), "abc def");
    EXPECT_EQ(ToStd(GetEnv(wstringEx(L"ZV_PUTW"))), L"abc def");
    EXPECT_FALSE(PutEnv(wstringEx()));
}

TEST(GetEnvRefChar, IsDollar) {
    EXPECT_EQ(GetEnvRefChar(), '$');
}
