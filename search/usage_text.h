// The usage text of vn, byte for byte as the command prints it.
#pragma once

namespace vn {

extern const char kUsageText[];
extern const unsigned long kUsageTextLength;

} // namespace vn
