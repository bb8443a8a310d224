// Uses a string operation and the regular expressions through zorv.h alone.
#include <cstdio>

#include "zorv.h"

int main() {
    Zorv::stringEx text("installed library");
    text.MakeUpper(0, 9);
    const bool found =
        text.RegexMatch(Zorv::stringEx("^[A-Z]+ lib"), 0, 0, false, false, true, false, false, false, false);
    return found && std::puts(text.CStr()) >= 0 ? 0 : 1;
}
