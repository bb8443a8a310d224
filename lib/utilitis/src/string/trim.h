// Trims, first and last character tests and the prefix test of stringEx and wstringEx are members
// (declared in string/stringEx.h, defined in trim.cpp). Blanks: 8-bit NUL, TAB, LF, VT, CR and
// space (IsBlankChar); wide the units of WCharIsSpace (string/chartraits.h).
#pragma once

#include "string/chartraits.h"
#include "string/stringEx.h"
