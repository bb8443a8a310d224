// Searches of a key and, on request, of every key below it: names of values (with their key path)
// or of subkeys that pass a test on the name. A key's own values come before anything below it; a
// subkey is listed directly before the subkeys below it. Each key stays locked while the keys below
// it are searched.
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "registry/fake_registry.h"
#include "registry/registry_impl.h"
#include "string/split.h"

namespace Zorv {

using namespace detail::registry;

namespace {

// Walks a key's tree depth first and collects the names that pass a test. Each public method
// checks that the handle holds a key, wraps its pattern and options in a small test object, and
// passes it to RegSearch, whose Values and Subkeys do the locking, the recursion and the building
// of paths. The test sees one bare name at a time, while the path travels separately as a prefix
// that grows with each level. Results are appended to the caller's vector, which isn't cleared
// first.
struct AllNames {
    bool operator()(const stringEx&) const { return true; }
};

// Holds the pattern by reference, as the other pattern tests do, so the pattern must outlive the
// walk. Substring and whole-name search differ: "port" is found in "Report", but not when
// wholeName is set.
struct TextTest {
    const stringEx& pattern;
    bool ignoreCase;
    bool wholeName;
    bool operator()(const stringEx& name) const {
        if (wholeName) return ignoreCase ? name.EqualsNoCase(pattern) : name.Compare(pattern) == 0;
        if (ignoreCase) return name.FindNoCase(pattern, 0) != npos;
        // An empty pattern matches every name in a case-sensitive substring search; with wholeName
        // set it matches only an empty name.
        if (pattern.IsEmpty()) return true;
        // A name shorter than the pattern can't contain it, so the length test spares the search.
        return name.Length() >= pattern.Length() && name.Find(pattern) != npos;
    }
};

struct WildcardTest {
    const stringEx& pattern;
    bool ignoreCase;
    bool operator()(const stringEx& name) const {
        return name.WildcardMatch(pattern, 0, '?', '*', ignoreCase);
    }
};

// The front end's search, whose per-thread cache compiles the pattern once for the whole walk.
struct RegexTest {
    const stringEx& pattern;
    bool ignoreCase;
    bool extended;
    bool convert;
    bool operator()(const stringEx& name) const {
        // The ranges are required by the call but thrown away; only whether there was a match
        // counts.
        std::vector<TextRange> ranges;
        return name.RegexFind(ranges, pattern, 0, 0, ignoreCase, true, extended, false, false, convert, true);
    }
};

// Works on a copy, so sibling keys all start from the same prefix. No separator is added: a
// caller's prefix "Net" with the name "Port" gives "NetPort", and "Net\" gives "Net\Port".
stringEx JoinPrefix(const stringEx& prefix, const stringEx& name) {
    stringEx out(prefix);
    out.Append(name);
    return out;
}

} // namespace

template <class Test> struct RegSearch {
    static void Values(const CFakeRegistry& key, CFakeRegistry::ValueResults& results, const Test& test,
                       int32 type, bool recursive, const stringEx& prefix) {
        // No null check here, so the public methods call NeedNode before starting a walk.
        RegistryNode& node = *key.m_node;
        // Held until this call returns, and so across the recursion: locks are taken from parent
        // to child and released in the opposite order.
        CFastLockGuard guard(node.m_lock);
        // The type is compared before the name test runs, so a regex isn't tried on values of the
        // wrong type.
        for (const auto& [name, value] : node.m_values)
            if ((type == CFakeRegistry::anyType || type == value.type) && test(name))
                results.emplace_back(prefix, name);
        if (!recursive) return;
        for (const auto& [name, subkey] : node.m_subkeys) {
            stringEx below = JoinPrefix(prefix, name);
            // The separator ends the prefix for the next level: from an empty prefix, the value
            // "Port" in subkey "Net" is reported as the pair "Net\" and "Port".
            below.Append(RegPathSeparator);
            Values(subkey, results, test, type, true, below);
        }
    }

    static void Subkeys(const CFakeRegistry& key, std::vector<stringEx>& results, const Test& test,
                        bool recursive, const stringEx& prefix) {
        RegistryNode& node = *key.m_node;
        CFastLockGuard guard(node.m_lock);
        for (const auto& [name, subkey] : node.m_subkeys) {
            stringEx path = JoinPrefix(prefix, name);
            // The test gets the bare name, while the full path is stored. A subkey that fails the
            // test is still searched below, so a match can appear without its parent.
            if (test(name)) results.push_back(path);
            if (recursive) {
                // Added only after the path was stored, so listed paths have no trailing
                // separator: "Net\Tcp" is listed and "Net\Tcp\" is passed down.
                path.Append(RegPathSeparator);
                Subkeys(subkey, results, test, true, path);
            }
        }
    }
};

bool CFakeRegistry::ListValues(ValueResults& results, bool recursive, const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        // Called only for its check: an empty handle raises an error naming this method instead of
        // returning false.
        NeedNode("CFakeRegistry::ListValues");
        RegSearch<AllNames>::Values(*this, results, AllNames{}, anyType, recursive, pathPrefix);
        // True means the walk finished, not that something was found; callers must look at
        // results. If the walk throws, entries added before that stay in the vector.
        return true;
    });
}

