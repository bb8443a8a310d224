// Items decoded from the input are written over CByteIO, over a data sink and into a file (the file
// writer for its four operations, the data-sink writer over the same buffered file sink for the
// rest), and read back by every reader instance. Oracles: every writer produces the bytes of an
// independent encoder; a writer given exactly that size ends with budget 0, one given a byte less
// refuses the last item and leaves the others; every reader gets the values back (a zero, -0.0
// included, comes back as +0.0; a NaN keeps its bits) and, given exactly the written size, ends
// with budget 0 at the end of the data.
//
// Input: byte 0 chooses variants (file buffer size, which read forms are used); then items, each a
// kind byte followed by its value's bytes (runs: a length byte, then the data).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file/seekable.h"
#include "isxf/isxf_reader.h"
#include "isxf/isxf_writer.h"
#include "isxf_fuzz.h"

using namespace Zorv;
using IsxfFuzz::Fail;
using IsxfFuzz::Hex;

namespace {

// Paired kinds such as kString and kStringPtr encode to the same bytes but go through different
// writer overloads. The code kinds must stay last and in type order, because Encode, PutAny and
// ReadAny all work from kind - kCodeFirst.
enum Kind {
    kVoid,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kFloat,
    kDouble,
    kLongDouble,
    kBool,
    kString,
    kStringPtr,
    kWString,
    kWStringPtr,
    kBlob,
    kBlobPtr,
    kCodeFirst, // the 17 code items in type order, 128 to 144
    // The modulus for the kind byte: 15 plain kinds and 17 codes make 32, so each kind is reached
    // by 8 of the 256 byte values.
    kKinds = kCodeFirst + 17,
};

// One record serves all kinds: the kind decides which member is filled, and the others keep their
// zero or empty defaults.
struct Item {
    int kind = kVoid;
    // Holds the raw unsigned pattern with the bytes above the item's width left 0. An int8 of -1
    // is stored as 0xFF, and the cast in Expected brings the sign back.
    uint64_t bits = 0;    // integer value or the float's bits
    uint8_t ext[10] = {}; // long double value bytes
    std::string run;      // string and blob bytes
    std::wstring wide;    // wide units
};

// Payload bytes of each code, indexed by kind - kCodeFirst. The two zeros, at 13 and 15, are the
// end-of-segment codes, which consist of the type byte alone. Code 5 has width 8, so it takes 9
// bytes on the wire.
const int kCodeWidth[17] = {1, 2, 4, 4, 4, 8, 4, 8, 2, 1, 1, 1, 2, 0, 4, 0, 2};

// A cursor over the fuzz input, which it does not own. Reading past the end gives zeros instead of
// failing, so an input cut in the middle of an item still yields a complete item.
class Input {
public:
    Input(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool More() const { return m_i < m_n; }
    uint64_t Take(int width) {
        // Assembles the value low byte first: 34 12 with width 2 gives 0x1234. Width 0 returns 0
        // and consumes nothing, and the width must not exceed 8 or the shift would leave the
        // 64-bit range.
        uint64_t v = 0;
        for (int k = 0; k < width; ++k)
            v |= uint64_t(Byte()) << (8 * k);
        return v;
    }
    uint8_t Byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    std::string Run(size_t n) {
        // Cuts the requested length to what is left: a length byte of 200 with 5 bytes remaining
        // gives a run of 5. The inner min keeps the unsigned subtraction from wrapping.
        n = std::min(n, m_n - std::min(m_i, m_n));
        std::string s(reinterpret_cast<const char*>(m_p + m_i), n);
        m_i += n;
        return s;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

// Relies on a long double whose first ten bytes carry the value, as in the x87 format. The bytes
// after them are padding, which is cleared first because the copy does not reach it.
long double LongDoubleOf(const uint8_t* ext) {
    long double v = 0.0L;
    std::memset(&v, 0, sizeof v);
    std::memcpy(&v, ext, 10);
    return v;
}
// Copies the low 32 bits as a pattern. A numeric conversion would turn the integer into a float of
// the same value and lose NaN payloads.
float FloatOf(uint64_t bits) {
    const auto b = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
double DoubleOf(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The item as the format lays it out, built without the library.
std::string Encode(const Item& it) {
    // Emits the low bytes of v, lowest first, so higher bits are dropped and width 0 gives an
    // empty string.
    auto le = [](uint64_t v, int width) {
        std::string s;
        for (int k = 0; k < width; ++k)
            s += static_cast<char>(v >> (8 * k));
        return s;
    };
    // A run is its type byte, a 4-byte length counted in bytes, then the data: "ab" as a string
    // becomes 0A 02 00 00 00 61 62. An empty run shrinks to the single zero byte that also stands
    // for void.
    auto run = [&](char type, const std::string& bytes) {
        return bytes.empty() ? std::string(1, '\0') : type + le(bytes.size(), 4) + bytes;
    };
    // Plain values that are zero collapse to one zero byte, so the type is not recoverable from
    // the data. The zero test looks at the item's own width: int16 0 is 00, while int16 -1 is 02
    // FF FF.
    switch (it.kind) {
    case kVoid:
        return std::string(1, '\0');
    case kInt8:
        return it.bits & 0xFF ? "\x01" + le(it.bits, 1) : std::string(1, '\0');
    case kInt16:
        return it.bits & 0xFFFF ? "\x02" + le(it.bits, 2) : std::string(1, '\0');
    case kInt32:
        return it.bits & 0xFFFFFFFF ? "\x03" + le(it.bits, 4) : std::string(1, '\0');
    case kInt64:
        return it.bits ? "\x05" + le(it.bits, 8) : std::string(1, '\0');
    case kFloat:
        // Compared as a number, not as bits: the pattern 0x80000000 equals 0.0f and collapses,
        // while a NaN is unequal to everything and keeps its four bytes.
        return FloatOf(it.bits) == 0.0f ? std::string(1, '\0') : "\x06" + le(it.bits, 4);
    case kDouble:
        return DoubleOf(it.bits) == 0.0 ? std::string(1, '\0') : "\x07" + le(it.bits, 8);
    case kLongDouble:
        // A nonzero value takes 17 bytes: the type, the ten value bytes and six zeros of padding.
        return LongDoubleOf(it.ext) == 0.0L
                   ? std::string(1, '\0')
                   : "\x08" + std::string(reinterpret_cast<const char*>(it.ext), 10) + std::string(6, '\0');
    case kBool:
        // A bool has no payload, since the type byte itself means true. Bit 0 of the input byte
        // decides, and PutAny must test the same bit.
        return std::string(1, it.bits & 1 ? '\x09' : '\0');
    case kString:
    case kStringPtr:
        return run('\x0A', it.run);
    case kWString:
    case kWStringPtr:
        // The length field counts bytes, not units, so three wide characters give a length of 12.
        // This holds for a 4-byte wchar_t.
        return run('\x0B', std::string(reinterpret_cast<const char*>(it.wide.data()), 4 * it.wide.size()));
    case kBlob:
    case kBlobPtr:
        return run('\x0C', it.run);
    default: {
        // Codes do not collapse on zero: code 1 with value 0 is still 81 00 00. This lets Expected
        // take a lone zero byte as proof of a plain kind.
        const int c = it.kind - kCodeFirst;
        return static_cast<char>(128 + c) + le(it.bits, kCodeWidth[c]);
    }
    }
}

// Shared by the CByteIO and data-sink writers, so both get the same calls. The casts cut bits to
// the width the operation takes, matching what Encode emits.
template <class W> void PutAny(W& w, const Item& it) {
    switch (it.kind) {
    case kVoid:
        w.PutVoid();
        break;
    case kInt8:
        w.PutInt8(static_cast<int8_t>(it.bits));
        break;
    case kInt16:
        w.PutInt16(static_cast<int16_t>(it.bits));
        break;
    case kInt32:
        w.PutInt32(static_cast<int32_t>(it.bits));
        break;
    case kInt64: {
        const auto v = static_cast<int64_t>(it.bits);
        w.PutInt64(v);
        break;
    }
    case kFloat:
        w.PutFloat(FloatOf(it.bits));
        break;
    case kDouble:
        w.PutDouble(DoubleOf(it.bits));
        break;
    case kLongDouble:
        w.PutLongDouble(LongDoubleOf(it.ext));
        break;
    case kBool:
        w.PutBool(it.bits & 1);
        break;
    case kString:
        w.PutString(stringEx(it.run.data(), it.run.size()));
        break;
    case kStringPtr:
        // An empty run is passed as a null pointer with length 0, so the pointer overloads must
        // accept null and write the single zero byte.
        w.PutString(it.run.empty() ? nullptr : it.run.data(), static_cast<uint32_t>(it.run.size()));
        break;
    case kWString:
        w.PutWString(wstringEx(it.wide.data(), it.wide.size()));
        break;
    case kWStringPtr:
        w.PutWString(it.wide.empty() ? nullptr : it.wide.data(), static_cast<uint32_t>(it.wide.size()));
        break;
    case kBlob:
        w.PutBlob(byteEx(reinterpret_cast<const uint8_t*>(it.run.data()), it.run.size()));
        break;
    case kBlobPtr:
        w.PutBlob(it.run.empty() ? nullptr : it.run.data(), static_cast<uint32_t>(it.run.size()));
        break;
    default:
        // The case numbers are offsets from type byte 128, in the order of kCodeWidth. A call
        // under the wrong number would show up as a byte mismatch with Encode.
        switch (it.kind - kCodeFirst) {
        case 0:
            w.PutCtrlCode(static_cast<uint8_t>(it.bits));
            break;
        case 1:
            w.PutSegNumber(static_cast<uint16_t>(it.bits));
            break;
        case 2:
            w.PutEnum(static_cast<uint32_t>(it.bits));
            break;
        case 3:
            w.PutID(static_cast<uint32_t>(it.bits));
            break;
        case 4:
            w.PutSize(static_cast<uint32_t>(it.bits));
            break;
        case 5:
            w.PutBigSize(it.bits);
            break;
        case 6:
            w.PutCommand(static_cast<uint32_t>(it.bits));
            break;
        case 7:
            w.PutBigID(it.bits);
            break;
        case 8:
            w.PutSmallID(static_cast<uint16_t>(it.bits));
            break;
        case 9:
            w.PutTinyID(static_cast<uint8_t>(it.bits));
            break;
        case 10:
            w.PutSmallEnum(static_cast<uint8_t>(it.bits));
            break;
        case 11:
            w.PutSmallVersion(static_cast<uint8_t>(it.bits));
            break;
        case 12:
            w.PutVersion(static_cast<uint16_t>(it.bits));
            break;
        case 13:
            w.PutEofSegNumber();
            break;
        case 14:
            w.PutBigSegNumber(static_cast<uint32_t>(it.bits));
            break;
        case 15:
            w.PutEofBigSegNumber();
            break;
        case 16:
            w.PutCompactCommand(static_cast<uint16_t>(it.bits));
            break;
        }
    }
}

// The file writer has four operations; the others go through the data-sink writer over the same
// sink, the budget passing from one writer to the other.
void PutToFile(CBufferedSeekableSink<CSysFile>& sink, int64_t& budget, const Item& it) {
    // Both writers start from the same budget, but a single one writes the item. Its remaining
    // budget must be handed back: with 20 left, a nonzero int64 takes 9 and the next item starts
    // from 11.
    CISXFWriter<CBufferedSeekableSink<CSysFile>> wf(budget, &sink);
    CISXFWriter<TDataSink> ws(budget, &sink);
    switch (it.kind) {
    case kVoid:
        wf.PutVoid();
        break;
    case kString:
        wf.PutString(stringEx(it.run.data(), it.run.size()));
        break;
    case kBlob:
        wf.PutBlob(byteEx(reinterpret_cast<const uint8_t*>(it.run.data()), it.run.size()));
        break;
    case kInt64: {
        const auto v = static_cast<int64_t>(it.bits);
        wf.PutInt64(v);
        break;
    }
    // The pointer overloads of string and blob also come here, as kStringPtr and kBlobPtr have no
    // case above. The early return keeps the budget of wf, which wrote nothing, from replacing
    // that of ws.
    default:
        PutAny(ws, it);
        budget = ws.GetBudget();
        return;
    }
    budget = wf.GetBudget();
}

// What a reader must return for the item, in the text form used by the comparisons.
std::string Expected(const Item& it) {
    const std::string enc = Encode(it);
    // A lone zero byte means the value collapsed, so the result depends on the kind alone. The
    // float kinds expect all-zero bits here, which is how a written -0.0 is expected back as +0.0.
    if (enc == std::string(1, '\0')) {
        switch (it.kind) {
        case kFloat:
            return Hex("\0\0\0\0", 4);
        case kDouble:
            return Hex("\0\0\0\0\0\0\0\0", 8);
        case kLongDouble:
            return Hex("\0\0\0\0\0\0\0\0\0\0", 10);
        case kString:
        case kStringPtr:
        case kWString:
        case kWStringPtr:
        case kBlob:
        case kBlobPtr:
            return "";
        default:
            return "0";
        }
    }
    switch (it.kind) {
    case kInt8:
        return std::to_string(static_cast<int8_t>(it.bits));
    case kInt16:
        return std::to_string(static_cast<int16_t>(it.bits));
    case kInt32:
        return std::to_string(static_cast<int32_t>(it.bits));
    case kInt64:
        return std::to_string(static_cast<int64_t>(it.bits));
    case kFloat:
        // Skips the type byte and compares the payload as bits, because a NaN would not compare
        // equal to itself as a number.
        return Hex(enc.data() + 1, 4);
    case kDouble:
        return Hex(enc.data() + 1, 8);
    case kLongDouble:
        return Hex(enc.data() + 1, 10);
    case kBool:
        return "1";
    case kString:
    case kStringPtr:
    case kBlob:
    case kBlobPtr:
        return Hex(it.run.data(), it.run.size());
    case kWString:
    case kWStringPtr:
        return Hex(it.wide.data(), 4 * it.wide.size());
    case kCodeFirst + 13:
    case kCodeFirst + 15:
        return "";
    default:
        // The remaining codes are unsigned, and Take left nothing above their width, so bits can
        // be printed as it stands.
        return std::to_string(it.bits);
    }
}

// Reads the item back with a member of its kind; false when the reader has no such member.
template <class R>
bool ReadAny(R& r, const Item& it, uint8_t variant, std::string& out, const byteEx* lendSource) {
    auto num = [](auto v) { return std::to_string(v); };
    switch (it.kind) {
    // A void item is the same zero byte as a false bool, so GetBool reads it and must give 0.
    case kVoid:
        out = num(int(r.GetBool()));
        return true;
    case kInt32:
        out = num(r.GetInt32());
        return true;
    case kInt64:
        out = num(r.GetInt64());
        return true;
    case kDouble: {
        const double d = r.GetDouble();
        out = Hex(&d, 8);
        return true;
    }
    case kBool:
        out = num(int(r.GetBool()));
        return true;
    case kString:
    case kStringPtr:
        // The requires test is settled at compile time for each reader type, so a reader without
        // the member skips this form and falls through to the next one. Bit 0 of variant asks for
        // the lent form, bit 1 for the returned string.
        if constexpr (requires { r.ReadStringRef(); }) {
            if (variant & 1) {
                const stringEx v = r.ReadStringRef();
                // A lent string must have no owner count and lie wholly inside the source buffer.
                // Readers that have ReadStringRef therefore need a non-null lendSource. Empty
                // strings are exempt, as they have no bytes to locate.
                if (v.Length() &&
                    (v.UseCount() != 0 || reinterpret_cast<const uint8_t*>(v.Data()) < lendSource->Data() ||
                     reinterpret_cast<const uint8_t*>(v.Data()) + v.Length() >
                         lendSource->Data() + lendSource->Length()))
                    Fail("a lent string does not view the source buffer");
                out = Hex(v.CStr(), v.Length());
                return true;
            }
        }
        if constexpr (requires { r.ReadString(); }) {
            if (variant & 2) {
                const stringEx v = r.ReadString();
                out = Hex(v.CStr(), v.Length());
                return true;
            }
        }
        {
            // Starts with old content so that a read which fails to replace it, above all with an
            // empty string, shows up in the comparison.
            stringEx v("reused", 6);
            r.ReadString(v);
            if (v.Data() && !v.IsTerminated()) Fail("a read string lacks its terminator");
            out = Hex(v.CStr(), v.Length());
        }
        return true;
    case kBlob:
    case kBlobPtr: {
        if constexpr (requires { r.ReadBlobRef(); }) {
            if (variant & 1) {
                const byteEx v = r.ReadBlobRef();
                out = Hex(v.CStr(), v.Length());
                return true;
            }
        }
        const byteEx v = r.ReadBlob();
        out = Hex(v.CStr(), v.Length());
        return true;
    }
    // This code and the small enum below stand ahead of the IgnoreNext test because they are read
    // from every reader type, not just the fuller ones.
    case kCodeFirst + 4:
        out = num(r.GetSize());
        return true;
    case kCodeFirst + 10:
        out = num(int(r.GetSmallEnum()));
        return true;
    default:
        break;
    }
    // The presence of IgnoreNext marks the readers with the full set of getters. The calls inside
    // are not compiled for the others, which end at the final return false.
    if constexpr (requires { r.IgnoreNext(); }) {
        switch (it.kind) {
        case kInt8:
            out = num(int(r.GetInt8()));
            return true;
        case kInt16:
            out = num(r.GetInt16());
            return true;
        case kFloat: {
            const float f = r.GetFloat();
            out = Hex(&f, 4);
            return true;
        }
        case kLongDouble: {
            const long double v = r.GetLongDouble();
            // Compares ten bytes, not sizeof v, since the padding behind them has no defined
            // content.
            out = Hex(&v, 10);
            return true;
        }
        case kWString:
        case kWStringPtr: {
            const wstringEx v = r.ReadWString();
            out = Hex(v.CStr(), 4 * v.Length());
            return true;
        }
        default:
            break;
        }
        switch (it.kind - kCodeFirst) {
        case 0:
            out = num(int(r.GetCtrlCode()));
            return true;
        case 1:
            out = num(r.GetSegNumber());
            return true;
        case 2:
            out = num(r.GetEnum());
            return true;
        case 3:
            out = num(r.GetID());
            return true;
        case 5:
            out = num(r.GetBigSize());
            return true;
        case 6:
            out = num(r.GetCommand());
            return true;
        case 7:
            out = num(r.GetBigID());
            return true;
        case 8:
            out = num(r.GetSmallID());
            return true;
        case 9:
            out = num(int(r.GetTinyID()));
            return true;
        case 11:
            out = num(int(r.GetSmallVersion()));
            return true;
        case 12:
            out = num(r.GetVersion());
            return true;
        case 13:
            r.GetEofSegNumber();
            out = "";
            return true;
        case 14:
            out = num(r.GetBigSegNumber());
            return true;
        case 15:
            r.GetEofBigSegNumber();
            out = "";
            return true;
        case 16:
            out = num(r.GetCompactCommand());
            return true;
        default:
            break;
        }
    }
    return false;
}

// Reads the items in order and compares each with Expected. The budget check at the end is reached
// only when no item made it stop early, because unread items leave budget behind.
template <class R>
void ReadBack(const char* name, R& r, const std::vector<Item>& items, uint8_t variant,
              const byteEx* lendSource, bool peek) {
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        if constexpr (requires { r.PeekType(); }) {
            if (peek) {
                // The type on the wire, not the item's kind: an int32 of 0 must peek as 0, while
                // an int32 of 5 peeks as 3.
                const int want = static_cast<uint8_t>(Encode(it)[0]);
                if (r.PeekType() != want)
                    Fail(std::string(name) + ": peeked type differs at item " + std::to_string(k));
                // With bit 2 set, items 1, 3, 5 and so on are skipped unread. IgnoreNext has to
                // step over the whole item, payload included, or the next peek or read goes wrong.
                if ((variant & 4) && (k & 1)) {
                    r.IgnoreNext();
                    continue;
                }
            }
        }
        std::string got;
        try {
            if (!ReadAny(r, it, variant, got, lendSource)) return; // no member of that kind: stop here
        } catch (const zrExp& e) {
            // The bytes were already checked against the encoder, so an exception while reading
            // them counts as a failure, not as rejected input.
            Fail(std::string(name) + ": item " + std::to_string(k) + " raised " +
                 std::string(e.GetMessage().CStr(), e.GetMessage().Length()));
        }
        const std::string want = Expected(it);
        if (got != want)
            Fail(std::string(name) + ": item " + std::to_string(k) + " kind " + std::to_string(it.kind) +
                 " read " + got + ", wrote " + want);
    }
    if (r.GetBudget() != 0) Fail(std::string(name) + ": budget left after reading everything");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t variant = data[0];
    Input in(data + 1, size - 1);
    std::vector<Item> items;
    while (in.More() && items.size() < 64) {
        Item it;
        // For example, byte 45 gives 45 % 32 = 13, which is kBlob.
        it.kind = in.Byte() % kKinds;
        switch (it.kind) {
        case kInt8:
            it.bits = in.Take(1);
            break;
        case kInt16:
            it.bits = in.Take(2);
            break;
        case kInt32:
        case kFloat:
            it.bits = in.Take(4);
            break;
        case kInt64:
        case kDouble:
            it.bits = in.Take(8);
            break;
        case kLongDouble:
            for (uint8_t& b : it.ext)
                b = in.Byte();
            break;
        case kBool:
            it.bits = in.Byte();
            break;
        case kString:
        case kStringPtr:
        case kBlob:
        case kBlobPtr:
            it.run = in.Run(in.Byte());
            break;
        case kWString:
        case kWStringPtr: {
            const std::string raw = in.Run(in.Byte());
            // Bytes that do not fill a 4-byte unit are consumed but dropped: a run of 10 gives two
            // wide characters.
            it.wide.resize(raw.size() / 4);
            std::memcpy(it.wide.data(), raw.data(), 4 * it.wide.size());
            break;
        }
        case kVoid:
            break;
        default:
            it.bits = in.Take(kCodeWidth[it.kind - kCodeFirst]);
            break;
        }
        items.push_back(std::move(it));
    }

    std::string expected;
    for (const Item& it : items)
        expected += Encode(it);
    const auto total = static_cast<int64_t>(expected.size());

    // Over CByteIO, unbounded.
    byteEx memBuf;
    CByteIO io(&memBuf);
    CISXFWriter<CByteIO> wm(kIsxfUnbounded, &io);
    for (const Item& it : items)
        PutAny(wm, it);
    // This buffer must stay unchanged from here on, as the data-source and CByteIO readers below
    // read from it.
    if (std::string(reinterpret_cast<const char*>(memBuf.CStr()), memBuf.Length()) != expected)
        Fail("CByteIO writer: " + Hex(memBuf.CStr(), memBuf.Length()) +
             "\n  encoder: " + Hex(expected.data(), expected.size()));
    if (wm.GetBudget() != kIsxfUnbounded) Fail("the unbounded budget changed");

    // Over a data sink, with exactly the size.
    byteEx sinkBuf;
    CGenericSeekableSink<CByteIO> sink{CByteIO(&sinkBuf)};
    CISXFWriter<TDataSink> ws(total, &sink);
    for (const Item& it : items)
        PutAny(ws, it);
    if (std::string(reinterpret_cast<const char*>(sinkBuf.CStr()), sinkBuf.Length()) != expected)
        Fail("data-sink writer differs from the encoder");
    if (ws.GetBudget() != 0) Fail("an exact budget was not used up");

    // One byte short: the last item is refused whole, the others are there, the budget is 0.
    if (!items.empty()) {
        // Every item encodes to at least one byte, so total - 1 is not negative and the items
        // before the last still fit.
        byteEx shortBuf;
        CByteIO sio(&shortBuf);
        CISXFWriter<CByteIO> wshort(total - 1, &sio);
        for (size_t k = 0; k + 1 < items.size(); ++k)
            PutAny(wshort, items[k]);
        const std::string last = Encode(items.back());
        try {
            PutAny(wshort, items.back());
            Fail("a budget one byte short was not refused");
        } catch (const isxfExp& e) {
            const std::string msg(e.GetMessage().CStr(), e.GetMessage().Length());
            // The bound is what would remain after the write. If the last item needs 9 bytes, 8
            // are left, and 8 - 9 gives -1 whatever the item's size.
            const std::string want = "CISXFBasic::_CheckBound - buffer overflow\n  expected size = " +
                                     std::to_string(last.size()) + "\n  check bound   = -1";
            if (msg != want || e.GetCode() != 2) Fail("refused item message: " + msg);
        }
        if (std::string(reinterpret_cast<const char*>(shortBuf.CStr()), shortBuf.Length()) !=
            expected.substr(0, expected.size() - last.size()))
            Fail("a refused item left bytes behind");
        // The refusal itself sets the budget to 0: the 8 bytes that were left in that example are
        // gone too, although nothing was written.
        if (wshort.GetBudget() != 0) Fail("the budget is not 0 after a refusal");
    }

    // Into the file, through its buffered sink.
    IsxfFuzz::FillScratch(nullptr, 0);
    {
        // The buffer holds 1 to 32 bytes, small enough for many items to straddle its edge. The
        // block ends before the file is read, because the sink may still hold bytes until then.
        CBufferedSeekableSink<CSysFile> fileSink(IsxfFuzz::ScratchFile(), 1 + (variant >> 3));
        int64_t budget = total;
        for (const Item& it : items)
            PutToFile(fileSink, budget, it);
        if (budget != 0) Fail("the file writers did not use up the exact budget");
    } // the sink writes out what it holds when it goes
    // One byte more than expected is requested, so a file that is too long returns a larger count
    // instead of passing unnoticed.
    std::string fileBytes(expected.size() + 1, '\0');
    const ssize_t got =
        pread(static_cast<int>(IsxfFuzz::ScratchFile().GetHandle()), fileBytes.data(), fileBytes.size(), 0);
    if (got != static_cast<ssize_t>(expected.size()) || fileBytes.compare(0, expected.size(), expected) != 0)
        Fail("the file holds other bytes than the encoder's");
    IsxfFuzz::ScratchFile().SeekFromBegin(0);

    // Read back by every instance, each given exactly the written size.
    {
        CMemSource src(memBuf);
        CISXFReader<TDataSource> r(total, &src);
        ReadBack("data source", r, items, variant, nullptr, true);
    }
    {
        IsxfFuzz::ShortSource src(reinterpret_cast<const uint8_t*>(expected.data()), expected.size(),
                                  variant * 0x2545F491u);
        CISXFReader<TDataSource> r(total, &src);
        // Flipping bit 2 makes this reader and the data-source reader above differ in skipping:
        // when this one peeks, exactly one of the two ignores the odd items and the other reads
        // them.
        ReadBack("short reads", r, items, variant ^ 4, nullptr, variant & 1);
    }
    {
        CByteIO rio(&memBuf);
        CISXFReader<CByteIO> r(total, &rio);
        // Passes memBuf as the lending source because it is the buffer behind this reader, which
        // lent strings have to point into.
        ReadBack("CByteIO", r, items, variant, &memBuf, false);
    }
    {
        // The read buffer is 1 to 64 bytes, shifted differently from the write buffer: variant 40
        // writes through 6 bytes and reads through 11, so items split at different places.
        CBufferedSeekableSource<CSysFile> src(IsxfFuzz::ScratchFile(), 1 + (variant >> 2));
        CISXFReader<CBufferedSeekableSource<CSysFile>> r(total, &src);
        ReadBack("buffered file", r, items, variant, nullptr, false);
    }
    {
        std::vector<uint8_t> raw(expected.begin(), expected.end());
        CRawMemIO mem(raw.data(), static_cast<int64_t>(raw.size()));
        CISXFReader<CRawMemIO> r(total, &mem);
        ReadBack("raw memory", r, items, variant, nullptr, false);
    }
    return 0;
}
