// The ISXF reader against itself: one byte stream and one script of reads run through five readers
// (a data source delivering whole reads, a data source delivering short reads, CByteIO, the buffered
// file source and CRawMemIO). After every step all readers that have the member must agree on the
// result or the exception (class, code, message), the budget, the held type, the target's text and
// the bytes consumed. A reader without a member drops out at that step.
//
// Input: byte 0 chooses the budget, byte 1 the short-read pattern and the file buffer size, byte 2
// is the script's length; the script follows, the stream is the rest.
#include "isxf/isxf_reader.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "file/seekable.h"
#include "isxf_fuzz.h"

using namespace Zorv;
using IsxfFuzz::Fail;
using IsxfFuzz::Hex;
using IsxfFuzz::Outcome;
using IsxfFuzz::Text;

namespace {

// Held for the whole process, so a slot copied from it is not the sole owner of the block. A
// reader that wrote into such a target without first taking its own block would change this text
// for later steps and later inputs too.
const stringEx& SharedText() {
    static const stringEx s("shared text", 11);
    return s;
}
const wstringEx& SharedWide() {
    static const wstringEx s(L"shared", 6);
    return s;
}
const byteEx& SharedBytes() {
    static const byteEx b(reinterpret_cast<const uint8_t*>("\x01\x02\x03"), 3);
    return b;
}

// Four targets of each kind: empty, sharing its block, private with spare room, borrowed.
struct Slots {
    // The low two bits of a step's argument index these arrays. A slot keeps what an earlier step
    // read into it, so the next read into the same slot starts from that state and not from the
    // one the constructor set.
    stringEx s[4];
    wstringEx w[4];
    byteEx b[4];
    Slots() {
        s[1] = SharedText();
        s[2].Assign("old", 3);
        // Three characters in a block reserved for 100 leave room for a later read to reuse the
        // block, which is a different path from allocating anew.
        s[2].ReserveExact(100);
        // The slot points at literal memory, so a read into it has to replace the pointer; writing
        // through it would hit read-only storage.
        s[3] = stringEx::WrapLiteral("lit");
        w[1] = SharedWide();
        w[2].Assign(L"old", 3);
        w[2].ReserveExact(100);
        w[3] = wstringEx::WrapLiteral(L"lit");
        b[1] = SharedBytes();
        b[2].Assign(reinterpret_cast<const uint8_t*>("old"), 3);
        b[2].ReserveExact(100);
        b[3] = byteEx::WrapMemory(reinterpret_cast<const uint8_t*>("lit"), 3);
    }
};

// Turns a value into text that differs whenever the value does. Floating-point values are shown by
// their bytes, since std::to_string keeps six decimals and would print 1e-9 and 0.0 alike, and
// bytes also tell -0.0 from 0.0 and one NaN from another. For long double 10 bytes are taken, the
// value part of the x87 format; the rest is padding with no defined content.
template <class T> std::string Num(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return Hex(&v, std::is_same_v<T, long double> ? 10 : sizeof(T));
    else
        return std::to_string(v);
}

// A script byte modulo opCount selects the operation, so inserting or reordering entries changes
// what existing inputs do. The entries up to opLendBlob are handled in Step's first switch, for
// every reader type; those after it need a reader that has IgnoreNext.
enum Op {
    opGetBool,
    opGetInt32,
    opGetInt64,
    opGetDouble,
    opGetSize,
    opGetSmallEnum,
    opReadStringRef,   // ReadString into a slot
    opReadStringValue, // ReadString()
    opReadBlobRef,     // ReadBlob into a slot (the CByteIO reader lends)
    opReadBlobValue,   // ReadBlob()
    opLendString,      // CByteIO: ReadStringRef into a slot; the others copy
    opLendBlob,        // CByteIO: ReadBlobRef (both forms); the others copy
    opPeekType,
    opIsNextVoid,
    opIsNextType,
    opIsNextSize,
    opIsNextString,
    opGetInt8,
    opGetInt16,
    opGetFloat,
    opGetLongDouble,
    opGetString,
    opGetWString,
    opGetBlob,
    opReadWStringRef,
    opReadWStringValue,
    opIgnoreNext,
    opCodeFirst, // the code reads other than GetSize and GetSmallEnum
    // The 15 must match cases 0 to 14 of the last switch in Step. With opCodeFirst at 27 the count
    // is 42, so script byte 70 gives operation 28, which is case 1, GetSegNumber.
    opCount = opCodeFirst + 15,
};

// Runs one step; false when the reader has no member for it. `lent` receives a lent result.
template <class R>
bool Step(R& r, Slots& slots, int op, uint8_t arg, std::string& out, const byteEx* source) {
    // Bits 0 and 1 pick the slot. In the lending operations bit 2 picks the form that returns a
    // value, in which case the slot stays untouched.
    const int slot = arg & 3;
    // Does nothing for readers that were given no source buffer, nor for an empty result, whose
    // pointer need not lie anywhere. Fail aborts and does not throw, so calling this inside
    // Outcome cannot turn a failed check into an ordinary result.
    auto lentCheck = [&](const auto& view) {
        // A lent result is borrowed and lies inside the source buffer.
        if (!source || view.Length() == 0) return;
        const auto* p = reinterpret_cast<const uint8_t*>(view.Data());
        if (view.UseCount() != 0 || p < source->Data() ||
            p + view.Length() > source->Data() + source->Length())
            Fail("a lent view does not point into the source buffer");
    };
    // These cases are compiled for every reader type, so each call here must exist in all of them
    // or sit behind a requires test with a fallback that yields the same text.
    switch (op) {
    case opGetBool:
        out = Outcome([&] { return Num(int(r.GetBool())); });
        return true;
    case opGetInt32:
        out = Outcome([&] { return Num(r.GetInt32()); });
        return true;
    case opGetInt64:
        out = Outcome([&] { return Num(r.GetInt64()); });
        return true;
    case opGetDouble:
        out = Outcome([&] { return Num(r.GetDouble()); });
        return true;
    case opGetSize:
        out = Outcome([&] { return Num(r.GetSize()); });
        return true;
    case opGetSmallEnum:
        out = Outcome([&] { return Num(int(r.GetSmallEnum())); });
        return true;
    case opReadStringRef:
        out = Outcome([&] {
            r.ReadString(slots.s[slot]);
            return std::string();
        });
        // The slot's text is added after a failure as well, so the readers must also agree on what
        // a raised exception leaves in the target.
        out += " " + Text(slots.s[slot]);
        if (slots.s[slot].Data() && !slots.s[slot].IsBorrowed() && !slots.s[slot].IsTerminated())
            Fail("a copied string lacks its terminator");
        return true;
    case opReadStringValue:
        // A reader without the value form reads into a fresh string instead. Both branches produce
        // the same kind of text, so the results stay comparable and the reader does not drop out.
        if constexpr (requires { r.ReadString(); }) {
            out = Outcome([&] { return Text(r.ReadString()); });
        } else {
            out = Outcome([&] {
                stringEx s;
                r.ReadString(s);
                return Text(s);
            });
        }
        return true;
    case opReadBlobRef:
    case opLendBlob:
        // Chosen at compile time by whether the reader can lend. Both operations share the code,
        // but bit 2 of the argument counts for opLendBlob alone; opReadBlobRef goes on to the slot
        // form.
        if constexpr (requires { r.ReadBlobRef(slots.b[0]); }) {
            if (op == opLendBlob && (arg & 4)) {
                out = Outcome([&] {
                    byteEx v = r.ReadBlobRef();
                    // Checked inside the call because the view is gone once the lambda returns its
                    // text.
                    lentCheck(v);
                    return Text(v);
                });
                return true;
            }
            out = Outcome([&] {
                r.ReadBlobRef(slots.b[slot]);
                return std::string();
            });
            // The lambda returns an empty string, so success reads exactly "ok ". After a failure
            // the slot may still hold older content, such as the wrapped literal of slot 3, which
            // does not lie in the source buffer.
            if (out == "ok ") lentCheck(slots.b[slot]);
        } else {
            if (op == opLendBlob && (arg & 4)) {
                out = Outcome([&] { return Text(r.ReadBlob()); });
                return true;
            }
            out = Outcome([&] {
                r.ReadBlob(slots.b[slot]);
                return std::string();
            });
        }
        out += " " + Text(slots.b[slot]);
        return true;
    case opReadBlobValue:
        out = Outcome([&] { return Text(r.ReadBlob()); });
        return true;
    case opLendString:
        // Same scheme as for blobs: a lending reader has its view checked, another copies, and
        // both report the same text for the same field.
        if constexpr (requires { r.ReadStringRef(slots.s[0]); }) {
            if (arg & 4) {
                out = Outcome([&] {
                    stringEx v = r.ReadStringRef();
                    lentCheck(v);
                    return Text(v);
                });
                return true;
            }
            out = Outcome([&] {
                r.ReadStringRef(slots.s[slot]);
                return std::string();
            });
            if (out == "ok ") lentCheck(slots.s[slot]);
        } else {
            if (arg & 4) {
                out = Outcome([&] {
                    stringEx v;
                    r.ReadString(v);
                    return Text(v);
                });
                return true;
            }
            out = Outcome([&] {
                r.ReadString(slots.s[slot]);
                return std::string();
            });
        }
        out += " " + Text(slots.s[slot]);
        return true;
    default:
        break;
    }
    // IgnoreNext stands for the whole remaining set of members. For a reader without it this block
    // is discarded at compile time, so the missing calls are not instantiated and control falls
    // through to the final return.
    if constexpr (requires { r.IgnoreNext(); }) {
        switch (op) {
        case opPeekType:
            out = Outcome([&] { return Num(r.PeekType()); });
            return true;
        case opIsNextVoid:
            out = Outcome([&] { return Num(int(r.IsNextVoid())); });
            return true;
        case opIsNextType:
            out = Outcome([&] { return Num(int(r.IsNextType(arg))); });
            return true;
        case opIsNextSize:
            out = Outcome([&] { return Num(int(r.IsNextSize())); });
            return true;
        case opIsNextString:
            out = Outcome([&] { return Num(int(r.IsNextString())); });
            return true;
        case opGetInt8:
            out = Outcome([&] { return Num(int(r.GetInt8())); });
            return true;
        case opGetInt16:
            out = Outcome([&] { return Num(r.GetInt16()); });
            return true;
        case opGetFloat:
            out = Outcome([&] { return Num(r.GetFloat()); });
            return true;
        case opGetLongDouble:
            out = Outcome([&] { return Num(r.GetLongDouble()); });
            return true;
        case opGetString: {
            char buf[256];
            // Argument 255 turns the call into one with a null buffer and size 0. Other arguments
            // are passed as the size, at most 254, which fits the 256 elements of the buffer.
            const bool null = arg == 255;
            out = Outcome([&] {
                const uint32_t n = r.GetString(null ? nullptr : buf, null ? 0 : arg);
                // With a null buffer nothing can be inspected, and with size 0 there is no room
                // for a terminator, so only the returned number is compared.
                if (null || (n == 0 && arg == 0)) return Num(n);
                if (buf[n] != '\0') Fail("GetString left no terminator");
                return Num(n) + " " + Hex(buf, n);
            });
            return true;
        }
        case opGetWString: {
            wchar_t buf[256];
            const bool null = arg == 255;
            out = Outcome([&] {
                const uint32_t n = r.GetWString(null ? nullptr : buf, null ? 0 : arg);
                if (null || (n == 0 && arg == 0)) return Num(n);
                if (buf[n] != L'\0') Fail("GetWString left no terminator");
                // Four bytes per element, the size of wchar_t on Linux.
                return Num(n) + " " + Hex(buf, 4 * n);
            });
            return true;
        }
        case opGetBlob: {
            uint8_t buf[256];
            const bool null = arg == 255;
            out = Outcome([&] {
                const uint32_t n = r.GetBlob(null ? nullptr : buf, null ? 0 : arg);
                // A blob carries no terminator, so the bytes are compared without the extra check
                // that the two string reads make.
                return null ? Num(n) : Num(n) + " " + Hex(buf, n);
            });
            return true;
        }
        case opReadWStringRef:
            out = Outcome([&] {
                r.ReadWString(slots.w[slot]);
                return std::string();
            });
            out += " " + Text(slots.w[slot]);
            return true;
        case opReadWStringValue:
            out = Outcome([&] { return Text(r.ReadWString()); });
            return true;
        case opIgnoreNext:
            out = Outcome([&] {
                r.IgnoreNext();
                return std::string();
            });
            return true;
        default:
            break;
        }
        // Case numbers are offsets from opCodeFirst; a new case also needs opCount raised, or no
        // script byte will reach it.
        switch (op - opCodeFirst) {
        case 0:
            out = Outcome([&] { return Num(int(r.GetCtrlCode())); });
            return true;
        case 1:
            out = Outcome([&] { return Num(r.GetSegNumber()); });
            return true;
        case 2:
            out = Outcome([&] { return Num(r.GetEnum()); });
            return true;
        case 3:
            out = Outcome([&] { return Num(r.GetID()); });
            return true;
        case 4:
            out = Outcome([&] { return Num(r.GetBigSize()); });
            return true;
        case 5:
            out = Outcome([&] { return Num(r.GetCommand()); });
            return true;
        case 6:
            out = Outcome([&] { return Num(r.GetBigID()); });
            return true;
        case 7:
            out = Outcome([&] { return Num(r.GetSmallID()); });
            return true;
        case 8:
            out = Outcome([&] { return Num(int(r.GetTinyID())); });
            return true;
        case 9:
            out = Outcome([&] { return Num(int(r.GetSmallVersion())); });
            return true;
        case 10:
            out = Outcome([&] { return Num(r.GetVersion()); });
            return true;
        case 11:
            out = Outcome([&] {
                // There is no value to show, so the comparison rests on success or the exception,
                // together with the budget and position checked by the caller.
                r.GetEofSegNumber();
                return std::string();
            });
            return true;
        case 12:
            out = Outcome([&] { return Num(r.GetBigSegNumber()); });
            return true;
        case 13:
            out = Outcome([&] {
                r.GetEofBigSegNumber();
                return std::string();
            });
            return true;
        case 14:
            out = Outcome([&] { return Num(r.GetCompactCommand()); });
            return true;
        default:
            break;
        }
    }
    // Reached by readers without IgnoreNext. A full reader has returned by now for each operation
    // below opCount, and out is left as it was.
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t budgetMode = data[0], config = data[1];
    // The length is cut to what is there: with 10 input bytes and a length byte of 20 the script
    // gets 7 bytes and the stream is empty.
    const size_t scriptLen = std::min<size_t>(data[2], size - 3);
    const uint8_t* script = data + 3;
    const uint8_t* stream = script + scriptLen;
    const size_t streamLen = size - 3 - scriptLen;

    int64_t budget;
    // The low two bits choose the mode and the upper six give a number from 0 to 63. Byte 14 is
    // mode 2 with number 3, so a 10-byte stream gets a budget of 7 and runs out of budget before
    // it runs out of data.
    switch (budgetMode & 3) {
    case 0:
        budget = kIsxfUnbounded;
        break;
    case 1:
        budget = static_cast<int64_t>(streamLen);
        break;
    case 2:
        budget = static_cast<int64_t>(streamLen) - (budgetMode >> 2);
        break;
    default:
        budget = budgetMode >> 2;
        break;
    }

    // The raw block is a copy of exactly the stream's bytes, so the sanitizer sees any read past it.
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(streamLen ? streamLen : 1));
    if (streamLen) std::memcpy(raw, stream, streamLen);
    // This and the next object are each built from the stream. If one were a copy of the other
    // they could share a block, and the comparison at the end would miss a write.
    const byteEx original(stream, streamLen);
    byteEx buffer(stream, streamLen);
    // The scratch file is reused across inputs, so it must be refilled and rewound before the
    // buffered source starts reading from it.
    IsxfFuzz::FillScratch(stream, streamLen);

