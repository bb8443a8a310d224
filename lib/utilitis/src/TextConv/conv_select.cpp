// The order in which the converter selection tries the converters over external libraries.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/global_lock.h"
// clang-format on

#include "TextConv/conv_select.h"

#include "TextConv/iconv_conv.h"
#include "TextConv/icu_conv.h"

namespace Zorv::detail::textconv {

TTextConv* TryNewLibConv(const stringEx& encName, int32 codePage) noexcept {
    try {
        if (!encName.IsEmpty()) {
            try {
                return new CTextLibIConv(encName);
            } catch (...) {
            }
        }
        if (codePage != 0) {
            try {
                return new CTextLibIConv(codePage);
            } catch (...) {
            }
        }
        if (!encName.IsEmpty()) {
            try {
                return new CTextLibIcu(encName);
            } catch (...) {
            }
        }
        if (codePage != 0) {
            try {
                return new CTextLibIcu(codePage);
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return nullptr;
}

} // namespace Zorv::detail::textconv
