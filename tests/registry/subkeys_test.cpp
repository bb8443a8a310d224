// Subkeys along key paths: creation and its marks, lookup failures, removal, information,
// comparison, values in a subkey, and the depth limit.
#include "reg_test_util.h"
#include "support/catch_exp.h"
#include "support/strings.h"
#include "time/clock.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToEx;
using ZorvTest::ToStd;

namespace {

// The paths of all keys below key, in listing order and without a prefix. The tests compare it
// with a literal list to check the shape of a whole tree at once.
std::vector<std::string> Tree(const CFakeRegistry& key) {
    std::vector<stringEx> paths;
    key.ListSubkeys(paths, true, "");
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(ToStd(p));
    return out;
}

TEST(RegSubkeys, CreateMarksOnlyTheParentsOfNewKeys) {
    CFakeRegistry key;
    CFakeRegistry b = key.CreateSubkey("a\\b");
    CFakeRegistry a = key.ObtainSubkey("a");
    // Creating a\b gave the top key the child a, and a the child b, so both are marked. The new b
    // has received nothing itself and stays unmarked.
    EXPECT_TRUE(key.IsModified());
    EXPECT_TRUE(a.IsModified());
    EXPECT_FALSE(b.IsModified());
    // The same path again reaches the same key; names match without case and keep their first form.
    CFakeRegistry again = key.CreateSubkey("A\\B");
    EXPECT_TRUE(again == b);
    EXPECT_EQ(Tree(key), (std::vector<std::string>{"a", "a\\b"}));
    // A change through the returned handle is a change of the tree.
    again.WriteDwordValue("v", 1u);
    // The value was written through the second handle and is looked up from the top, with its name
    // in the other case.
    EXPECT_TRUE(key.HasValueIn("a\\b", "V"));
}

TEST(RegSubkeys, CreateDoesNotRestampExistingKeys) {
    CFakeRegistry parent;
    CFakeRegistry key = parent.CreateSubkey("k");
    key.AddSubkey("a");
    RegSubkeyInfo info;
    key.GetSubkeyInfo(info);
    const CTime stamped = info.lastChange;
    // Waits until the clock has moved past the stamp. Otherwise a key stamped again within the
    // same tick would show an equal time and the check below could not tell.
    while (GetSysTime() <= stamped) {
    }
    key.AddSubkey("a");
    // Other case and a trailing separator still name the existing key, so the count stays at one.
    key.AddSubkey("A\\");
    key.GetSubkeyInfo(info);
    EXPECT_EQ(info.lastChange, stamped);
    EXPECT_EQ(key.GetSubkeyCount(), 1u);
}

TEST(RegSubkeys, PathShapes) {
    // One trailing separator adds no level, but any other empty component is a key with an empty
    // name. So "\" makes a single nameless key, "\x" puts x below one, and a doubled separator
    // puts one between a and b.
    const struct {
        const char* path;
        std::vector<std::string> tree;
    } cases[] = {
        {"a", {"a"}}, {"a\\", {"a"}},       {"", {""}},
        {"\\", {""}}, {"\\x", {"", "\\x"}}, {"a\\\\b", {"a", "a\\", "a\\\\b"}},
    };
    for (const auto& c : cases) {
        CFakeRegistry key;
        key.AddSubkey(c.path);
        EXPECT_EQ(Tree(key), c.tree) << c.path;
        EXPECT_TRUE(key.ObtainSubkey(c.path).HoldsKey()) << c.path;
    }
}

TEST(RegSubkeys, ObtainFailures) {
    CFakeRegistry key;
    key.AddSubkey("a");
    // The message names the first component that was not found, then the rest of the path from
    // there on, not the path as asked. For a\b\c with only a present, that is b and b\c.
    const struct {
        const char* path;
        std::string message;
    } cases[] = {
        {"x",
         "CFakeRegistry::ObtainSubkey - can not find specified subkey\n  next subkey = x\n  full path   = x"},
        {"a\\b\\c", "CFakeRegistry::ObtainSubkey - can not find specified subkey\n  next subkey = b\n  full "
                    "path   = b\\c"},
        {"a\\\\c", "CFakeRegistry::ObtainSubkey - can not find specified subkey\n  next subkey = \n  full "
                   "path   = \\c"},
    };
    for (const auto& c : cases) {
        const Caught f = CatchExp<regExp>([&] { key.ObtainSubkey(c.path); });
        EXPECT_EQ(f.code, 19) << c.path;
        EXPECT_EQ(f.message, c.message);
    }
    EXPECT_EQ(Tree(key), std::vector<std::string>{"a"}); // nothing created
}

TEST(RegSubkeys, DepthLimit) {
    CFakeRegistry key;
    std::string deep;
    for (int i = 0; i < 512; ++i)
        deep += (i ? "\\k" : "k");
    // The path has exactly 512 components, the deepest that is accepted.
    EXPECT_TRUE(key.CreateSubkey(ToEx(deep + "\\")).HoldsKey()); // a trailing separator adds no level
    EXPECT_TRUE(key.HasSubkey(ToEx(deep)));

    CFakeRegistry fresh;
    const Caught over = CatchExp<regExp>([&] { fresh.CreateSubkey(ToEx(deep + "\\k")); });
    EXPECT_EQ(over.code, 20);
    EXPECT_EQ(over.message, "CFakeRegistry::CreateSubkey - key path too deep\n  max depth = 512");

    // A million components: refused before anything is made.
    std::string huge(2000000 - 1, 'x');
    // Separators go to the odd places of 1999999 characters, which leaves 1000000 names of one
    // letter.
    for (size_t i = 1; i < huge.size(); i += 2)
        huge[i] = '\\';
    const Caught f = CatchExp<regExp>([&] { fresh.AddSubkey(ToEx(huge)); });
    EXPECT_EQ(f.code, 20);
    // Neither refused call left a part of its path behind: the depth is checked before the first
    // key is made.
    EXPECT_EQ(fresh.GetSubkeyCount(), 0u);
    EXPECT_FALSE(fresh.IsModified());
}

TEST(RegSubkeys, Remove) {
    CFakeRegistry key;
    CFakeRegistry a = key.CreateSubkey("a");
    a.WriteDwordValue("v", 1u);
    CFakeRegistry b = key.CreateSubkey("a\\b");

    // Not empty without the recursive flag: refused, nothing changes.
    const Caught f = CatchExp<regExp>([&] { key.RemoveSubkey("A", false); });
    EXPECT_EQ(f.code, 8);
    // The message shows the name as the caller wrote it, "A", not the stored "a".
    EXPECT_EQ(f.message, "CFakeRegistry::RemoveSubkey - failed remove subkey, trying to removing a not empty "
                         "subkey with out recursive\n  subkey name = A");
    EXPECT_TRUE(key.HasSubkey("a\\b"));

    // An empty subkey below: only its parent is marked.
    CFakeRegistry holder;
    CFakeRegistry top = holder.CreateSubkey("top");
    CFakeRegistry mid = top.CreateSubkey("mid");
    mid.CreateSubkey("leaf");
    EXPECT_TRUE(mid.IsModified());
    top.RemoveSubkey("mid\\leaf", false);
    EXPECT_FALSE(top.HasSubkey("mid\\leaf"));
    EXPECT_TRUE(mid.IsModified());

    // Missing paths change nothing.
    CFakeRegistry clean = holder.CreateSubkey("clean");
    // clean has had no child, so it starts unmarked. Removing a path that does not exist raises
    // nothing, whether its last or an earlier component is missing.
    clean.RemoveSubkey("missing", true);
    clean.RemoveSubkey("missing\\deeper", false);
    EXPECT_FALSE(clean.IsModified());

    // Recursive removal takes the whole subtree; handles on removed keys still reach them.
    key.RemoveSubkey("a", true);
    EXPECT_FALSE(key.HasSubkey("a"));
    // Removal takes a out of its parent but does not empty it: through the old handle its value
    // and its subkey b are still there.
    EXPECT_TRUE(a.HasValue("v"));
    EXPECT_TRUE(a.HasSubkey("b"));
    EXPECT_TRUE(b.HoldsKey());
}

TEST(RegSubkeys, RemovePathsSplitLikeTheWalk) {
    // Only the last component is removed, and parents stay even when they end up empty. Removing
    // "\x" therefore leaves the nameless key, and the doubled separator leaves a and the nameless
    // key below it.
    const struct {
        const char* made;
        const char* removed;
        std::vector<std::string> left;
    } cases[] = {
        {"a", "a\\", {}},
        {"\\x", "\\x", {""}},
        {"a\\b", "A\\B\\", {"a"}},
        {"a\\\\b", "a\\\\b", {"a", "a\\"}},
    };
    for (const auto& c : cases) {
        CFakeRegistry key;
        key.AddSubkey(c.made);
        key.RemoveSubkey(c.removed, false);
        EXPECT_EQ(Tree(key), c.left) << c.removed;
    }
}

TEST(RegSubkeys, InfoEqualsAndValuesIn) {
    CFakeRegistry key;
    CFakeRegistry sub = key.CreateSubkey("s\\t");
    sub.WriteStringValue("name", "abcd", false);
    RegSubkeyInfo info;
    key.GetSubkeyInfo("S\\T", info);
    EXPECT_EQ(info.valueCount, 1u);
    // The length counts the four characters of "abcd" and no terminator.
    EXPECT_EQ(info.maxValueDataLen, 4u);
    // A missing subkey is an error here, while HasValueIn below just answers false for one.
    const Caught f = CatchExp<regExp>([&] { key.GetSubkeyInfo("s\\missing", info); });
    EXPECT_EQ(f.code, 13);
    EXPECT_EQ(f.message,
              "CFakeRegistry::GetSubkeyInfo - specified subkey doesn't exist\n  subkey = s\\missing");

    EXPECT_TRUE(key.HasValueIn("s\\t", "NAME"));
    EXPECT_FALSE(key.HasValueIn("s\\t", "other"));
    EXPECT_FALSE(key.HasValueIn("nowhere", "name"));
    key.WriteBoolValue("here", true);
    // An empty path means the key itself here, unlike in AddSubkey, where it makes a subkey with
    // an empty name.
    EXPECT_TRUE(key.HasValueIn("", "here"));

    CFakeRegistry copy;
    // The name differs from the one in s\t by case alone, which does not make the keys unequal.
    copy.WriteStringValue("NAME", "abcd", false);
    CFakeRegistry none(nullptr);
    // A path that leads nowhere equals a handle that holds no key, and nothing else in the table.
    // An existing subkey never equals such a handle. The empty path again stands for the key
    // itself.
    const struct {
        const char* path;
        const CFakeRegistry* other;
        bool equal;
    } cases[] = {
        {"s\\t", &copy, true},     {"s\\t", &none, false}, {"missing", &none, true},
        {"missing", &copy, false}, {"", &key, true},       {"", &copy, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key.SubkeyEquals(c.path, *c.other, true), c.equal) << c.path;
}

} // namespace