    CMemSource whole(original);
    // The product spreads the config byte over the pattern's 3-bit groups. Config 0 gives chunks
    // of one byte throughout; config 1 ends in the bits 110 001, so the first two reads deliver at
    // most 2 and 7 bytes.
    IsxfFuzz::ShortSource pieces(stream, streamLen, config * 0x9E3779B1u);
    CByteIO io(&buffer);
    // Mostly a usual read-ahead buffer; sometimes a tiny one, so that fetches straddle refills.
    CBufferedSeekableSource<CSysFile> file(IsxfFuzz::ScratchFile(), (config & 32) ? 1 + (config & 31) : 4096);
    CRawMemIO mem(raw, static_cast<int64_t>(streamLen));

    CISXFReader<TDataSource> rWhole(budget, &whole);
    CISXFReader<TDataSource> rPieces(budget, &pieces);
    CISXFReader<CByteIO> rIo(budget, &io);
    CISXFReader<CBufferedSeekableSource<CSysFile>> rFile(budget, &file);
    CISXFReader<CRawMemIO> rMem(budget, &mem);
    // Each reader has its own targets, because a result may depend on what that reader's earlier
    // steps left there.
    Slots sWhole, sPieces, sIo, sFile, sMem;
    // Indexed by the number passed to check; entry 0 belongs to the reference reader and is not
    // consulted.
    bool active[5] = {true, true, true, true, true};

