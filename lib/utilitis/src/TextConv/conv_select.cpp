// The order in which the converter selection tries the converters over external libraries.
#include "error/startup.h"
#include "error/global_lock.h"

#include "TextConv/conv_select.h"

namespace Zorv::TextConvDetail {

TTextConv* TryNewLibConv(const stringEx&, int32) noexcept {
    return nullptr;
}

} // namespace Zorv::TextConvDetail
