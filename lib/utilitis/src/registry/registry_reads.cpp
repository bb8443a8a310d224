// Typed reads: a value handed back as the kind the caller asks for, with a type check and no
// conversion; plain, with a default, and through a subkey path with a default.
#include <cstring>

#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "registry/fake_registry.h"
#include "registry/reg_expand.h"
#include "registry/registry_impl.h"
#include "registry/string_set.h"

namespace Zorv {

using namespace detail::registry;

namespace {

// Fixed-width values: missing bytes read as zero, bytes beyond the width are ignored.
template <class T> T FixedWidth(const byteEx& data) noexcept {
    T value{};
    // The zeroed buffer supplies the missing bytes: for a uint32, stored bytes 34 12 become 34 12
    // 00 00, which is 0x1234 on a little-endian machine. Copying through bytes also avoids any
    // alignment demand on the stored data.
    uint8 raw[sizeof(T)] = {};
    const uint64_t n = data.Length() < sizeof(T) ? data.Length() : sizeof(T);
    // memcpy must not be given a null pointer even for zero bytes, so empty data skips the call
    // and the result is zero.
    if (n) std::memcpy(raw, data.Data(), n);
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Raises code 11 with the value's name, the expected type and the stored one as number and label,
// such as "4 (dword)". The label comes from RegValueTypeName, so a number outside its table still
// gives a readable message.
[[noreturn]] void ThrowMismatch(const char* method, const stringEx& name, const char* expect, int32 stored) {
    ErrMsg msg(method, "value type missmatch");
    msg.Add("value name", name).Add("expect type", expect);
    stringEx typeText;
    typeText.AppendInt(stored)
        .Append(" (")
        .Append(RegValueTypeName(static_cast<unsigned>(stored)))
        .Append(")");
    msg.Add("value's type", typeText);
    msg.Throw<regExp>(kRegCodeValue);
}

// One kind of read: what it accepts, how it reports and decodes, what out holds after a failure.
struct BoolKind {
    using Out = bool;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValueEx";
    static constexpr const char* kExpect = "T_BOOL";
    static bool Accepts(int32 t) { return t == kRegBool; }
    // Only the first byte decides: 02 is true, 00 01 is false, and empty data is false.
    static void Decode(const byteEx& d, Out& out) { out = FixedWidth<uint8>(d) != 0; }
};
struct DoubleKind {
    using Out = double;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValueEx";
    static constexpr const char* kExpect = "T_FLOAT8";
    static bool Accepts(int32 t) { return t == kRegFloat8; }
    static void Decode(const byteEx& d, Out& out) { out = FixedWidth<double>(d); }
};
struct QwordKind {
    using Out = uint64_t;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValue";
    static constexpr const char* kExpect = "T_QWORD";
    // Stored widths are not interchangeable: a dword read as a qword is a mismatch, although
    // FixedWidth could widen it.
    static bool Accepts(int32 t) { return t == kRegQword; }
    static void Decode(const byteEx& d, Out& out) { out = FixedWidth<uint64_t>(d); }
};
struct DwordKind {
    using Out = uint32;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValue";
    static constexpr const char* kExpect = "T_DWORD";
    static bool Accepts(int32 t) { return t == kRegDword; }
    static void Decode(const byteEx& d, Out& out) { out = FixedWidth<uint32>(d); }
};
struct StringSetKind {
    using Out = std::vector<stringEx>;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValue";
    static constexpr const char* kExpect = "T_STRING_SET";
    static bool Accepts(int32 t) { return t == kRegStringSet; }
    // Decoding goes into the caller's vector, which ReadPlain has already emptied.
    static void Decode(const byteEx& d, Out& out) { UnpackStringSet(d, out); }
};
// Has no Decode, because ReadPlain hands the raw bytes straight to the caller in its own branch
// for this kind.
struct BlobKind {
    using Out = byteEx;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValue";
    static constexpr const char* kExpect = "T_BLOB";
    static bool Accepts(int32 t) { return t == kRegBlob; }
};
// Supplies just the type test and the message texts. The string overloads of ReadValue do their
// own decoding, since they also have to handle expansion, so this kind doesn't pass through
// ReadPlain.
struct StringKind {
    using Out = stringEx;
    static constexpr const char* kMethod = "CFakeRegistry::ReadValue";
    static constexpr const char* kExpect = "T_STRING or T_EXP_STR";
    static bool Accepts(int32 t) { return t == kRegString || t == kRegExpString; }
};

} // namespace

// The state of out after a mismatch depends on the kind: a blob is cleared, a string set is empty,
// and a bool, double, qword or dword keeps what the caller had in it.
template <class Kind> void CFakeRegistry::ReadPlain(const stringEx& name, typename Kind::Out& out) const {
    RegValueType type = kRegNone;
    if constexpr (std::is_same_v<Kind, BlobKind>) {
        // The bytes are shared with the stored value; either side's next write makes its own copy.
        ReadRawValue(name, out, type);
        if (!Kind::Accepts(type)) {
            // ReadRawValue has already written to out before the type is known, so bytes of the
            // wrong type are removed before the throw.
            out.Clear();
            ThrowMismatch(Kind::kMethod, name, Kind::kExpect, type);
        }
    } else {
        // Emptied before the read, so that a read that throws also leaves no old entries behind.
        if constexpr (std::is_same_v<Kind, StringSetKind>) out.clear();
        const byteEx data = ReadInternalValue(name, type);
        // The check must come before Decode: FixedWidth accepts data of any length and would turn
        // a value of another type into a plausible number.
        if (!Kind::Accepts(type)) ThrowMismatch(Kind::kMethod, name, Kind::kExpect, type);
        Kind::Decode(data, out);
    }
}

template <class Kind>
void CFakeRegistry::ReadDefault(const stringEx& name, typename Kind::Out& out,
                                const typename Kind::Out& def) const {
    // A stored value of another type raises the mismatch: the default is no fallback for a wrong type.
    if (HasValue(name))
        ReadPlain<Kind>(name, out);
    else
        out = def;
}

template <class Kind>
void CFakeRegistry::ReadInPath(const stringEx& path, const stringEx& name, typename Kind::Out& out,
                               const typename Kind::Out& def) const {
    // An empty path means this key itself.
    if (path.IsEmpty()) return ReadDefault<Kind>(name, out, def);
    // HasSubkey is asked first, so ObtainSubkey runs only for a path that was found. A value
    // missing inside that subkey still gives the default.
    if (HasSubkey(path)) return ObtainSubkey(path).ReadDefault<Kind>(name, out, def);
    // The path does not exist: the default, and no key is created.
    out = def;
}

// Writes the three public overloads for one kind: plain, with default, and with path and default.
// Their calls instantiate the member templates above in this unit, where the definitions are. The
// method name passed in should agree with the kind's kMethod, which is the name shown in mismatch
// messages.
#define ZORV_REG_READS(Method, Kind)                                                                         \
    void CFakeRegistry::Method(const stringEx& name, Kind::Out& out) const {                                 \
        ThrowOnly<regExp>([&] { ReadPlain<Kind>(name, out); });                                              \
    }                                                                                                        \
    void CFakeRegistry::Method(const stringEx& name, Kind::Out& out, const Kind::Out& def) const {           \
        ThrowOnly<regExp>([&] { ReadDefault<Kind>(name, out, def); });                                       \
    }                                                                                                        \
    void CFakeRegistry::Method(const stringEx& path, const stringEx& name, Kind::Out& out,                   \
                               const Kind::Out& def) const {                                                 \
        ThrowOnly<regExp>([&] { ReadInPath<Kind>(path, name, out, def); });                                  \
    }

ZORV_REG_READS(ReadValueEx, BoolKind)
ZORV_REG_READS(ReadValueEx, DoubleKind)
ZORV_REG_READS(ReadValue, StringSetKind)
ZORV_REG_READS(ReadValue, QwordKind)
ZORV_REG_READS(ReadValue, DwordKind)
ZORV_REG_READS(ReadValue, BlobKind)

#undef ZORV_REG_READS

void CFakeRegistry::ReadValue(const stringEx& name, stringEx& out, bool expand) const {
    ThrowOnly<regExp>([&] {
        RegValueType type = kRegNone;
        const byteEx data = ReadInternalValue(name, type);
        // out is filled before the type check, so after a mismatch it holds the stored bytes as
        // text, unlike the kinds that go through ReadPlain.
        out.Assign(reinterpret_cast<const char*>(data.Data()), data.Length());
        if (!StringKind::Accepts(type)) ThrowMismatch(StringKind::kMethod, name, StringKind::kExpect, type);
        // Both conditions are needed: a plain string is returned as stored even when expand is
        // true, and an expandable one is left unexpanded when expand is false.
        if (expand && type == kRegExpString) ExpandEnvInPlace(out);
    });
}

void CFakeRegistry::ReadValue(const stringEx& name, stringEx& out, const stringEx& def,
                              bool defaultExpandable, bool expand) const {
    ThrowOnly<regExp>([&] {
        if (HasValue(name)) {
            // For a stored value its own type decides about expansion; defaultExpandable plays no
            // part here.
            ReadValue(name, out, expand);
            return;
        }
        out.Assign(def.CStr(), def.Length());
        // The default carries no stored type, so defaultExpandable stands in for it. With
        // defaultExpandable true and expand false, the default comes back unexpanded.
        if (defaultExpandable && expand) ExpandEnvInPlace(out);
    });
}

void CFakeRegistry::ReadValue(const stringEx& path, const stringEx& name, stringEx& out, const stringEx& def,
                              bool defaultExpandable, bool expand) const {
    ThrowOnly<regExp>([&] {
        if (path.IsEmpty()) return ReadValue(name, out, def, defaultExpandable, expand);
        // The same rules as without a path apply inside the subkey, including the mismatch for a
        // stored value that isn't a string.
        if (HasSubkey(path)) return ObtainSubkey(path).ReadValue(name, out, def, defaultExpandable, expand);
        // A missing path is treated like a missing value, with the same expansion rule for the
        // default.
        out.Assign(def.CStr(), def.Length());
        if (defaultExpandable && expand) ExpandEnvInPlace(out);
    });
}

} // namespace Zorv
