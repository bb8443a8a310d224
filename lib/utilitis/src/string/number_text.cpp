// The number-text members of stringEx and wstringEx.
#include "string/number_text.h"

#include "string/stringEx.h"

namespace Zorv {

stringEx& stringEx::AppendInt(int64_t value, int radix) {
    return NumberText::AppendSigned<char>(*this, value, radix);
}
stringEx& stringEx::AppendUInt(uint64_t value, int radix) {
    return NumberText::AppendUnsigned<char>(*this, value, radix);
}
stringEx& stringEx::AssignInt(int64_t value, int radix) {
    // An invalid radix still replaces the old text, leaving "0".
    Clear();
    return AppendInt(value, radix);
}
stringEx& stringEx::AssignUInt(uint64_t value, int radix) {
    Clear();
    return AppendUInt(value, radix);
}

// The overload follows the signedness of the argument: in radix 16 an int64_t of -255 appends "FF"
// without a sign, while the same bits as uint64_t append "FFFFFFFFFFFFFF01".
wstringEx& wstringEx::AppendNumber(int64_t value, int radix) {
    return NumberText::AppendSigned<wchar_t>(*this, value, radix);
}
wstringEx& wstringEx::AppendNumber(uint64_t value, int radix) {
    return NumberText::AppendUnsigned<wchar_t>(*this, value, radix);
}
wstringEx& wstringEx::AssignNumber(int64_t value, int radix) {
    Clear();
    return AppendNumber(value, radix);
}
wstringEx& wstringEx::AssignNumber(uint64_t value, int radix) {
    Clear();
    // The uint64_t argument selects the unsigned AppendNumber, so values above INT64_MAX keep
    // their magnitude.
    return AppendNumber(value, radix);
}

} // namespace Zorv
