// The process's command line and the full path of its program file.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "misc/program_path.h"

#include <unistd.h>

#include <cerrno>

#include "TextConv/text_conv.h"
#include "dir/cdir.h"
#include "error/errmsg.h"
#include "file/wholefile.h"
#include "misc/program_path_impl.h"
#include "process/process.h"

namespace Zorv {

namespace detail::misc {

// The program as it was started. The kernel ends each argument with a NUL; a blank inside the first
// one (a directory "My Programs") belongs to the name, so splitting at blanks would cut it.
stringEx FirstCommandLineArg(const stringEx& cmdLine) {
    const uint64_t end = cmdLine.FindChar('\0');
    return stringEx(cmdLine.CStr(), end == npos ? cmdLine.Length() : end);
}

stringEx ResolveProgramName(const stringEx& cmdLine, const stringEx& fallbackName) {
    stringEx name;
    if (!cmdLine.IsEmpty())
        name = FirstCommandLineArg(cmdLine);
    else if (!fallbackName.IsEmpty())
        name = stringEx(fallbackName.CStr(), fallbackName.Length());
    if (name.IsEmpty()) return stringEx();

    stringEx full(name);
    CDir::ConvToFullPath(full);
    // Resolve the name the way it was resolved when the program started: a name with a directory
    // part against the working directory, a bare name on PATH. A file of that name in the working
    // directory, or on PATH for a name with a directory part, is another program.
    if (name.FindChar('/') != npos) return full;
    try {
        return CDir::FindInPath(name);
    } catch (const zrExp&) {
        return full;
    }
}

} // namespace detail::misc

void GetProcessCmdLine(stringEx& cmdLine) noexcept {
    try {
        ReadWholeFile(cmdLine, stringEx::WrapLiteral("/proc/self/cmdline"));
        cmdLine.TrimRightInPlace().TrimLeftInPlace();
    } catch (...) {
        cmdLine = stringEx();
    }
}

void GetProcessCmdLine(wstringEx& cmdLine) noexcept {
    try {
        stringEx narrow;
        GetProcessCmdLine(narrow);
        cmdLine = TTextConv::SysToWide(narrow);
    } catch (...) {
        cmdLine = wstringEx();
    }
}

stringEx ResolveProgramPath(const stringEx& fallbackName) noexcept {
    try {
        try {
            stringEx path = CProcess::Current().GetBinFilePath();
            if (!path.IsEmpty()) return path;
        } catch (...) {
        }
        stringEx cmdLine;
        GetProcessCmdLine(cmdLine);
        return detail::misc::ResolveProgramName(cmdLine, fallbackName);
    } catch (...) {
        return stringEx();
    }
}

stringEx ResolveProgramPath(const char* fallbackName) noexcept {
    try {
        if (!fallbackName) return ResolveProgramPath(EmptyString);
        return ResolveProgramPath(TTextConv::ToSys(stringEx(fallbackName)));
    } catch (...) {
        return stringEx();
    }
}

} // namespace Zorv
