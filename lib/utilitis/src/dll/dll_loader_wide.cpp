// Opening dynamic libraries by wide name, version and extension.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
#include "error/global_lock.h"
// clang-format on

#include "TextConv/text_conv.h"
#include "dll/dll_loader.h"

namespace Zorv {

CDllLoader::CDllLoader(const wstringEx& name, const wstringEx& version, const wstringEx& extension) {
    wstringEx path(name);
    if (!extension.IsEmpty()) path.PushBack(L'.').Append(extension);
    if (!version.IsEmpty()) path.PushBack(L'.').Append(version);
    // A failure shows the wide path as built: its low bytes up to the first NUL, and its units in
    // memory order.
    stringEx shown;
    shown.AppendNarrow(path.CStr());
    const byteEx hex = path.AsByteEx();
    Open(TTextConv::WideToSys(path), name.IsEmpty(), &shown, &hex);
}

} // namespace Zorv
