// CDllLoader: file names built from name, version and extension, the "lib" retry, the running
// program itself, symbol lookup and the failure messages, with 8-bit and wide names.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "dll/dll_loader.h"
#include "error/zrExp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// The message of the dlllExp that loading raises, or "" when loading succeeds.
template <class S>
std::string LoadFailure(const S& name, const S& version, const S& extension, int* code = nullptr) {
    try {
        CDllLoader loader(name, version, extension);
    } catch (const dlllExp& e) {
        if (code) *code = e.GetCode();
        return ToStd(e.GetMessage());
    }
    return "";
}

// The detail line of a message that begins with the given key text, without the line end.
std::string Line(const std::string& msg, const std::string& prefix) {
    size_t p = msg.find("\n" + prefix);
    if (p == std::string::npos) return "<missing " + prefix + ">";
    p += 1;
    size_t e = msg.find('\n', p);
    return msg.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

} // namespace

TEST(DllLoader, FileNamesAndTheLibRetry) {
    struct Case {
        const char *name, *version, *extension, *lastTried;
    };
    const Case cases[] = {
        {"iconv-not-here", "", "so", "libiconv-not-here.so"},
        {"libfoo", "", "so", "libfoo.so"},         // begins with "lib": no retry
        {"/opt/lib/x", "", "so", "/opt/lib/x.so"}, // absolute: no retry
        {"./x", "", "so", "lib./x.so"},            // relative paths are retried too
        {"ab", "", "", "libab"},                   // neither extension nor version
        {"nolib", "7", "", "libnolib.7"},          // a version without an extension
        {"nolib", "1.2", "so", "libnolib.so.1.2"}, // extension first, then the version
    };
    for (const Case& c : cases) {
        int code = 0;
        const std::string msg =
            LoadFailure(stringEx(c.name), stringEx(c.version), stringEx(c.extension), &code);
        EXPECT_EQ(1, code) << c.name;
        EXPECT_EQ(0u, msg.find("CDllLoader::CDllLoader - error loading dynamic library\n")) << msg;
        EXPECT_EQ(std::string("  dll path       = ") + c.lastTried, Line(msg, "  dll path")) << c.name;
        EXPECT_EQ(0u, Line(msg, "  sys error desc = ").find("  sys error desc = ")) << msg;
    }
    const std::string ab = LoadFailure(stringEx("ab"), stringEx(), stringEx());
    EXPECT_EQ("  path hex code  = 6C69626162", Line(ab, "  path hex code"));
    // The last detail line has no line end behind it.
    EXPECT_NE('\n', ab.back());
}

TEST(DllLoader, OpensInstalledLibrariesUnderTheirParts) {
    // The ICU common library of this machine: libicuuc.so.72 reached three ways.
    EXPECT_EQ("", LoadFailure(stringEx("libicuuc"), stringEx("72"), stringEx("so")));
    EXPECT_EQ("", LoadFailure(stringEx("icuuc"), stringEx("72"), stringEx("so")));
    EXPECT_EQ("", LoadFailure(stringEx("libicuuc.so"), stringEx("72"), stringEx()));
    CDllLoader icu(stringEx("icuuc"), stringEx("72"), stringEx("so"));
    EXPECT_NE(nullptr, icu.GetProc("ucnv_open_72"));
    EXPECT_NE(std::string::npos, ToStd(icu.GetLoadedPath()).find("libicuuc.so.72"));
}

TEST(DllLoader, EmptyNameOpensTheProgramItself) {
    for (const char* ext : {"", "so"}) {
        CDllLoader self(stringEx(), stringEx("38"), stringEx(ext));
        // Functions of the libraries the program has loaded.
        EXPECT_EQ(reinterpret_cast<void*>(&dlopen), self.GetProc("dlopen"));
        EXPECT_NE(nullptr, self.GetProc("iconv_open"));
    }
}

TEST(DllLoader, MissingSymbolRaisesAndTheLoaderStaysUsable) {
    CDllLoader self{stringEx(), stringEx(), stringEx()};
    try {
        self.GetProc("no_such_symbol_anywhere");
        FAIL() << "no exception";
    } catch (const dlllExp& e) {
        EXPECT_EQ(3, e.GetCode());
        const std::string msg = ToStd(e.GetMessage());
        EXPECT_EQ(0u, msg.find("CDllLoader::GetProc - error get the address of specific proc\n"
                               "  proc name      = no_such_symbol_anywhere\n"
                               "  sys error desc = "))
            << msg;
        EXPECT_NE(std::string::npos, msg.find("no_such_symbol_anywhere", msg.find("sys error desc")));
    }
    EXPECT_NE(nullptr, self.GetProc("dlsym"));
}

TEST(DllLoader, WideNames) {
    {
        CDllLoader self{wstringEx(), wstringEx(L"1"), wstringEx(L"so")};
        EXPECT_NE(nullptr, self.GetProc("dlclose"));
    }
    EXPECT_EQ("", LoadFailure(wstringEx(L"icuuc"), wstringEx(L"72"), wstringEx(L"so")));

    int code = 0;
    const std::string ab = LoadFailure(wstringEx(L"ab"), wstringEx(), wstringEx(), &code);
    EXPECT_EQ(1, code);
    // The wide path as built (no "lib"), and its units in memory order.
    EXPECT_EQ("  dll path       = ab", Line(ab, "  dll path"));
    EXPECT_EQ("  path hex code  = 6100000062000000", Line(ab, "  path hex code"));

    const std::string ext = LoadFailure(wstringEx(L"n\u00e9"), wstringEx(L"1"), wstringEx(L"so"));
    EXPECT_EQ("  dll path       = n\xe9.so.1", Line(ext, "  dll path"));
    EXPECT_EQ("  path hex code  = 6E000000E90000002E000000730000006F0000002E00000031000000",
              Line(ext, "  path hex code"));
}
