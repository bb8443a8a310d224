// The compiled form: RegCompile and RegParse over each destination and source, and the members that
// nest one image inside another.
#include "registry/reg_compiled.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "error/throw_spec.h"
#include "isxf/isxf_reader.h"
#include "isxf/isxf_writer.h"
#include "registry/registry_impl.h"
#include "registry/string_set.h"

namespace Zorv {

using namespace detail::registry;

namespace {

// Turns a key's values, subkeys and change time into one self-contained byte image and back.
// RegCompile and RegParse handle the tag, then the value block, then the subkey block, and the
// budget left by one block goes into the next. The subkey blocks recurse through RegImage into
// CompileImage and OpenImage, which lock the child's node and call RegCompile or RegParse again
// one level deeper. Parent locks stay held meanwhile, so node locks are taken from the top down.
// The write and read sequences must stay in step, since items are recognised by their position.
constexpr uint8 kTag[2] = {0x46, 0x52};
constexpr int32 kRegCodeForm = 3;
constexpr int32 kRegCodeRead = 4;

// Names and string values pass through here before writing and through FromStored after reading,
// so an image does not depend on the system encoding of the machine that wrote it.
stringEx ToStored(const stringEx& text) {
    return TTextConv::IsSysEncUtf8() ? text : TTextConv::SysToUtf8(text);
}
stringEx FromStored(const stringEx& text) {
    return TTextConv::IsSysEncUtf8() ? text : TTextConv::Utf8ToSys(text);
}

// A fixed-width value from its stored bytes; bytes missing at the end (a short raw write) are zero.
template <class T> T FixedValue(const byteEx& data) {
    // Starting from zero is what fills the missing bytes: a dword stored as 34 12 gives 0x1234 on
    // a little-endian machine. Data longer than T is cut to its first sizeof(T) bytes.
    T value{};
    std::memcpy(&value, data.Data(), std::min<uint64_t>(data.Length(), sizeof(T)));
    return value;
}
// Gives the value's full width in the machine's byte order, the layout FixedValue reads. A dword
// held in 2 bytes therefore comes back from an image as 4 bytes.
template <class T> byteEx FixedBytes(const T& value) {
    return byteEx(reinterpret_cast<const uint8*>(&value), sizeof(T));
}

[[noreturn]] void ThrowTooDeep(const char* where) {
    ErrMsg(where, "nesting too deep").Throw<regExp>(kRegCodeForm);
}

// Writes to the destination directly and not through a CISXFWriter, which is why the tag does not
// count against the writing budget.
template <class Dest> void WriteTag(Dest& dest) {
    dest.Write(kTag, 2);
}

// The tag; false when fewer than 2 bytes are there or they are not "FR". A stream source is read
// until it has given 2 bytes or its end, so a source that delivers one byte at a time still counts.
template <class Source> bool ReadTag(Source& source, int64_t budget) {
    // Refused before the source is touched. This also keeps the budget - 2 in RegParse from going
    // below zero.
    if (budget != kIsxfUnbounded && budget < 2) return false;
    uint8 got[2];
    if constexpr (std::is_same_v<Source, CByteIO> || std::is_same_v<Source, CRawMemIO>) {
        // Both bytes must be there before Take, so a shorter memory source is left where it
        // stands.
        if (detail::isxf::Available(source) < 2) return false;
        std::memcpy(got, detail::isxf::Take(source, 2), 2);
    } else {
        uint64_t have = 0;
        while (have < 2) {
            const uint64_t k = source.Read(got + have, 2 - have);
            if (k == 0) return false;
            have += k;
        }
    }
    return got[0] == kTag[0] && got[1] == kTag[1];
}

} // namespace

// Reaches into keys for the compiled form.
struct RegImage {
    static void Compile(const CFakeRegistry& key, byteEx& out, uint32 depth) {
        // The subkey map is const while it is written, but compiling a key changes its node:
        // CompileImage clears the modified flag and the file name.
        const_cast<CFakeRegistry&>(key).CompileImage(out, depth);
    }
    static void Open(CFakeRegistry& key, const byteEx& image, uint32 depth) { key.OpenImage(image, depth); }

