// Copying and merging keys: what each operation moves, what the copies share, the marks and times
// they leave, and the calls that would place a key below itself.
#include <chrono>
#include <thread>

#include "reg_test_util.h"
#include "registry/reg_compiled.h"
#include "support/catch_exp.h"
#include "support/strings.h"

using namespace Zorv;
using namespace regtest;
using ZorvTest::CatchExp;
using ZorvTest::Caught;
using ZorvTest::ToStd;

namespace {

uint32 Dword(const CFakeRegistry& key, const char* name) {
    uint32 v = 0;
    key.ReadValue(name, v, 0xFFFFFFFFu);
    return v;
}

// A key holding a = 1 and subkeys s (holding x = 2) and s\t; its limit 5000.
CFakeRegistry Source() {
    CFakeRegistry src;
    src.WriteDwordValue("a", 1u);
    src.CreateSubkey("s").WriteDwordValue("x", 2u);
    src.CreateSubkey("s\\t");
    src.SetCompiledSizeLimit(5000);
    return src;
}

// Saves nothing: a clear modified flag throughout, for tests of what an operation marks.
void Unmark(CFakeRegistry& key) {
    byteEx image;
    key.Compile(image);
}

TEST(RegCopy, CopyContent) {
    CFakeRegistry src = Source();
    CFakeRegistry dst;
    dst.WriteDwordValue("old", 9u);
    dst.CreateSubkey("gone");
    dst.SetFileName("/tmp/keeps-its-name.reg");
    Unmark(dst);
    dst.SetFileName("/tmp/keeps-its-name.reg");
    // Without subkeys: src's values and limit, no subkeys, the name kept, marked.
    dst.CopyContent(src, false);
    EXPECT_EQ(dst.GetValueCount(), 1u);
    EXPECT_EQ(Dword(dst, "a"), 1u);
    EXPECT_EQ(dst.GetSubkeyCount(), 0u);
    EXPECT_EQ(dst.GetCompiledSizeLimit(), 5000);
    EXPECT_TRUE(dst.IsModified());
    EXPECT_TRUE(dst.HasFileName());
    // A later change of src is not seen.
    src.WriteDwordValue("a", 7u);
    EXPECT_EQ(Dword(dst, "a"), 1u);
    // With subkeys: the subkeys are shared.
    dst.CopyContent(src, true);
    EXPECT_EQ(Dword(dst, "a"), 7u);
    src.ObtainSubkey("s").WriteDwordValue("x", 3u);
    EXPECT_EQ(Dword(dst.ObtainSubkey("s"), "x"), 3u);
    EXPECT_TRUE(dst.ObtainSubkey("s") == src.ObtainSubkey("s"));
    // Into itself or another handle of the same key: nothing changes, nothing is marked.
    CFakeRegistry same(src);
    Unmark(src);
    src.CopyContent(same, true);
    src.CopyContent(src, false);
    EXPECT_FALSE(src.IsModified());
    EXPECT_EQ(src.GetSubkeyCount(), 1u);
    dst.SetFileName("");
}

TEST(RegCopy, Clone) {
    CFakeRegistry src = Source();
    Unmark(src);
    src.SetFileName("/tmp/source-name.reg");
    CFakeRegistry flat = src.Clone(false);
    EXPECT_TRUE(flat.Equals(src, false));
    EXPECT_EQ(flat.GetSubkeyCount(), 0u);
    EXPECT_EQ(flat.GetCompiledSizeLimit(), 5000);
    RegSubkeyInfo a, b;
    flat.GetSubkeyInfo(a);
    src.GetSubkeyInfo(b);
    EXPECT_EQ(a.lastChange, b.lastChange);
    CFakeRegistry deep = src.Clone(true);
    EXPECT_TRUE(deep.Equals(src, true));
    EXPECT_FALSE(deep.HasFileName());
    for (const char* path : {"s", "s\\t"}) {
        CFakeRegistry sub = deep.ObtainSubkey(path);
        EXPECT_FALSE(sub == src.ObtainSubkey(path)) << path;
        EXPECT_TRUE(sub.IsModified()) << path;
    }
    // Nothing is shared: changes on either side stay there.
    deep.ObtainSubkey("s").WriteDwordValue("x", 99u);
    src.WriteDwordValue("a", 42u);
    EXPECT_EQ(Dword(src.ObtainSubkey("s"), "x"), 2u);
    EXPECT_EQ(Dword(deep, "a"), 1u);
    src.SetFileName("");
}

TEST(RegCopy, SetSubkeyAndCopySubkey) {
    CFakeRegistry root;
    CFakeRegistry s;
    s.WriteDwordValue("v", 1u);
    Unmark(root);
    root.SetSubkey("a", s);
    EXPECT_TRUE(root.ObtainSubkey("a") == s);
    s.WriteDwordValue("w", 2u);
    EXPECT_EQ(Dword(root.ObtainSubkey("a"), "w"), 2u);
    EXPECT_TRUE(root.IsModified());
    // Replacing an existing subkey marks nothing above it.
    CFakeRegistry other;
    Unmark(root);
    Unmark(other);
    root.SetSubkey("a", other);
    EXPECT_TRUE(root.ObtainSubkey("a") == other);
    EXPECT_FALSE(root.IsModified());

    // CopySubkey creates the path and marks every key on it.
    CFakeRegistry key;
    Unmark(key);
    CFakeRegistry src = Source();
    key.CopySubkey("a\\b", src, false);
    CFakeRegistry b = key.ObtainSubkey("a\\b");
    EXPECT_EQ(Dword(b, "a"), 1u);
    EXPECT_EQ(b.GetCompiledSizeLimit(), 5000);
    EXPECT_EQ(b.GetSubkeyCount(), 0u);
    EXPECT_FALSE(b == src);
    EXPECT_TRUE(key.IsModified());
    EXPECT_TRUE(b.IsModified());
    key.CopySubkey("a\\c", src, true);
    EXPECT_TRUE(key.ObtainSubkey("a\\c\\s") == src.ObtainSubkey("s"));
    // A copy of src onto itself at the end of a path changes nothing.
    key.SetSubkey("same", src);
    Unmark(src);
    key.CopySubkey("same", src, true);
    EXPECT_FALSE(src.IsModified());
}

TEST(RegCopy, Merge) {
    CFakeRegistry key;
    key.WriteDwordValue("a", 2u);
    CFakeRegistry src;
    src.WriteDwordValue("A", 1u);
    Unmark(key);
    // Without overwrite a same-named value stays and nothing is marked.
    key.Merge(src, false, false);
    EXPECT_EQ(Dword(key, "a"), 2u);
    EXPECT_FALSE(key.IsModified());
    // With overwrite the value takes src's type and bytes under this key's name; marked.
    src.RemoveAllValues();
    src.WriteStringValue("A", "one", false);
    key.Merge(src, false, true);
    EXPECT_EQ(key.GetValueType("a"), kRegString);
    stringEx name;
    key.stValueName(0, name);
    EXPECT_EQ(ToStd(name), "a");
    EXPECT_TRUE(key.IsModified());
    // A src without values marks nothing, even with overwrite.
    CFakeRegistry empty;
    Unmark(key);
    key.Merge(empty, true, true);
    EXPECT_FALSE(key.IsModified());

    // Times: the later of the two, only when something was added or written.
    CFakeRegistry older;
    older.WriteDwordValue("new1", 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CFakeRegistry target;
    target.WriteDwordValue("t", 1u);
    RegSubkeyInfo before, after, srcInfo;
    target.GetSubkeyInfo(before);
    target.Merge(older, false, false);
    target.GetSubkeyInfo(after);
    EXPECT_EQ(after.lastChange, before.lastChange);
    EXPECT_TRUE(target.HasValue("new1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CFakeRegistry newer;
    newer.WriteDwordValue("new2", 1u);
    newer.GetSubkeyInfo(srcInfo);
    target.Merge(newer, false, false);
    target.GetSubkeyInfo(after);
    EXPECT_EQ(after.lastChange, srcInfo.lastChange);

    // Recursive: missing subkeys are made; one made for an empty subkey stays empty and unmarked.
    CFakeRegistry tree;
    tree.CreateSubkey("full").WriteDwordValue("v", 5u);
    tree.CreateSubkey("hollow");
    CFakeRegistry into;
    Unmark(into);
    into.Merge(tree, false, false);
    EXPECT_EQ(into.GetSubkeyCount(), 0u);
    into.Merge(tree, true, false);
    EXPECT_EQ(Dword(into.ObtainSubkey("full"), "v"), 5u);
    EXPECT_FALSE(into.ObtainSubkey("full") == tree.ObtainSubkey("full"));
    EXPECT_TRUE(into.HasSubkey("hollow"));
    EXPECT_FALSE(into.ObtainSubkey("hollow").IsModified());
}

TEST(RegCopy, RefusesToPlaceAKeyBelowItself) {
    CFakeRegistry top;
    CFakeRegistry mid = top.CreateSubkey("mid");
    CFakeRegistry low = mid.CreateSubkey("low");
    CFakeRegistry shared = top.CreateSubkey("shared");
    CFakeRegistry none(nullptr);
    const struct {
        const char* what;
        int code;
        std::string message;
        std::function<void()> call;
    } cases[] = {
        {"SetSubkey: a key into itself", 20,
         "CFakeRegistry::SetSubkey - a key can not be placed below itself",
         [&] { top.SetSubkey("me", top); }},
        {"SetSubkey: a key below a key under it", 20,
         "CFakeRegistry::SetSubkey - a key can not be placed below itself",
         [&] { low.SetSubkey("up", top); }},
        {"SetSubkey: along a path that runs through src", 20,
         "CFakeRegistry::SetSubkey - a key can not be placed below itself",
         [&] { top.SetSubkey("mid\\new\\x", mid); }},
        {"CopyContent: src above the target", 20,
         "CFakeRegistry::CopyContent - a key can not be placed below itself",
         [&] { low.CopyContent(top, true); }},
        {"CopySubkey: a path below src", 20,
         "CFakeRegistry::CopySubkey - a key can not be placed below itself",
         [&] { top.CopySubkey("mid\\copy", top, true); }},
        {"Merge: src above the target", 20, "CFakeRegistry::Merge - a key can not be placed below itself",
         [&] { low.Merge(top, true, false); }},
        {"empty src", 20, "CFakeRegistry::SetSubkey - the handle holds no key",
         [&] { top.SetSubkey("e", none); }},
        {"empty target", 20, "CFakeRegistry::Merge - the handle holds no key",
         [&] { none.Merge(top, true, true); }},
        {"empty clone", 20, "CFakeRegistry::Clone - the handle holds no key", [&] { none.Clone(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Caught f = CatchExp<regExp>(c.call);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.message, c.message);
    }
    // Nothing was created by the refused calls, and the tree is still a tree.
    EXPECT_FALSE(top.HasSubkey("me"));
    EXPECT_FALSE(top.HasSubkey("mid\\new"));
    EXPECT_FALSE(top.HasSubkey("mid\\copy"));
    EXPECT_EQ(RegTreeDepth(top, 100), 2u);

    // Allowed: what only looks alike. Without subkeys a copy makes no link; a key may be placed
    // beside itself, and a merge downwards copies values.
    low.CopyContent(top, false);
    top.SetSubkey("mid\\again", shared);
    EXPECT_TRUE(top.ObtainSubkey("mid\\again") == shared);
    top.Merge(low, true, false);
    EXPECT_TRUE(top.HasSubkey("mid"));
}

} // namespace
