// The library's exception tree. Every failure inside the library is raised as one of these classes
// (by value, caught by reference). Each object holds its message (one or more lines in the layout
// of error/errmsg.h) and a 32-bit code whose meaning belongs to the raising class. The classes are
// polymorphic through their virtual destructor only and none derives from std::exception, so a
// handler for std::exception does not see them and a handler for zrExp sees all of them.
//
//   zrExp
//   +- utilExp
//      +- ioExp:     isxfExp, fileExp (sysfileExp (pipeExp), cfileExp, fmppExp), dirExp, shmemExp
//      +- syssrvExp: tconvExp (libiconvExp, libicuExp), dlllExp, threadExp, timeExp, procExp,
//      |             regExp, tlsExp
//      +- syncExp:   semExp, mutexExp, eventExp
//      +- auxExp:    logExp, csvExp
#pragma once

#include "string/stringEx.h"

namespace Zorv {

class zrExp {
public:
    // Keeps a shared copy of the message (no text is copied). A borrowed message is copied, since
    // the exception outlives the frame whose memory it may view.
    zrExp(const stringEx& message, int32 code);
    virtual ~zrExp();

    const stringEx& GetMessage() const noexcept { return message; }
    int32 GetCode() const noexcept { return code; }

    stringEx message;
    int32 code;
};

#define ZORV_DECLARE_EXP(name, base)                                                                         \
    class name : public base {                                                                               \
    public:                                                                                                  \
        name(const stringEx& message, int32 code) : base(message, code) {}                                   \
    }

// Bases that are never raised directly.
ZORV_DECLARE_EXP(utilExp, zrExp);
ZORV_DECLARE_EXP(ioExp, utilExp);
ZORV_DECLARE_EXP(fileExp, ioExp);
ZORV_DECLARE_EXP(syssrvExp, utilExp);
ZORV_DECLARE_EXP(syncExp, utilExp);
ZORV_DECLARE_EXP(auxExp, utilExp);

// Files, directories, shared memory and the item stream.
ZORV_DECLARE_EXP(isxfExp, ioExp);
ZORV_DECLARE_EXP(sysfileExp, fileExp);
ZORV_DECLARE_EXP(pipeExp, sysfileExp);
ZORV_DECLARE_EXP(cfileExp, fileExp);
ZORV_DECLARE_EXP(fmppExp, fileExp);
ZORV_DECLARE_EXP(dirExp, ioExp);
ZORV_DECLARE_EXP(shmemExp, ioExp);

// System services.
ZORV_DECLARE_EXP(tconvExp, syssrvExp);
ZORV_DECLARE_EXP(libiconvExp, tconvExp);
ZORV_DECLARE_EXP(libicuExp, tconvExp);
ZORV_DECLARE_EXP(dlllExp, syssrvExp);
ZORV_DECLARE_EXP(threadExp, syssrvExp);
ZORV_DECLARE_EXP(timeExp, syssrvExp);
ZORV_DECLARE_EXP(procExp, syssrvExp);
ZORV_DECLARE_EXP(regExp, syssrvExp);
ZORV_DECLARE_EXP(tlsExp, syssrvExp);

// Synchronisation.
ZORV_DECLARE_EXP(semExp, syncExp);
ZORV_DECLARE_EXP(mutexExp, syncExp);
ZORV_DECLARE_EXP(eventExp, syncExp);

// Auxiliary facilities.
ZORV_DECLARE_EXP(logExp, auxExp);
ZORV_DECLARE_EXP(csvExp, auxExp);

#undef ZORV_DECLARE_EXP

} // namespace Zorv
