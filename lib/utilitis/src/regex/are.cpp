// The release entry shared by both character instances.
#include "regex/are.h"

namespace Zorv {

void AreFree(AreRegex* re) {
    // A released record (magic 0) no longer has a function table to call through.
    if (!re || re->magic != kAreMagic || !re->functions) return;
    re->functions->release(re);
}

} // namespace Zorv
