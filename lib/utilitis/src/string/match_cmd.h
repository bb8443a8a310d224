// IStrMatchCmd: the command object of the expansion drivers (string/expand.h). A driver finds a
// marker (an escape character, or an opening delimiter) and asks the command about the text that
// follows it (or that stands between the delimiters); the command decides whether it knows that
// text and what replaces it. Commands are made by the caller, usually on its stack, and outlive
// the driver call; drivers neither copy nor delete them.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

template <class S> class IStrMatchCmd {
public:
    virtual ~IStrMatchCmd() {}

    // text: a read-only borrowed view of the source (everything after the escape character, or
    // exactly the text between the delimiters). result: the same string for every call of one
    // driver run and never cleared by the driver, so a command overwrites it completely before it
    // returns 1. Returns 0 when the text is not recognised, 1 when result holds the replacement,
    // any other value to stop the expansion.
    virtual int32 Match(const S& text, S& result) = 0;

    // Elements of the last text handed to a successful Match that the command consumed; the escape
    // drivers skip them. By default none: only the escape character itself is replaced.
    virtual uint64_t GetMatchLength() const { return 0; }
};

} // namespace Zorv