    // The deepest level below a key at `level`, given up past limit.
    static uint32 Deepest(const RegSubkeyMap& subkeys, uint32 level, uint32 limit) {
        // A key without subkeys ends the count at its own level. With limit 2 and a chain of three
        // keys below the top, the calls reach level 2, find another subkey there and return 3,
        // meaning too deep. A chain of two returns exactly 2 and passes.
        if (subkeys.empty()) return level;
        if (level + 1 > limit) return limit + 1;
        uint32 deepest = level + 1;
        for (const auto& entry : subkeys) {
            // Every subkey in the map must have a node, as there is no null test here. Its lock is
            // held while its own subkeys are measured.
            RegistryNode& node = *entry.second.m_node;
            CFastLockGuard guard(node.m_lock);
            deepest = std::max(deepest, Deepest(node.m_subkeys, level + 1, limit));
            if (deepest > limit) break;
        }
        return deepest;
    }
    // Counts from the handle's key as level 0, so a key without subkeys gives 0, and so does a
    // handle without a node.
    static uint32 TreeDepth(const CFakeRegistry& handle, uint32 limit) {
        if (!handle.m_node) return 0;
        CFastLockGuard guard(handle.m_node->m_lock);
        return Deepest(handle.m_node->m_subkeys, 0, limit);
    }
};

uint32 RegTreeDepth(const CFakeRegistry& handle, uint32 limit) {
    return ThrowOnly<regExp>([&] { return RegImage::TreeDepth(handle, limit); });
}

// ---- writing ----

template <class Dest>
int64_t RegCompileValues(Dest& dest, const RegValueMap& values, const CTime& time, int64_t budget) {
    CISXFWriter<Dest> writer(budget, &dest);
    // The count goes first because the block has no end mark; the reader loops exactly this many
    // times. The map must not change until the loop is done.
    writer.PutSize(static_cast<uint32_t>(values.size()));
    writer.PutInt64(time.GetValue());
    for (const auto& [name, value] : values) {
        writer.PutString(ToStored(name));
        writer.PutSmallEnum(static_cast<uint8_t>(value.type));
        // The cast to unsigned makes a negative type large, so one comparison catches both ends.
        // The type item is already written at this point, so the destination holds a partial image
        // when this throws.
        if (static_cast<uint32_t>(value.type) > kRegBool) {
            stringEx msg("RegCompileValues - invalid type : ");
            msg.AppendInt(value.type);
            throw regExp(msg, kRegCodeForm);
        }
        const byteEx& data = value.data;
        switch (value.type) {
        case kRegString:
        case kRegExpString:
            writer.PutString(ToStored(stringEx::ShareCopy(data)));
            break;
        case kRegBlob:
            writer.PutBlob(data);
            break;
        case kRegDword:
            writer.PutInt32(FixedValue<int32_t>(data));
            break;
        case kRegQword:
            writer.PutInt64(FixedValue<int64_t>(data));
            break;
        case kRegStringSet:
            writer.PutBlob(StringSetToStored(data));
            break;
        case kRegFloat8:
            writer.PutDouble(FixedValue<double>(data));
            break;
        case kRegBool:
            // Any nonzero first byte counts as true and is read back as 1, so a stored 7 does not
            // keep its value.
            writer.PutBool(FixedValue<uint8_t>(data) != 0);
            break;
        // Larger types were refused above, so what arrives here is the type without a data item.
        // Bytes such a value may hold are not written.
        default:
            break;
        }
    }
    // What is left of the budget, for the subkey block that follows.
    return writer.GetBudget();
}

template <class Dest>
int64_t RegCompileSubkeys(Dest& dest, const RegSubkeyMap& subkeys, int64_t budget, uint32 depth) {
    CISXFWriter<Dest> writer(budget, &dest);
    writer.PutSize(static_cast<uint32_t>(subkeys.size()));
    for (const auto& [name, key] : subkeys) {
        writer.PutString(ToStored(name));
        // The child's image is completed in memory before it is put as a blob. In a chain a, b, c
        // the image of c is finished first, copied into that of b, and that one into a's, so deep
        // data is copied once per level.
        byteEx image;
        RegImage::Compile(key, image, depth + 1);
        writer.PutBlob(image);
    }
    return writer.GetBudget();
}

template <class Dest>
void RegCompile(Dest& dest, const RegValueMap& values, const RegSubkeyMap& subkeys, const CTime& time,
                int64_t budget, uint32 depth) {
    ThrowOnly<regExp>([&] {
        // The whole tree is measured before the first byte; the check per level stays, since a
        // subkey may grow while its parent is written.
        if (depth > kRegMaxPathDepth ||
            (depth == 0 && RegImage::Deepest(subkeys, 0, kRegMaxPathDepth) > kRegMaxPathDepth))
            ThrowTooDeep("RegCompile");
        // Tag, values, subkeys is the order RegParse expects. A failure from here on can leave
        // part of an image in the destination, so the caller must discard it.
        try {
            WriteTag(dest);
            const int64_t left = RegCompileValues(dest, values, time, budget);
            RegCompileSubkeys(dest, subkeys, left, depth);
        } catch (const ioExp& e) {
            stringEx msg("RegCompile - io failed when trying compile fake registry@ ");
            msg += e.GetMessage();
            throw regExp(msg, kRegCodeWrite);
        }
    });
}

// ---- reading ----

template <class Source>
int64_t RegParseValues(Source& source, int64_t budget, RegValueMap& values, CTime& time) {
    // The map is not cleared first: values already in it stay unless the image has an entry of the
    // same name.
    CISXFReader<Source> reader(budget, &source);
    const uint32_t count = reader.GetSize();
    time = CTime(reader.GetInt64());
    for (uint32_t i = 0; i < count; ++i) {
        stringEx name;
        reader.ReadString(name);
        name = FromStored(name);
        const unsigned type = reader.GetSmallEnum();
        // Checked before the data item is read, because the type alone decides which kind of item
        // comes next.
        if (type > kRegBool) {
            stringEx msg("RegParseValues - invalid type : ");
            msg.AppendUInt(type);
            throw regExp(msg, kRegCodeForm);
        }
        byteEx data;
        switch (type) {
        case kRegString:
        case kRegExpString: {
            stringEx text;
            reader.ReadString(text);
            data = FromStored(text).AsByteEx();
            break;
        }
        case kRegBlob:
            data = reader.ReadBlob();
            break;
        case kRegDword:
            data = FixedBytes(reader.GetInt32());
            break;
        case kRegQword:
            data = FixedBytes(reader.GetInt64());
            break;
        case kRegStringSet:
            data = StoredToStringSet(reader.ReadBlob());
            break;
        case kRegFloat8:
            data = FixedBytes(reader.GetDouble());
            break;
        case kRegBool:
            data = FixedBytes(static_cast<uint8_t>(reader.GetBool() ? 1 : 0));
            break;
        default:
            break;
        }
        // A name met again keeps the spelling it was first stored under.
        auto it = values.find(name);
        if (it == values.end()) {
            values.emplace(name, RegValue{static_cast<RegValueType>(type), data});
        } else {
            // For a repeated name the last entry wins, type and data together, so the data always
            // fits the type.
            it->second.type = static_cast<RegValueType>(type);
            it->second.data = data;
        }
    }
    return reader.GetBudget();
}

template <class Source>
int64_t RegParseSubkeys(Source& source, int64_t budget, RegSubkeyMap& subkeys, uint32 depth) {
    // Replaces the unbounded marker by the bytes still unread, so the reader below works with a
    // finite budget.
    if constexpr (std::is_same_v<Source, CByteIO>) {
        if (budget == kIsxfUnbounded) budget = static_cast<int64_t>(detail::isxf::Available(source));
    }
    CISXFReader<Source> reader(budget, &source);
    const uint32_t count = reader.GetSize();
    for (uint32_t i = 0; i < count; ++i) {
        stringEx name;
        reader.ReadString(name);
        name = FromStored(name);
        byteEx image;
        // In memory the image is parsed in place, without a copy.
        if constexpr (std::is_same_v<Source, CByteIO>)
            image = reader.ReadBlobRef();
        else
            image = reader.ReadBlob();
        CFakeRegistry key(nullptr);
        // The child is parsed completely before it enters the map, so a child whose image fails is
        // not added, while those read earlier remain.
        RegImage::Open(key, image, depth + 1);
        // A repeated subkey name replaces the earlier key as a whole; the contents of the two are
        // not merged.
        auto it = subkeys.find(name);
        if (it == subkeys.end())
            subkeys.emplace(name, key);
        else
            it->second = key;
    }
    return reader.GetBudget();
}

template <class Source>
void RegParse(Source& source, int64_t budget, RegValueMap& values, RegSubkeyMap& subkeys, CTime& time,
              uint32 depth) {
    ThrowOnly<regExp>([&] {
        if (depth > kRegMaxPathDepth) ThrowTooDeep("RegParse");
        try {
            if (!ReadTag(source, budget))
                throw regExp(stringEx::WrapLiteral("RegParse - invalid tag"), kRegCodeForm);
            // The tag's 2 bytes are taken off by hand, since ReadTag works outside the reader: an
            // image of 10 bytes leaves 8 for the blocks. The unbounded marker must pass unchanged,
            // because subtracting from it would turn it into a different value.
            const int64_t left =
                RegParseValues(source, budget == kIsxfUnbounded ? kIsxfUnbounded : budget - 2, values, time);
            // The remaining budget is not looked at, so bytes after the subkey block do not cause
            // an error.
            RegParseSubkeys(source, left, subkeys, depth);
        } catch (const ioExp& e) {
            ErrMsg("RegParse - io failed when trying parsing fake registry")
                .Context(e)
                .Throw<regExp>(kRegCodeRead);
        }
    });
}

// The header only declares these templates, so a new destination or source type needs its own
// lines here, or its callers will not link.
template void RegCompile<TDataSink>(TDataSink&, const RegValueMap&, const RegSubkeyMap&, const CTime&,
                                    int64_t, uint32);
template void RegCompile<CByteIO>(CByteIO&, const RegValueMap&, const RegSubkeyMap&, const CTime&, int64_t,
                                  uint32);
template void RegParse<TDataSource>(TDataSource&, int64_t, RegValueMap&, RegSubkeyMap&, CTime&, uint32);
template void RegParse<CBufferedSeekableSource<CSysFile>>(CBufferedSeekableSource<CSysFile>&, int64_t,
                                                          RegValueMap&, RegSubkeyMap&, CTime&, uint32);
template void RegParse<CByteIO>(CByteIO&, int64_t, RegValueMap&, RegSubkeyMap&, CTime&, uint32);
template void RegParse<CRawMemIO>(CRawMemIO&, int64_t, RegValueMap&, RegSubkeyMap&, CTime&, uint32);
// The halves too, for every destination and source the header names: callers outside this unit
// (the tests) write and read them on their own.
template int64_t RegCompileValues<TDataSink>(TDataSink&, const RegValueMap&, const CTime&, int64_t);
template int64_t RegCompileValues<CByteIO>(CByteIO&, const RegValueMap&, const CTime&, int64_t);
template int64_t RegCompileSubkeys<TDataSink>(TDataSink&, const RegSubkeyMap&, int64_t, uint32);
template int64_t RegCompileSubkeys<CByteIO>(CByteIO&, const RegSubkeyMap&, int64_t, uint32);
template int64_t RegParseValues<TDataSource>(TDataSource&, int64_t, RegValueMap&, CTime&);
template int64_t RegParseValues<CBufferedSeekableSource<CSysFile>>(CBufferedSeekableSource<CSysFile>&,
                                                                   int64_t, RegValueMap&, CTime&);
template int64_t RegParseValues<CByteIO>(CByteIO&, int64_t, RegValueMap&, CTime&);
template int64_t RegParseValues<CRawMemIO>(CRawMemIO&, int64_t, RegValueMap&, CTime&);
template int64_t RegParseSubkeys<TDataSource>(TDataSource&, int64_t, RegSubkeyMap&, uint32);
template int64_t RegParseSubkeys<CBufferedSeekableSource<CSysFile>>(CBufferedSeekableSource<CSysFile>&,
                                                                    int64_t, RegSubkeyMap&, uint32);
template int64_t RegParseSubkeys<CByteIO>(CByteIO&, int64_t, RegSubkeyMap&, uint32);
template int64_t RegParseSubkeys<CRawMemIO>(CRawMemIO&, int64_t, RegSubkeyMap&, uint32);

// ---- the members that nest images ----

void CFakeRegistry::Compile(byteEx& out) {
    // Depth 0 marks the top key and makes RegCompile measure the whole tree before writing.
    CompileImage(out, 0);
}

void CFakeRegistry::CompileImage(byteEx& out, uint32 depth) {
    ThrowOnly<regExp>([&] {
        RegistryNode& node = NeedNode("CFakeRegistry::Compile");
        out.Clear();
        // Held until the modified flag is cleared, so a change made under this lock cannot slip in
        // between and be marked as saved without being in the image.
        CFastLockGuard guard(node.m_lock);
        CByteIO io(&out, 0);
        // Each key is written under its own size limit, also when it is nested. If this throws,
        // the flag and the file name below stay as they were.
        RegCompile(io, node.m_values, node.m_subkeys, node.m_lastChange, node.m_compiledSizeLimit, depth);
        // The key is saved now as part of its parent's image.
        node.m_modified = false;
        node.m_fileName = stringEx();
    });
}

void CFakeRegistry::Open(const byteEx& image) {
    OpenImage(image, 0);
}

void CFakeRegistry::OpenImage(const byteEx& image, uint32 depth) {
    ThrowOnly<regExp>([&] {
        RegistryNode::Reset(*this);
        // An empty image is accepted and leaves the key as Reset made it; RegParse would refuse it
        // for its missing tag.
        if (image.IsEmpty()) return;
        RegistryNode& node = *m_node;
        CFastLockGuard guard(node.m_lock);
        // Only read through: the memory object never writes.
        CByteIO io(const_cast<byteEx*>(&image), 0);
        // The image's own length is the budget, which keeps a nested key within its blob. Values
        // read before a failure stay in the node.
        RegParse(io, static_cast<int64_t>(image.Length()), node.m_values, node.m_subkeys, node.m_lastChange,
                 depth);
    });
}

} // namespace Zorv
