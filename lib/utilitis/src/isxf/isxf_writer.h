// CISXFWriter: writes ISXF items to a destination within the byte budget of CISXFBasic.
//
// A writer is a small value built on the stack around an existing destination for one run of
// writing; it owns nothing and buffers nothing. Each Put writes exactly one item (or the void item
// in its place) and charges the whole item before the first byte leaves, so a refused item leaves
// nothing behind. Three destinations are built:
//   TDataSink                           one Write per piece (type byte, fixed field, run data)
//   CByteIO                             at the position: one-byte pieces through PutByte, others
//                                       through Write (the buffer grows, items are appended)
//   CBufferedSeekableSink<CSysFile>     the registry's file output: PutVoid, PutString of a
//                                       stringEx, PutBlob of a byteEx and PutInt64 only
// Failures of the destination pass through unchanged, with what it already took left in place.
#pragma once

#include <cstring>
#include <type_traits>

#include "file/byteio.h"
#include "file/dataobj.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "isxf/isxf_basic.h"
#include "string/stringEx.h"

namespace Zorv {

namespace detail::isxf {

// How a destination takes the pieces of an item.
template <class Sink> struct SinkPieces {
    static void Byte(Sink& sink, uint8_t b) { sink.Write(&b, 1); }
    static void Field(Sink& sink, const void* p, uint64_t n) { sink.Write(p, n); }
};
template <> struct SinkPieces<CByteIO> {
    static void Byte(CByteIO& sink, uint8_t b) { sink.PutByte(b); }
    static void Field(CByteIO& sink, const void* p, uint64_t n) {
        if (n == 1)
            sink.PutByte(*static_cast<const uint8_t*>(p));
        else
            sink.Write(p, n);
    }
};

} // namespace detail::isxf

template <class Sink> class CISXFWriter : public CISXFBasic {
    // The file destination serves the registry's compiled files, which need four operations.
    static constexpr bool kFull = !std::is_same_v<Sink, CBufferedSeekableSink<CSysFile>>;

public:
    CISXFWriter(int64_t budgetBytes, Sink* sink) noexcept : CISXFBasic(budgetBytes), m_sink(sink) {}

    Sink* GetSink() const noexcept { return m_sink; }

    // ---- data items: zero, false and empty values become the void item ----
    void PutVoid() {
        _CheckBound(1);
        Pieces::Byte(*m_sink, isxfVoid);
    }
    void PutInt8(int8_t value)
        requires kFull
    {
        PutData(isxfInt8, value);
    }
    void PutInt16(int16_t value)
        requires kFull
    {
        PutData(isxfInt16, value);
    }
    void PutInt32(int32_t value)
        requires kFull
    {
        PutData(isxfInt32, value);
    }
    void PutInt64(const int64_t& value) { PutData(isxfInt64, value); }
    // Floating values that compare equal to zero (+0.0 and -0.0) are void; a NaN keeps its bits.
    void PutFloat(float value)
        requires kFull
    {
        PutData(isxfFloat, value);
    }
    void PutDouble(const double& value)
        requires kFull
    {
        PutData(isxfDouble, value);
    }
    // The 16-byte slot holds the 10 bytes of the extended value and 6 zero bytes.
    void PutLongDouble(const long double& value)
        requires kFull
    {
        if (value == 0.0L) return PutVoid();
        uint8_t slot[16] = {};
        std::memcpy(slot, &value, detail::isxf::kLongDoubleValueBytes);
        PutFixed(isxfLongDouble, slot, sizeof slot);
    }
    void PutBool(bool value)
        requires kFull
    {
        if (!value) return PutVoid();
        _CheckBound(1);
        Pieces::Byte(*m_sink, isxfBool);
    }

    void PutString(const stringEx& text) {
        PutRun(isxfString, "CISXFWriter::PutString", text.CStr(), text.Length());
    }
    void PutString(const char* text, uint32_t length)
        requires kFull
    {
        PutRun(isxfString, "CISXFWriter::PutString", text, length);
    }
    // Wide text goes out as its UTF-32 units, 4 little-endian bytes each.
    void PutWString(const wstringEx& text)
        requires kFull
    {
        PutWide(text.CStr(), text.Length());
    }
    void PutWString(const wchar_t* text, uint32_t units)
        requires kFull
    {
        PutWide(text, units);
    }
    void PutBlob(const byteEx& bytes) {
        PutRun(isxfBlob, "CISXFWriter::PutBlob", bytes.CStr(), bytes.Length());
    }
    void PutBlob(const void* bytes, uint32_t length)
        requires kFull
    {
        PutRun(isxfBlob, "CISXFWriter::PutBlob", bytes, length);
    }

    // ---- code items: always written with their type and payload ----
    void PutCtrlCode(uint8_t value)
        requires kFull
    {
        PutCode(isxfCtrlCode, value);
    }
    void PutSegNumber(uint16_t value)
        requires kFull
    {
        PutCode(isxfSegNumber, value);
    }
    void PutEnum(uint32_t value)
        requires kFull
    {
        PutCode(isxfEnum, value);
    }
    void PutID(uint32_t value)
        requires kFull
    {
        PutCode(isxfID, value);
    }
    void PutSize(uint32_t value)
        requires kFull
    {
        PutCode(isxfSize, value);
    }
    void PutBigSize(const uint64_t& value)
        requires kFull
    {
        PutCode(isxfBigSize, value);
    }
    void PutCommand(uint32_t value)
        requires kFull
    {
        PutCode(isxfCommand, value);
    }
    void PutBigID(const uint64_t& value)
        requires kFull
    {
        PutCode(isxfBigID, value);
    }
    void PutSmallID(uint16_t value)
        requires kFull
    {
        PutCode(isxfSmallID, value);
    }
    void PutTinyID(uint8_t value)
        requires kFull
    {
        PutCode(isxfTinyID, value);
    }
    void PutSmallEnum(uint8_t value)
        requires kFull
    {
        PutCode(isxfSmallEnum, value);
    }
    void PutSmallVersion(uint8_t value)
        requires kFull
    {
        PutCode(isxfSmallVersion, value);
    }
    void PutVersion(uint16_t value)
        requires kFull
    {
        PutCode(isxfVersion, value);
    }
    void PutEofSegNumber()
        requires kFull
    {
        PutMark(isxfEofSegNumber);
    }
    void PutBigSegNumber(uint32_t value)
        requires kFull
    {
        PutCode(isxfBigSegNumber, value);
    }
    void PutEofBigSegNumber()
        requires kFull
    {
        PutMark(isxfEofBigSegNumber);
    }
    void PutCompactCommand(uint16_t value)
        requires kFull
    {
        PutCode(isxfCompactCommand, value);
    }

private:
    using Pieces = detail::isxf::SinkPieces<Sink>;

    // Type byte and field; the field is the value's bytes in memory order (little-endian).
    void PutFixed(uint8_t type, const void* field, uint64_t width) {
        _CheckBound(1 + width);
        Pieces::Byte(*m_sink, type);
        Pieces::Field(*m_sink, field, width);
    }
    template <class T> void PutData(uint8_t type, const T& value) {
        if (value == T(0)) return PutVoid();
        PutFixed(type, &value, sizeof(T));
    }
    template <class T> void PutCode(uint8_t type, const T& value) { PutFixed(type, &value, sizeof(T)); }
    void PutMark(uint8_t type) {
        _CheckBound(1);
        Pieces::Byte(*m_sink, type);
    }

    // A run: type, 32-bit length, then the bytes. Lengths and charges are 64-bit; a run the length
    // field cannot hold is refused before the budget is touched.
    void PutRun(uint8_t type, const char* op, const void* data, uint64_t bytes) {
        if (bytes == 0) return PutVoid();
        if (bytes > kIsxfMaxRunBytes) detail::isxf::FailRunTooLong(op, bytes);
        _CheckBound(5 + bytes);
        const auto length = static_cast<uint32_t>(bytes);
        Pieces::Byte(*m_sink, type);
        Pieces::Field(*m_sink, &length, 4);
        m_sink->Write(data, bytes);
    }
    void PutWide(const wchar_t* text, uint64_t units) {
        static_assert(sizeof(wchar_t) == 4);
        if (units > kIsxfMaxWideUnits) detail::isxf::FailRunTooLong("CISXFWriter::PutWString", units * 4);
        PutRun(isxfWString, "CISXFWriter::PutWString", text, units * 4);
    }

    Sink* m_sink;
};

} // namespace Zorv
