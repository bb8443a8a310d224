// The escape tables. They are constant-initialised from literals; the unit still constructs the
// start-up counters first, like every unit of the library that defines statics.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include "string/alias_tables.h"

namespace Zorv {
namespace {
constexpr stringEx L(const char* s) {
    return stringEx::WrapLiteral(s);
}
constexpr EscapePair P(const char* replacement, const char* key) {
    return {L(replacement), L(key)};
}
} // namespace

constinit const stringEx RegexDirectorMark = L("***");

constinit const EscapePair RegexAliasTable[kRegexAliasRows + 1] = {
    P("[[:alpha:]]", "a"),
    P("[[:lower:]]", "l"),
    P("[[:upper:]]", "u"),
    P("[[:space:]]", "s"),
    P("[[:digit:]]", "d"),
    P("[[:xdigit:]]", "x"),
    P("[[:print:]]", "p"),
    P("[0-7]", "o"),
    P("[^0-7]", "O"),
    P("[[:alnum:]_]", "w"),
    P("[^[:alnum:]_]", "W"),
    P("[^[:alpha:]]", "A"),
    P("[^[:lower:]]", "L"),
    P("[^[:upper:]]", "U"),
    P("[^[:space:]]", "S"),
    P("[^[:digit:]]", "D"),
    P("[^[:xdigit:]]", "X"),
    P("[^[:print:]]", "P"),
    P("[^[:alpha:]_]", "<"),
    P("[^[:alnum:]_]", ">"),
    P("\r", "r"),
    P("\n", "n"),
    P("\b", "b"),
    P("\t", "t"),
    P("\v", "v"),
    P("\"", "\""),
    P("'", "'"),
    {},
};

constinit const EscapePair EscapeAliasTable[kEscapeAliasRows + 1] = {
    P("\r", "r"), P("\n", "n"), P("\b", "b"), P("\t", "t"), P("\v", "v"), P("\"", "\""), P("'", "'"), {},
};

} // namespace Zorv
