// CIsoSysDefConv: the converter over the C library's multibyte functions (mbrtowc, wcrtomb) in the
// LC_CTYPE locale current at the time of the call. It needs no external library, so it is the
// last resort of the converter selection when neither iconv nor ICU can serve the system encoding.
// Bytes or characters it cannot convert become '?'; an embedded NUL converts like any character.
#pragma once

#include "TextConv/text_conv.h"

namespace Zorv {

class CIsoSysDefConv : public TTextConv {
public:
    CIsoSysDefConv() noexcept = default;

    TTextConv* Clone() const override;
    using TTextConv::MBtoWC;
    using TTextConv::WCtoMB;
    wstringEx MBtoWC(const stringEx& in) override;
    void MBtoWC(wstringEx& out, const stringEx& in) override;
    stringEx WCtoMB(const wstringEx& in) override;
    void WCtoMB(stringEx& out, const wstringEx& in) override;
};

} // namespace Zorv
