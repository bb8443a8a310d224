// The exception tree: which handlers catch which class, the shared message, and the message layout
// built with ErrMsg (padding of detail keys, the "\n@ " context line, no trailing line feed).
#include <cerrno>
#include <cstring>
#include <exception>
#include <type_traits>

#include <gtest/gtest.h>

#include "error/errmsg.h"
#include "error/zrExp.h"
#include "support/strings.h"

using namespace Zorv;
using ZorvTest::ToStd;

namespace {

// Holds when Base is a proper ancestor of Derived at any depth. std::is_base_of also accepts a
// class paired with itself, so the is_same test takes that pair out. DirectlyBelow<pipeExp,
// ioExp>() is true as well, by way of sysfileExp and fileExp.
template <class Derived, class Base> constexpr bool DirectlyBelow() {
    return std::is_base_of_v<Base, Derived> && !std::is_same_v<Base, Derived>;
}

// Every class with the class it derives from.
#define TREE_ROWS(X)                                                                                         \
    X(utilExp, zrExp)                                                                                        \
    X(ioExp, utilExp)                                                                                        \
    X(isxfExp, ioExp)                                                                                        \
    X(fileExp, ioExp)                                                                                        \
    X(sysfileExp, fileExp)                                                                                   \
    X(pipeExp, sysfileExp)                                                                                   \
    X(cfileExp, fileExp)                                                                                     \
    X(fmppExp, fileExp)                                                                                      \
    X(dirExp, ioExp)                                                                                         \
    X(shmemExp, ioExp)                                                                                       \
    X(syssrvExp, utilExp)                                                                                    \
    X(tconvExp, syssrvExp)                                                                                   \
    X(libiconvExp, tconvExp)                                                                                 \
    X(libicuExp, tconvExp)                                                                                   \
    X(dlllExp, syssrvExp)                                                                                    \
    X(threadExp, syssrvExp)                                                                                  \
    X(timeExp, syssrvExp)                                                                                    \
    X(procExp, syssrvExp)                                                                                    \
    X(regExp, syssrvExp)                                                                                     \
    X(tlsExp, syssrvExp)                                                                                     \
    X(syncExp, utilExp)                                                                                      \
    X(semExp, syncExp)                                                                                       \
    X(mutexExp, syncExp)                                                                                     \
    X(eventExp, syncExp)                                                                                     \
    X(auxExp, utilExp)                                                                                       \
    X(logExp, auxExp)                                                                                        \
    X(csvExp, auxExp)

// Each row turns into four compile-time checks, so a class that breaks one stops the build before
// a test can run. The size check compares with the root of the tree, not with the named base; a
// data member that makes a class larger than zrExp fails it.
#define CHECK_ROW(cls, base)                                                                                 \
    static_assert(DirectlyBelow<cls, base>(), #cls " derives from " #base);                                  \
    static_assert(!std::is_base_of_v<std::exception, cls>, #cls " is not a standard exception");             \
    static_assert(std::has_virtual_destructor_v<cls>);                                                       \
    static_assert(sizeof(cls) == sizeof(zrExp), #cls " adds no fields");
// A class is checked only through its row, so a new exception class needs one in TREE_ROWS.
TREE_ROWS(CHECK_ROW)
#undef CHECK_ROW

// Which of a few handlers catches an exception of class E.
template <class E> std::string CaughtBy() {
    // Handlers are tried from top to bottom and the first match wins, so a derived class has to
    // stand before its base. With ioExp above fileExp, a pipeExp would come back as "ioExp". The
    // order of unrelated families, such as syncExp and dirExp, makes no difference.
    try {
        throw E(stringEx("msg"), 7);
    } catch (const syncExp&) {
        return "syncExp";
    } catch (const dirExp&) {
        return "dirExp";
    } catch (const fileExp&) {
        return "fileExp";
    } catch (const ioExp&) {
        return "ioExp";
    } catch (const syssrvExp&) {
        return "syssrvExp";
    } catch (const utilExp&) {
        return "utilExp";
    } catch (const zrExp&) {
        return "zrExp";
    } catch (const std::exception&) {
        // No class of the tree gets here: the static checks above keep std::exception out of its
        // ancestors, and zrExp has already taken the rest.
        return "std::exception";
    } catch (...) {
        return "other";
    }
}

} // namespace

TEST(ExceptionTree, HandlersCatchByFamily) {
    EXPECT_EQ("dirExp", CaughtBy<dirExp>());
    // There is no handler for pipeExp or sysfileExp, so the search climbs pipeExp, sysfileExp,
    // fileExp and stops at the third.
    EXPECT_EQ("fileExp", CaughtBy<pipeExp>());
    EXPECT_EQ("fileExp", CaughtBy<cfileExp>());
    EXPECT_EQ("ioExp", CaughtBy<isxfExp>());
    EXPECT_EQ("ioExp", CaughtBy<shmemExp>());
    EXPECT_EQ("syssrvExp", CaughtBy<libicuExp>());
    EXPECT_EQ("syncExp", CaughtBy<semExp>());
    // auxExp has no handler of its own, so csvExp falls through to utilExp, two levels up.
    EXPECT_EQ("utilExp", CaughtBy<csvExp>());
    EXPECT_EQ("utilExp", CaughtBy<utilExp>());
    EXPECT_EQ("zrExp", CaughtBy<zrExp>());
}

TEST(ExceptionTree, DirExpReachesEveryAncestorAndNothingElse) {
    // Every call throws a fresh exception, which lets one lambda serve each expectation.
    // EXPECT_THROW matches as a catch clause does, so naming an ancestor is enough.
    auto raise = [] { throw dirExp(stringEx("CDir::Open - nothing to open"), 1); };
    EXPECT_THROW(raise(), dirExp);
    EXPECT_THROW(raise(), ioExp);
    EXPECT_THROW(raise(), utilExp);
    EXPECT_THROW(raise(), zrExp);
    bool sawSync = false, sawStd = false, sawZr = false;
    try {
        // Each wrong handler has a try block of its own, so the exception has to pass both before
        // it reaches zrExp. If one of them took it, its flag would be set and sawZr would stay
        // false.
        try {
            try {
                raise();
            } catch (const syncExp&) {
                sawSync = true;
            }
        } catch (const std::exception&) {
            sawStd = true;
        }
    } catch (const zrExp& e) {
        sawZr = true;
        // Caught by reference to the root class, the object still carries the message and code
        // given to dirExp.
        EXPECT_EQ("CDir::Open - nothing to open", ToStd(e.message));
        EXPECT_EQ(1, e.code);
    }
    EXPECT_FALSE(sawSync);
    EXPECT_FALSE(sawStd);
    EXPECT_TRUE(sawZr);
}

TEST(ExceptionTree, OutOfRangeIsNotALibraryException) {
    // Two characters make 0 and 1 the valid offsets, so at(2) is the first one past the end.
    stringEx s("ab");
    bool sawZr = false;
    try {
        try {
            (void)static_cast<const stringEx&>(s).at(2);
        } catch (const zrExp&) {
            sawZr = true;
        }
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("basic_buffer::at - offset out of range", e.what());
    }
    EXPECT_FALSE(sawZr);
}

TEST(ExceptionTree, MessageIsSharedNotCopied) {
    stringEx msg("semaphore failed");
    semExp e(msg, 3);
    EXPECT_EQ(msg.Data(), e.message.Data());
    // The two holders are msg and e.message; the equal data pointers above show that they use one
    // buffer.
    EXPECT_EQ(2, msg.UseCount());
    semExp copy = e;
    // Copying the exception adds a holder, not a buffer, so the count goes from 2 to 3.
    EXPECT_EQ(3, msg.UseCount());
    EXPECT_EQ(3, copy.GetCode());
    // A borrowed message is copied: the exception outlives whatever memory the view points at.
    char local[] = "local text";
    // Only the first five characters, "local", are wrapped.
    zrExp b(stringEx::WrapMemory(local, 5), 0);
    // Changed after the exception is built: a message still pointing into the array would now read
    // "Xocal".
    local[0] = 'X';
    EXPECT_EQ("local", ToStd(b.GetMessage()));
}

TEST(ErrorMessage, Layouts) {
    struct Row {
        const char* name;
        stringEx got;
        const char* expect;
    };
    // Keys are padded to the longest one in the message: "real" gets four spaces to match the
    // eight characters of "expected", while "neg" and "big" need none. The large number is the
    // highest uint64_t value and would print as -1 if it went through a signed type.
    const Row rows[] = {
        {"one line", ErrMsg("CDir::Open", "nothing to open").Str(), "CDir::Open - nothing to open"},
        {"first line given whole", ErrMsg("basic_buffer::at - offset out of range").Str(),
         "basic_buffer::at - offset out of range"},
        {"padded keys",
         ErrMsg("CISXFReader::_GetAndVerifyType - wrong data type").Add("expected", 9).Add("real", 10).Str(),
         "CISXFReader::_GetAndVerifyType - wrong data type\n  expected = 9\n  real     = 10"},
        {"one detail", ErrMsg("F - x").Add("path", "/tmp/a").Str(), "F - x\n  path = /tmp/a"},
        {"numbers", ErrMsg("F - x").Add("neg", -5).Add("big", uint64_t(18446744073709551615ULL)).Str(),
         "F - x\n  neg = -5\n  big = 18446744073709551615"},
        {"known errno", ErrMsg("CDir::Open - failed").AddSysError(EACCES, "permission denied").Str(),
         "CDir::Open - failed\n  error code = 13\n  error desc = permission denied"},
        {"unknown", ErrMsg("T::K - failed").ContextUnknown().Str(), "T::K - failed\n@ unknown error"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = ToStd(r.got);
        EXPECT_EQ(r.expect, got);
        EXPECT_NE('\n', got.back());
    }

    // With no description passed, the text comes from the system behind a fixed prefix. The
    // expectation asks strerror for it, so the system's wording may vary, but the code is fixed at
    // 2.
    const std::string unexpected = ToStd(ErrMsg("CDir::Open - failed").AddSysError(ENOENT).Str());
    EXPECT_EQ(std::string("CDir::Open - failed\n  error code = 2\n  error desc = unexpect system error: ") +
                  std::strerror(ENOENT),
              unexpected);
}

TEST(ErrorMessage, ContextChainsTheCaughtMessage) {
    try {
        try {
            ErrMsg("CISXFReader::_GetAndVerifyType - wrong data type")
                .Add("expected", 9)
                .Add("real", 10)
                .Throw<isxfExp>(1);
        } catch (...) {
            // ContextCurrent takes its text from the exception being handled, so it is called
            // inside the catch block. The new throw leaves this handler for the outer try.
            ErrMsg("TThread::Kill - unexpected error on auto destroy").ContextCurrent().Throw<threadExp>(4);
        }
    } catch (const threadExp& e) {
        // The code is that of the new exception; the inner code 1 appears neither here nor in the
        // text.
        EXPECT_EQ(4, e.code);
        EXPECT_EQ("TThread::Kill - unexpected error on auto destroy\n"
                  "@ CISXFReader::_GetAndVerifyType - wrong data type\n"
                  "  expected = 9\n"
                  "  real     = 10",
                  ToStd(e.message));
    }

    try {
        try {
            // An int carries no message, so the context line falls back to the same words that
            // ContextUnknown gives.
            throw 42;
        } catch (...) {
            ErrMsg("CLog::Write", "failed").ContextCurrent().Throw<logExp>(2);
        }
    } catch (const logExp& e) {
        EXPECT_EQ("CLog::Write - failed\n@ unknown error", ToStd(e.message));
    }

    // Context after details comes last.
    semExp inner(stringEx("CSem::P - failed"), 1);
    // Context takes a named exception, so no handler has to be active.
    EXPECT_EQ("X::Y - z\n  k = v\n@ CSem::P - failed",
              ToStd(ErrMsg("X::Y - z").Add("k", "v").Context(inner).Str()));
}
