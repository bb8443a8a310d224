// Reading and setting environment variables through the library's strings. Every module that reads
// a variable (the text converters' LANG/LC_*, the directory layer's HOME/PATH/TMPDIR) goes through
// these; nothing here locks, so they are exactly as thread-safe as the C library's environment.
#pragma once

#include "string/stringEx.h"

namespace Zorv {

// The value of the variable, or an empty string when it is not set. A variable set to the empty
// text reads the same as an unset one. A name with a NUL inside names no variable: empty.
stringEx GetEnv(const stringEx& name);
// The name goes to the system encoding and the value comes back from it.
wstringEx GetEnv(const wstringEx& name);

// Sets a variable from "NAME=value"; the environment keeps its own copy, so the caller's string
// may go away. A text without '=' removes the variable NAME. False when the system refuses
// (an empty name, no memory) or the text holds a NUL, which the environment cannot store.
bool PutEnv(const stringEx& nameValue);
bool PutEnv(const wstringEx& nameValue);

// '$', the character that introduces a reference to an environment variable ("$NAME", "${NAME}").
char GetEnvRefChar() noexcept;

} // namespace Zorv
