// Definitions of the library-wide empty strings. They are constant-initialised (all four words
// zero), so they exist before any static constructor of the program runs, and their destructors
// have nothing to free.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h" // this unit's start-up counters come first
#include "string/stringEx.h"
// clang-format on

namespace Zorv {

namespace detail {
extern const char g_zero8[1] = {0};
extern const wchar_t g_zeroW[1] = {0};
} // namespace detail

constinit const stringEx EmptyString;
constinit const wstringEx EmptyWString;
constinit const byteEx EmptyBytes;

} // namespace Zorv
