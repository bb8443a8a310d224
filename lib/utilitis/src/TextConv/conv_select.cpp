// The order in which the converter selection tries the converters over external libraries.
#include "error/startup.h"
#include "error/global_lock.h"

#include "TextConv/conv_select.h"
#include "TextConv/icu_conv.h"
#include "TextConv/iconv_conv.h"

namespace Zorv::TextConvDetail {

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

} // namespace Zorv::TextConvDetail
