// The root of the exception tree; its destructor is defined here so the class's type information
// and virtual table live in one place.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h" // this unit's start-up counters come first
#include "error/zrExp.h"
// clang-format on

namespace Zorv {

zrExp::zrExp(const stringEx& msg, int32 c) : message(stringEx::SubCopy(msg, 0, npos)), code(c) {
    message.Unshare();
}

zrExp::~zrExp() = default;

} // namespace Zorv
