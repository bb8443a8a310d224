// The messages of isxfExp.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "isxf/isxf_basic.h"
// clang-format on

#include "error/errmsg.h"

namespace Zorv {

namespace {

// Decimal text of a signed value wider than 64 bits (a budget minus a charge can pass INT64_MIN).
stringEx WideDecimal(__int128 value) {
    // Negating after the cast to unsigned keeps even the lowest 128-bit value defined.
    unsigned __int128 mag = value < 0 ? -static_cast<unsigned __int128>(value) : value;
    char digits[48];
    int n = 0;
    // The body runs once even for 0, which gives "0". Digits come out lowest first, so -305 is
    // stored as 5, 0, 3 and the loop below appends them backwards after the sign.
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag != 0);
    stringEx text;
    if (value < 0) text.PushBack('-');
    while (n > 0)
        text.PushBack(digits[--n]);
    return text;
}

} // namespace

namespace detail::isxf {

// Takes the budget as it stood before _CheckBound set it to 0. A budget of 10 charged with 14
// reports a check bound of -4; the subtraction is done in 128 bits because size may be any 64-bit
// value.
void FailBound(uint64_t size, int64_t budget) {
    ErrMsg("CISXFBasic::_CheckBound", "buffer overflow")
        .Add("expected size", size)
        .Add("check bound", WideDecimal(static_cast<__int128>(budget) - size))
        .Throw<isxfExp>(kIsxfOverflow);
}

void FailWrongType(int expected, int real) {
    ErrMsg("CISXFReader::_GetAndVerifyType", "wrong data type")
        .Add("expected", expected)
        .Add("real", real)
        .Throw<isxfExp>(kIsxfWrongType);
}

// Shares its code with FailWrongType, so only the message tells the two apart.
void FailVoidCode(const char* message) {
    ErrMsg(message).Throw<isxfExp>(kIsxfWrongType);
}

void FailBufferTooSmall(const char* op, uint64_t requested, uint64_t supplied) {
    ErrMsg(op, "overflow: buffer too small")
        .Add("requested size", requested)
        .Add("user supplied", supplied)
        .Throw<isxfExp>(kIsxfOverflow);
}

void FailUnknownType(int type) {
    ErrMsg("CISXFReader::IgnoreNext", "unknown data type").Add("type", type).Throw<isxfExp>(kIsxfUnknownType);
}

void FailRunTooLong(const char* op, uint64_t size) {
    ErrMsg(op, "overflow: run too long").Add("requested size", size).Throw<isxfExp>(kIsxfOverflow);
}

// For an 8-byte field with 3 bytes left, this reports 8 and 3. The code is the same as for an
// exhausted budget.
void FailShortData(uint64_t expected, uint64_t delivered) {
    ErrMsg("CISXFReader::_Fetch", "unexpected end of data")
        .Add("expected size", expected)
        .Add("delivered", delivered)
        .Throw<isxfExp>(kIsxfOverflow);
}

} // namespace detail::isxf

} // namespace Zorv
