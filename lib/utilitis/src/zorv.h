// The whole Zorv runtime library: include this one header to use all of it,
// and link libutilitis.a. Every public header of every module is listed here.
#pragma once

// regex
#include "regex/unicode_props.h"

// string
#include "string/chartraits.h"
#include "string/number_parse.h"
