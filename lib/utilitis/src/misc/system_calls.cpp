// Shell commands, user signals and errno texts.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "time/time_module.h"
// clang-format on

#include "misc/system_calls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "TextConv/text_conv.h"
#include "error/errmsg.h"
#include "misc/c_text.h"

namespace Zorv {

int SystemCommand(const stringEx& command) {
    if (detail::misc::HasInnerNul(command)) {
        errno = EINVAL;
        return -1;
    }
    stringEx copy;
    return std::system(detail::misc::TerminatedText(command, copy));
}

int SystemCommand(const wstringEx& command) {
    return SystemCommand(TTextConv::WideToSys(command));
}

int IgnoreUserSignals(bool usr1, bool usr2) noexcept {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    int result = 0;
    if (usr1) result = sigaction(SIGUSR1, &action, nullptr);
    if (usr2) result = sigaction(SIGUSR2, &action, nullptr);
    return result;
}

int GetLastSysError() noexcept {
    return errno;
}

stringEx GetSysErrorDesc(int error) {
    // strerror_r, not strerror: the text may be built in a buffer, which must be the caller's own.
    stringEx text = TTextConv::ToSys(SysErrorText(error));
    if (!text.IsEmpty() && text[text.Length() - 1] == '\n') text.Resize(text.Length() - 1);
    if (!text.IsEmpty() && text[text.Length() - 1] == '\r') text.Resize(text.Length() - 1);
    return text;
}

} // namespace Zorv
