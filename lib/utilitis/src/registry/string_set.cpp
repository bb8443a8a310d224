// The packed string set and its stored form.
#include "registry/string_set.h"

#include <cstring>

#include "TextConv/text_conv.h"
#include "string/split.h"

namespace Zorv {

namespace {

void PutU32(byteEx& out, uint32 v) {
    // Shifting makes the byte order independent of the machine: 0x01020304 is written as 04 03 02
    // 01.
    const uint8 b[4] = {uint8(v), uint8(v >> 8), uint8(v >> 16), uint8(v >> 24)};
    out.Append(b, 4);
}

uint32 GetU32(const uint8* p) noexcept {
    // Widening to unsigned before the shift keeps a high top byte out of the sign bit. The caller
    // must guarantee four readable bytes.
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

} // namespace

byteEx PackStringSet(const std::vector<stringEx>& members) {
    byteEx out;
    if (members.empty()) return out;
    // Four bytes for the count, then four plus the length per member: "ab" and an empty member
    // need 4 + 6 + 4 = 14.
    uint64_t total = 4;
    for (const stringEx& m : members)
        total += 4 + m.Length();
    out.ReserveExact(total);
    PutU32(out, static_cast<uint32>(members.size()));
    for (const stringEx& m : members) {
        PutU32(out, static_cast<uint32>(m.Length()));
        if (m.Length()) out.Append(reinterpret_cast<const uint8*>(m.Data()), m.Length());
    }
    return out;
}

void UnpackStringSet(const byteEx& bytes, std::vector<stringEx>& members) {
    members.clear();
    const uint64_t n = bytes.Length();
    if (n < 4) return;
    const uint8* p = bytes.Data();
    const uint32 count = GetU32(p);
    uint64_t pos = 4;
    // Every member needs at least its four length bytes.
    const uint64_t room = (n - pos) / 4;
    members.reserve(count < room ? count : room);
    for (uint32 i = 0; i < count && n - pos >= 4; ++i) {
        const uint64_t len = GetU32(p + pos);
        pos += 4;
        // Clamping to the remaining bytes keeps pos from exceeding n, so the unsigned n - pos in
        // the loop test cannot wrap.
        const uint64_t take = len < n - pos ? len : n - pos;
        members.emplace_back(reinterpret_cast<const char*>(p + pos), take);
        pos += take;
    }
}

byteEx StringSetToStored(const byteEx& packed) {
    std::vector<stringEx> members;
    UnpackStringSet(packed, members);
    byteEx out;
    if (members.empty()) return out;
    stringEx utf8;
    wstringEx scratch;
    for (const stringEx& m : members) {
        TTextConv::SysToUtf8(utf8, m, scratch);
        if (utf8.Length()) out.Append(reinterpret_cast<const uint8*>(utf8.Data()), utf8.Length());
        // Appended for empty members too, so "a" followed by an empty member becomes 61 00 00 and
        // keeps both.
        out.PushBack(0);
    }
    return out;
}

byteEx StoredToStringSet(const byteEx& stored) {
    if (stored.IsEmpty()) return byteEx();
    const stringEx text = stringEx::ShareCopy(stored);
    std::vector<TextRange> parts;
    text.SplitRanges(parts, stringEx::FromMemory("", 1));
    // The last terminator leaves one empty part behind it. Only that one is dropped: 61 00 00
    // splits into "a" and two empties, and the true empty member survives.
    if (!parts.empty() && parts.back().length == 0) parts.pop_back();
    std::vector<stringEx> members;
    members.reserve(parts.size());
    wstringEx scratch;
    for (const TextRange& r : parts) {
        stringEx sys;
        TTextConv::Utf8ToSys(sys, stringEx::SubRef(text, r.offset, r.length), scratch);
        members.push_back(sys);
    }
    return PackStringSet(members);
}

} // namespace Zorv