bool CFakeRegistry::FindValuesText(ValueResults& results, const stringEx& pattern, int32 type, bool recursive,
                                   bool ignoreCase, bool wholeName, const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindValuesText");
        // The type filter exists for value searches only; anyType switches it off.
        RegSearch<TextTest>::Values(*this, results, TextTest{pattern, ignoreCase, wholeName}, type, recursive,
                                    pathPrefix);
        return true;
    });
}

bool CFakeRegistry::FindValuesRegex(ValueResults& results, const stringEx& pattern, int32 type,
                                    bool recursive, bool ignoreCase, bool extended, bool convert,
                                    const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindValuesRegex");
        // One test object serves the whole recursion, which passes it down by reference.
        const RegexTest test{pattern, ignoreCase, extended, convert};
        RegSearch<RegexTest>::Values(*this, results, test, type, recursive, pathPrefix);
        return true;
    });
}

bool CFakeRegistry::FindValuesWildcard(ValueResults& results, const stringEx& pattern, int32 type,
                                       bool recursive, bool ignoreCase, const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindValuesWildcard");
        // The pattern is matched against value names alone, so it can't select by the key they are
        // in; the key appears only in the first half of each result.
        RegSearch<WildcardTest>::Values(*this, results, WildcardTest{pattern, ignoreCase}, type, recursive,
                                        pathPrefix);
        return true;
    });
}

bool CFakeRegistry::ListSubkeys(std::vector<stringEx>& results, bool recursive,
                                const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::ListSubkeys");
        // Without recursive only the direct subkeys are listed, each still with pathPrefix in
        // front.
        RegSearch<AllNames>::Subkeys(*this, results, AllNames{}, recursive, pathPrefix);
        return true;
    });
}

bool CFakeRegistry::FindSubkeysText(std::vector<stringEx>& results, const stringEx& pattern, bool recursive,
                                    bool ignoreCase, bool wholeName, const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindSubkeysText");
        // wholeName compares with a single subkey name, so a pattern written as a path such as
        // "Net\Tcp" doesn't match the subkey "Tcp" below "Net".
        RegSearch<TextTest>::Subkeys(*this, results, TextTest{pattern, ignoreCase, wholeName}, recursive,
                                     pathPrefix);
        return true;
    });
}

bool CFakeRegistry::FindSubkeysRegex(std::vector<stringEx>& results, const stringEx& pattern, bool recursive,
                                     bool ignoreCase, bool extended, bool convert,
                                     const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindSubkeysRegex");
        const RegexTest test{pattern, ignoreCase, extended, convert};
        RegSearch<RegexTest>::Subkeys(*this, results, test, recursive, pathPrefix);
        return true;
    });
}

bool CFakeRegistry::FindSubkeysWildcard(std::vector<stringEx>& results, const stringEx& pattern,
                                        bool recursive, bool ignoreCase, const stringEx& pathPrefix) const {
    return ThrowOnly<regExp>([&] {
        NeedNode("CFakeRegistry::FindSubkeysWildcard");
        // pathPrefix is only put in front of the results; it neither chooses where the search
        // starts nor takes part in the match.
        RegSearch<WildcardTest>::Subkeys(*this, results, WildcardTest{pattern, ignoreCase}, recursive,
                                         pathPrefix);
        return true;
    });
}

} // namespace Zorv
