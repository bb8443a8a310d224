// Full-path resolution for CSysFile::Open: "~/" expansion, joining to the working directory,
// "." and ".." resolved, backslashes taken as separators. It follows the directory layer's rules
// and raises its dirExp (2 for an empty path, 12 when the working directory cannot be read), so
// the directory layer's own conversion can take its place without a visible change.
#pragma once

#include "string/stringEx.h"

namespace Zorv::FileDetail {

void ConvToFullPath(stringEx& path);

} // namespace Zorv::FileDetail
