// The rare case mappings that do not fit the property word's delta field.
#include "unicode/unicode_props.h"

namespace Zorv::detail::unicode {

uint32_t MapCaseException(uint32_t c, CaseField field) noexcept {
    for (unsigned i = 0; i < kCaseExceptionCount; ++i) {
        const CaseException& e = kCaseExceptions[i];
        if (e.cp != c) continue;
        switch (field) {
        case kUpper:
            return e.upper;
        case kLower:
            return e.lower;
        case kTitle:
            return e.title;
        }
    }
    return c;
}

} // namespace Zorv::detail::unicode
