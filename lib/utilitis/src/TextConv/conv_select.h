// Internal to the text-conversion module: the converters over external libraries, tried in the
// order of the converter selection, and a seam into the per-thread record.
#pragma once

#include "TextConv/text_conv.h"

namespace Zorv::detail::textconv {

// The first converter that can be made, in this order: iconv by name (when the name is not empty),
// iconv by code page (when it is not 0), ICU by name, ICU by code page. Null when none can; every
// attempt's exception is dropped.
TTextConv* TryNewLibConv(const stringEx& encName, int32 codePage) noexcept;

// Replaces the calling thread's system converter (for tests that need a converter which fails).
void ReplaceThreadSysConv(const CTextConvHandle& conv);

} // namespace Zorv::detail::textconv
