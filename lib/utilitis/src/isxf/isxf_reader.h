// CISXFReader: takes ISXF items off a source one per call, checks each type byte against what the
// caller asks for and charges every byte it takes to the budget of CISXFBasic, before its fetch.
//
// Data reads (types 1 to 12) accept the void item as zero, false or empty; code reads (128 to 144)
// refuse it. A peek takes the next type byte, charges it once and holds it for the next read. Every
// fetch delivers its whole field or raises isxfExp 2 (isxf_fetch.h).
//
// Instances and their members:
//   any TDataSource-style source (Read)   every member
//   CByteIO                               the registry set (GetBool, GetInt32, GetInt64, GetDouble,
//                                         GetSize, GetSmallEnum, ReadString both forms, ReadBlob by
//                                         value) and the lending reads ReadStringRef / ReadBlobRef,
//                                         whose results view the CByteIO's buffer in place
//   CBufferedSeekableSource<CSysFile>     the registry set with ReadString by reference and
//   CRawMemIO                             ReadBlob in both forms
// A lent view stays valid only while the viewed buffer lives unchanged and unmoved; writing to it
// first gives it a copy of its own, and nothing is ever written through it into the source.
#pragma once

#include <cstring>
#include <type_traits>

#include "file/byteio.h"
#include "file/dataobj.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "isxf/isxf_basic.h"
#include "isxf/isxf_fetch.h"
#include "isxf/raw_mem_io.h"
#include "string/stringEx.h"

