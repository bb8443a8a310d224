// The ISXF item stream's common ground: the type codes, the payload width of each, the byte budget
// that every reader and writer carries (CISXFBasic) and the raising of isxfExp.
//
// A stream is a bare concatenation of items: one type byte, then a payload whose size follows from
// the type, or for the three run types (string, wide string, blob) from a 32-bit length at its start.
// Every multi-byte field is little-endian. Data items (1 to 12) whose value is zero, false or empty
// are written as the single void byte 0; code items (128 to 144) are always written in full.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

#include "error/zrExp.h"

namespace Zorv {

static_assert(std::endian::native == std::endian::little,
              "the item payloads are copied in memory order, which must be little-endian");

enum ISXFDataType : uint8_t {
    isxfVoid = 0,
    isxfInt8 = 1,
    isxfInt16 = 2,
    isxfInt32 = 3,
    isxfInt64 = 5,
    isxfFloat = 6,
    isxfDouble = 7,
    isxfLongDouble = 8,
    isxfBool = 9,
    isxfString = 10,
    isxfWString = 11,
    isxfBlob = 12,
    isxfCtrlCode = 128,
    isxfSegNumber = 129,
    isxfEnum = 130,
    isxfID = 131,
    isxfSize = 132,
    isxfBigSize = 133,
    isxfCommand = 134,
    isxfBigID = 135,
    isxfSmallID = 136,
    isxfTinyID = 137,
    isxfSmallEnum = 138,
    isxfSmallVersion = 139,
    isxfVersion = 140,
    isxfEofSegNumber = 141,
    isxfBigSegNumber = 142,
    isxfEofBigSegNumber = 143,
    isxfCompactCommand = 144,
};

// Bytes after the type byte for the fixed-size types (0 for void, true and the two end marks);
// kIsxfRun for the three run types; kIsxfUnassigned for the codes no item uses (4, 13-127, 145-255).
inline constexpr int kIsxfRun = -1;
inline constexpr int kIsxfUnassigned = -2;
constexpr int IsxfPayloadWidth(int type) noexcept {
    switch (type) {
    case isxfVoid:
    case isxfBool:
    case isxfEofSegNumber:
    case isxfEofBigSegNumber:
        return 0;
    case isxfInt8:
    case isxfCtrlCode:
    case isxfTinyID:
    case isxfSmallEnum:
    case isxfSmallVersion:
        return 1;
    case isxfInt16:
    case isxfSegNumber:
    case isxfSmallID:
    case isxfVersion:
    case isxfCompactCommand:
        return 2;
    case isxfInt32:
    case isxfFloat:
    case isxfEnum:
    case isxfID:
    case isxfSize:
    case isxfCommand:
    case isxfBigSegNumber:
        return 4;
    case isxfInt64:
    case isxfDouble:
    case isxfBigSize:
    case isxfBigID:
        return 8;
    case isxfLongDouble:
        return 16;
    case isxfString:
    case isxfWString:
    case isxfBlob:
        return kIsxfRun;
    default:
        return kIsxfUnassigned;
    }
}

// isxfExp codes.
inline constexpr int32 kIsxfWrongType = 1;   // not the type asked for, or a void code item
inline constexpr int32 kIsxfOverflow = 2;    // budget, caller buffer, run length or end of data
inline constexpr int32 kIsxfUnknownType = 3; // an unassigned type code met while skipping

// The budget value that means no bound (the library's NumericConstants.Min).
inline constexpr int64_t kIsxfUnbounded = INT64_MIN;

// Runs the format can hold: the length field and the writer's charge (5 + n) are 32-bit counts.
inline constexpr uint64_t kIsxfMaxRunBytes = 0xFFFFFFFFull - 5; // 2^32 - 6
inline constexpr uint64_t kIsxfMaxWideUnits = (1ull << 30) - 2; // 4 bytes each

namespace detail::isxf {

// The x87 extended value is the first 10 bytes of a long double object; the rest is padding.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) == 16,
              "long double must be the x87 80-bit extended format in a 16-byte object");
inline constexpr uint64_t kLongDoubleValueBytes = 10;

// Raising helpers, kept out of line so that the inline read and write paths stay small.
// "CISXFBasic::_CheckBound - buffer overflow" with the size and the budget it would have left.
[[noreturn]] void FailBound(uint64_t size, int64_t budget);
// "CISXFReader::_GetAndVerifyType - wrong data type" with both codes.
[[noreturn]] void FailWrongType(int expected, int real);
// A code item that is void: the reading operation's own one-line message.
[[noreturn]] void FailVoidCode(const char* message);
// "<op> - overflow: buffer too small" with the run's length and the caller's capacity.
[[noreturn]] void FailBufferTooSmall(const char* op, uint64_t requested, uint64_t supplied);
// "CISXFReader::IgnoreNext - unknown data type" with the code.
[[noreturn]] void FailUnknownType(int type);
// "<op> - overflow: run too long" with the run's byte length.
[[noreturn]] void FailRunTooLong(const char* op, uint64_t size);
// "CISXFReader::_Fetch - unexpected end of data" with the field's size and the bytes there were.
[[noreturn]] void FailShortData(uint64_t expected, uint64_t delivered);

} // namespace detail::isxf

// The byte budget: how many bytes a reader may still take or a writer may still produce. The owner
// sets it at construction and may read or reset it at any time; kIsxfUnbounded never runs out.
class CISXFBasic {
public:
    explicit CISXFBasic(int64_t budget) noexcept : m_budget(budget) {}

    int64_t GetBudget() const noexcept { return m_budget; }
    void SetBudget(int64_t budget) noexcept { m_budget = budget; }

protected:
    // Charges size bytes. A charge that would leave the budget negative sets it to 0 and raises
    // isxfExp 2; reaching exactly 0 is allowed.
    void _CheckBound(uint64_t size) {
        if (m_budget == kIsxfUnbounded) return;
        int64_t left;
        if (__builtin_sub_overflow(m_budget, size, &left) || left < 0) {
            const int64_t before = m_budget;
            m_budget = 0;
            detail::isxf::FailBound(size, before);
        }
        m_budget = left;
    }

    int64_t m_budget;
};

} // namespace Zorv