    int failuresInARow = 0;
    // A step is two bytes, operation and argument; an odd last byte gets argument 0. The bytes 21
    // and 255, for instance, ask GetString for a length through a null buffer.
    for (size_t i = 0; i < scriptLen; i += 2) {
        const int op = script[i] % opCount;
        const uint8_t arg = i + 1 < scriptLen ? script[i + 1] : 0;
        std::string ref, got;
        // The whole-read reader sets the expected outcome. It must have every member that another
        // reader has, since a step it could not run would leave ref empty and no outcome text is
        // empty.
        Step(rWhole, sWhole, op, arg, ref, nullptr);
        const int64_t consumed = whole.Tell();
        // Runs the step on one reader and compares it with the reference. The position comes as a
        // callable because the sources report it in different ways and it has to be taken after
        // the step.
        auto check = [&](int k, auto& reader, Slots& slots, const byteEx* lendSource, auto position) {
            if (!active[k]) return;
            if (!Step(reader, slots, op, arg, got, lendSource)) {
                // Dropping out is final: having skipped an item the others read, this reader would
                // be at another place in the stream from here on.
                active[k] = false;
                return;
            }
            if (got != ref)
                Fail("reader " + std::to_string(k) + " step " + std::to_string(i / 2) + " op " +
                     std::to_string(op) + ":\n  expected " + ref + "\n  got      " + got);
            if (reader.GetBudget() != rWhole.GetBudget() || reader.GetPeekedType() != rWhole.GetPeekedType())
                Fail("reader " + std::to_string(k) + " budget or held type differs after op " +
                     std::to_string(op));
            // The rfind call with position 0 tests for a prefix. The prefix is built from
            // Outcome's format and the reader's own message, so changing either stops it from
            // matching, and position differences after a truncated field would then be reported as
            // failures.
            if (ref.rfind("isxfExp 2 CISXFReader::_Fetch", 0) != 0 && position() != consumed)
                Fail("reader " + std::to_string(k) + " consumed " + std::to_string(position()) +
                     " instead of " + std::to_string(consumed) + " after op " + std::to_string(op));
        };
        check(1, rPieces, sPieces, nullptr, [&] { return static_cast<int64_t>(pieces.Consumed()); });
        check(2, rIo, sIo, &buffer, [&] { return io.GetPosition(); });
        check(3, rFile, sFile, nullptr, [&] { return file.Tell(); });
        check(4, rMem, sMem, nullptr, [&] { return mem.GetPosition(); });
        // Testing the reference is enough, as every reader still active has just been found to
        // have the same budget.
        if (rWhole.GetBudget() < 0 && rWhole.GetBudget() != kIsxfUnbounded) Fail("negative budget");
        // A stream that ended inside a field leaves the stream readers and the memory readers at
        // different places (the former consumed what was there): the comparison ends here.
        if (ref.rfind("isxfExp 2 CISXFReader::_Fetch", 0) == 0) break;
        // Raising is slow under the sanitizers, and a reader that keeps failing (an exhausted budget
        // fails every later fetch) teaches nothing new.
        failuresInARow = ref.rfind("ok", 0) == 0 ? 0 : failuresInARow + 1;
        // Any success resets the count, so it takes four failing steps in a row to end the run.
        if (failuresInARow == 4) break;
    }
    // Lent views stay in the CByteIO reader's slots and become targets of later reads. A read that
    // wrote through such a view would alter the buffer itself, which this comparison catches.
    if (buffer.Length() != original.Length() ||
        (streamLen && std::memcmp(buffer.Data(), original.Data(), streamLen) != 0))
        Fail("the CByteIO buffer was changed by reading");
    std::free(raw);
    return 0;
}