namespace Zorv {

template <class Source> class CISXFReader : public CISXFBasic {
    static constexpr bool kByteIO = std::is_same_v<Source, CByteIO>;
    static constexpr bool kFileSource = std::is_same_v<Source, CBufferedSeekableSource<CSysFile>>;
    static constexpr bool kRawMem = std::is_same_v<Source, CRawMemIO>;
    // Every member exists over a general data source; the three others carry the registry's set.
    static constexpr bool kFull = !kByteIO && !kFileSource && !kRawMem;

public:
    CISXFReader(int64_t budgetBytes, Source* source) noexcept : CISXFBasic(budgetBytes), m_source(source) {}

    Source* GetSource() const noexcept { return m_source; }
    // The type byte a peek holds, -1 when none.
    int32_t GetPeekedType() const noexcept { return m_peeked; }

    // ---- peeking: the next type byte is taken and charged once, then held ----
    int PeekType()
        requires kFull
    {
        if (m_peeked < 0) m_peeked = FetchTypeByte();
        return m_peeked;
    }
    bool IsNextVoid()
        requires kFull
    {
        return PeekType() == isxfVoid;
    }
    // Void passes for every type, the code types included.
    bool IsNextType(int type)
        requires kFull
    {
        const int t = PeekType();
        return t == type || t == isxfVoid;
    }
    bool IsNextInt8()
        requires kFull
    {
        return IsNextType(isxfInt8);
    }
    bool IsNextInt16()
        requires kFull
    {
        return IsNextType(isxfInt16);
    }
    bool IsNextInt32()
        requires kFull
    {
        return IsNextType(isxfInt32);
    }
    bool IsNextInt64()
        requires kFull
    {
        return IsNextType(isxfInt64);
    }
    bool IsNextFloat()
        requires kFull
    {
        return IsNextType(isxfFloat);
    }
    bool IsNextDouble()
        requires kFull
    {
        return IsNextType(isxfDouble);
    }
    bool IsNextLongDouble()
        requires kFull
    {
        return IsNextType(isxfLongDouble);
    }
    bool IsNextBool()
        requires kFull
    {
        return IsNextType(isxfBool);
    }
    bool IsNextString()
        requires kFull
    {
        return IsNextType(isxfString);
    }
    bool IsNextWString()
        requires kFull
    {
        return IsNextType(isxfWString);
    }
    bool IsNextBlob()
        requires kFull
    {
        return IsNextType(isxfBlob);
    }
    // Code types: the exact code only; void gives false.
    bool IsNextCtrlCode()
        requires kFull
    {
        return PeekType() == isxfCtrlCode;
    }
    bool IsNextSegNumber()
        requires kFull
    {
        return PeekType() == isxfSegNumber;
    }
    bool IsNextEnum()
        requires kFull
    {
        return PeekType() == isxfEnum;
    }
    bool IsNextID()
        requires kFull
    {
        return PeekType() == isxfID;
    }
    bool IsNextSize()
        requires kFull
    {
        return PeekType() == isxfSize;
    }
    bool IsNextBigSize()
        requires kFull
    {
        return PeekType() == isxfBigSize;
    }
    bool IsNextCommand()
        requires kFull
    {
        return PeekType() == isxfCommand;
    }
    bool IsNextBigID()
        requires kFull
    {
        return PeekType() == isxfBigID;
    }
    bool IsNextSmallID()
        requires kFull
    {
        return PeekType() == isxfSmallID;
    }
    bool IsNextTinyID()
        requires kFull
    {
        return PeekType() == isxfTinyID;
    }
    bool IsNextSmallEnum()
        requires kFull
    {
        return PeekType() == isxfSmallEnum;
    }
    bool IsNextSmallVersion()
        requires kFull
    {
        return PeekType() == isxfSmallVersion;
    }
    bool IsNextVersion()
        requires kFull
    {
        return PeekType() == isxfVersion;
    }
    bool IsNextEofSegNumber()
        requires kFull
    {
        return PeekType() == isxfEofSegNumber;
    }
    bool IsNextBigSegNumber()
        requires kFull
    {
        return PeekType() == isxfBigSegNumber;
    }
    bool IsNextEofBigSegNumber()
        requires kFull
    {
        return PeekType() == isxfEofBigSegNumber;
    }
    bool IsNextCompactCommand()
        requires kFull
    {
        return PeekType() == isxfCompactCommand;
    }

    // ---- the type test that begins every read ----
    // Takes the held type (clearing it) or fetches one. True when it is `expected`, false when it
    // is void; any other type raises isxfExp 1. The type byte is consumed in every case.
    bool _GetAndVerifyType(int expected) {
        int type = m_peeked;
        if (type >= 0)
            m_peeked = -1;
        else
            type = FetchTypeByte();
        if (type == expected) return true;
        if (type == isxfVoid) return false;
        detail::isxf::FailWrongType(expected, type);
    }

    // ---- data reads: void gives zero or false ----
    int8_t GetInt8()
        requires kFull
    {
        return GetData<int8_t>(isxfInt8);
    }
    int16_t GetInt16()
        requires kFull
    {
        return GetData<int16_t>(isxfInt16);
    }
    int32_t GetInt32() { return GetData<int32_t>(isxfInt32); }
    int64_t GetInt64() { return GetData<int64_t>(isxfInt64); }
    float GetFloat()
        requires kFull
    {
        return GetData<float>(isxfFloat);
    }
    double GetDouble() { return GetData<double>(isxfDouble); }
    // Only the first 10 bytes of the 16-byte slot carry the value.
    long double GetLongDouble()
        requires kFull
    {
        if (!_GetAndVerifyType(isxfLongDouble)) return 0.0L;
        uint8_t slot[16];
        FetchField(slot, sizeof slot);
        long double value = 0.0L;
        std::memcpy(&value, slot, detail::isxf::kLongDoubleValueBytes);
        return value;
    }
    bool GetBool() { return _GetAndVerifyType(isxfBool); }

    // ---- caller-buffer reads: count in bytes (wide: characters); a null buffer skips the run ----
    // The text is NUL-terminated; the capacity must hold the run and the terminator.
    uint32_t GetString(char* buffer, uint32_t capacity)
        requires kFull
    {
        if (!_GetAndVerifyType(isxfString)) {
            if (buffer && capacity) buffer[0] = '\0';
            return 0;
        }
        const uint32_t length = FetchLength();
        if (buffer && uint64_t(length) + 1 > capacity)
            detail::isxf::FailBufferTooSmall("CISXFReader::GetString", length, capacity);
        _CheckBound(length);
        if (!buffer) return SkipRun(length);
        buffer[length] = '\0';
        detail::isxf::Fetch(*m_source, buffer, length);
        return length;
    }
    // Capacity in characters; the text ends with a zero character. A length that is not a multiple
    // of 4 loses its last 1 to 3 bytes.
    uint32_t GetWString(wchar_t* buffer, uint32_t capacity)
        requires kFull
    {
        if (!_GetAndVerifyType(isxfWString)) {
            if (buffer && capacity) buffer[0] = L'\0';
            return 0;
        }
        const uint32_t length = FetchLength();
        if (buffer && uint64_t(length / 4) + 1 > capacity)
            detail::isxf::FailBufferTooSmall("CISXFReader::GetWString", length, uint64_t(capacity) * 4);
        _CheckBound(length);
        if (!buffer) return SkipRun(length);
        detail::isxf::Fetch(*m_source, buffer, length);
        buffer[length / 4] = L'\0';
        return length / 4;
    }
    // No terminator is written.
    uint32_t GetBlob(void* buffer, uint32_t capacity)
        requires kFull
    {
        if (!_GetAndVerifyType(isxfBlob)) return 0;
        const uint32_t length = FetchLength();
        if (buffer && length > capacity)
            detail::isxf::FailBufferTooSmall("CISXFReader::GetBlob", length, capacity);
        _CheckBound(length);
        if (!buffer) return SkipRun(length);
        detail::isxf::Fetch(*m_source, buffer, length);
        return length;
    }

    // ---- string-object reads: copies; void empties the target (or returns an empty object) ----
    void ReadString(stringEx& target) { ReadRun(target, isxfString); }
    stringEx ReadString()
        requires(kFull || kByteIO)
    {
        stringEx out;
        ReadRun(out, isxfString);
        return out;
    }
    void ReadWString(wstringEx& target)
        requires kFull
    {
        ReadRun(target, isxfWString);
    }
    wstringEx ReadWString()
        requires kFull
    {
        wstringEx out;
        ReadRun(out, isxfWString);
        return out;
    }
    void ReadBlob(byteEx& target)
        requires(!kByteIO)
    {
        ReadRun(target, isxfBlob);
    }
    byteEx ReadBlob() {
        byteEx out;
        ReadRun(out, isxfBlob);
        return out;
    }

    // ---- lending reads over CByteIO: the result views the run inside the source's buffer ----
    void ReadStringRef(stringEx& target)
        requires kByteIO
    {
        LendRun(target, isxfString);
    }
    stringEx ReadStringRef()
        requires kByteIO
    {
        stringEx out;
        LendRun(out, isxfString);
        return out;
    }
    void ReadBlobRef(byteEx& target)
        requires kByteIO
    {
        LendRun(target, isxfBlob);
    }
    byteEx ReadBlobRef()
        requires kByteIO
    {
        byteEx out;
        LendRun(out, isxfBlob);
        return out;
    }

    // ---- code reads: void raises isxfExp 1 with the operation's own message ----
    uint8_t GetCtrlCode()
        requires kFull
    {
        return GetCode<uint8_t>(isxfCtrlCode, "CISXFReader::GetCtrlCode - control code can't be void");
    }
    uint16_t GetSegNumber()
        requires kFull
    {
        return GetCode<uint16_t>(isxfSegNumber, "CISXFReader::GetSegNumber - segment number can't be void");
    }
    uint32_t GetEnum()
        requires kFull
    {
        return GetCode<uint32_t>(isxfEnum, "CISXFReader::GetEnum - enumeration can't be void");
    }
    uint32_t GetID()
        requires kFull
    {
        return GetCode<uint32_t>(isxfID, "CISXFReader::GetID - identification can't be void");
    }
    uint32_t GetSize() { return GetCode<uint32_t>(isxfSize, "CISXFReader::GetSize - size can't be void"); }
    uint64_t GetBigSize()
        requires kFull
    {
        return GetCode<uint64_t>(isxfBigSize, "CISXFReader::GetBigSize - big size can't be void");
    }
    uint32_t GetCommand()
        requires kFull
    {
        return GetCode<uint32_t>(isxfCommand, "CISXFReader::GetCommand - command code can't be void");
    }
    uint64_t GetBigID()
        requires kFull
    {
        return GetCode<uint64_t>(isxfBigID, "CISXFReader::GetBigID - identification can't be void");
    }
    uint16_t GetSmallID()
        requires kFull
    {
        return GetCode<uint16_t>(isxfSmallID, "CISXFReader::GetSmallID - small identification can't be void");
    }
    uint8_t GetTinyID()
        requires kFull
    {
        return GetCode<uint8_t>(isxfTinyID, "CISXFReader::GetTinyID - tiny identification can't be void");
    }
    uint8_t GetSmallEnum() {
        return GetCode<uint8_t>(isxfSmallEnum, "CISXFReader::GetSmallEnum - small enumeration can't be void");
    }
    uint8_t GetSmallVersion()
        requires kFull
    {
        return GetCode<uint8_t>(isxfSmallVersion,
                                "CISXFReader::GetSmallVersion - small version can't be void");
    }
    uint16_t GetVersion()
        requires kFull
    {
        return GetCode<uint16_t>(isxfVersion, "CISXFReader::GetVersion - version can't be void");
    }
    void GetEofSegNumber()
        requires kFull
    {
        if (!_GetAndVerifyType(isxfEofSegNumber))
            detail::isxf::FailVoidCode("CISXFReader::GetEofSegNumber - segment ending number can't be void");
    }
    uint32_t GetBigSegNumber()
        requires kFull
    {
        return GetCode<uint32_t>(isxfBigSegNumber,
                                 "CISXFReader::GetBigSegNumber - big segment number can't be void");
    }
    void GetEofBigSegNumber()
        requires kFull
    {
        if (!_GetAndVerifyType(isxfEofBigSegNumber))
            detail::isxf::FailVoidCode(
                "CISXFReader::GetEofBigSegNumber - big segment ending number can't be void");
    }
    uint16_t GetCompactCommand()
        requires kFull
    {
        return GetCode<uint16_t>(isxfCompactCommand,
                                 "CISXFReader::GetCompactCommand - compact command code can't be void");
    }

    // ---- skipping: consumes one item of any assigned type ----
    // An unassigned type raises isxfExp 3 and stays held, so a repeated call raises again without
    // fetching anything.
    void IgnoreNext()
        requires kFull
    {
        const int type = PeekType();
        const int width = IsxfPayloadWidth(type);
        if (width == kIsxfUnassigned) detail::isxf::FailUnknownType(type);
        if (type == isxfVoid) {
            m_peeked = -1;
            return;
        }
        _GetAndVerifyType(type);
        if (width == kIsxfRun) {
            const uint32_t length = FetchLength();
            _CheckBound(length);
            SkipRun(length);
        } else if (width > 0) {
            _CheckBound(static_cast<uint64_t>(width));
            detail::isxf::Skip(*m_source, static_cast<uint64_t>(width));
        }
    }

private:
    int FetchTypeByte() {
        _CheckBound(1);
        uint8_t type;
        detail::isxf::Fetch(*m_source, &type, 1);
        return type;
    }
    // A fixed field: charged, then fetched whole.
    void FetchField(void* out, uint64_t width) {
        _CheckBound(width);
        detail::isxf::Fetch(*m_source, out, width);
    }
    uint32_t FetchLength() {
        uint32_t length;
        FetchField(&length, 4);
        return length;
    }
    uint32_t SkipRun(uint32_t length) {
        detail::isxf::Skip(*m_source, length);
        return 0;
    }
    template <class T> T GetData(int type) {
        if (!_GetAndVerifyType(type)) return T(0);
        T value;
        FetchField(&value, sizeof(T));
        return value;
    }
    template <class T> T GetCode(int type, const char* voidMessage) {
        if (!_GetAndVerifyType(type)) detail::isxf::FailVoidCode(voidMessage);
        T value;
        FetchField(&value, sizeof(T));
        return value;
    }

    // Capacity in elements given to a target for a run of `bytes` bytes: a string keeps room for
    // the terminator and one more, wide text for three more characters.
    template <class D> static uint64_t RunCapacity(uint64_t bytes) noexcept {
        if constexpr (std::is_same_v<D, stringEx>)
            return bytes + 2;
        else if constexpr (std::is_same_v<D, wstringEx>)
            return bytes / 4 + 3;
        else
            return bytes;
    }
    template <class D> void ReadRun(D& target, int type) {
        if (!_GetAndVerifyType(type)) {
            target.Clear();
            return;
        }
        const uint32_t length = FetchLength();
        _CheckBound(length);
        detail::isxf::FetchRun(*m_source, target, length, RunCapacity<D>(length));
    }
    template <class D> void LendRun(D& target, int type) {
        if (!_GetAndVerifyType(type)) {
            target.Clear();
            return;
        }
        const uint32_t length = FetchLength();
        _CheckBound(length);
        const uint8_t* p = detail::isxf::Take(*m_source, length);
        using T = std::remove_const_t<std::remove_pointer_t<decltype(target.Data())>>;
        target.AssignWrap(reinterpret_cast<const T*>(p), length);
    }

    Source* m_source;
    int32_t m_peeked = -1;
};

} // namespace Zorv
