// The process error handler: turns the ways a process can die badly (a hardware fault signal, an
// exception that escapes an operation's list of allowed exceptions, std::terminate, an allocation failure
// inside the language runtime) into one Fatal record on module "util.errhnd" and an immediate _exit(-1) (exit
// status 255), without exit handlers or destructors. It also makes the process ignore the signals that
// would otherwise stop it for harmless reasons. While no log is installed, each fatal path writes the
// text of its record and a line end to standard error instead, so that no fatal end is silent. ErrHandlerInit
// (error/startup.h) installs it once, before any other static object of the program is built.
//
// Which threads that covers: every fatal path in every thread, except one fault. A thread that has used
// up its own stack can be reported only from an alternate signal stack, and only these threads have one:
// the thread that installs the handler (the one that builds the program's static objects, as a rule the
// main thread) and every thread the library starts (TThread, CThread_Imp). Any other thread (a plain
// std::thread, a pthread_create thread, a thread of another library) that overflows its stack ends the
// process by the system's SIGSEGV (status 139), with nothing on standard error and no record, unless it
// holds a FaultStack for as long as it runs: constructing one first thing in the thread's function,
// on that thread, is all such a thread needs.
//
// Only one thread ends the process: the first that reaches any fatal path goes on, and a thread that
// reaches one later waits for that end (bounded, see kFatalWaitSeconds), so that the first line is
// always written whole before the process ends. The fault handler runs on an alternate signal stack
// (one for the thread that installs the handler, and one per thread the library starts), so a thread
// that has used up its own stack is still reported.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace Zorv {

class stringEx;

// Installs every part of the handler (the system calls' results are ignored): ignores SIGPIPE, SIGURG,
// SIGTTIN, SIGTTOU, SIGXFSZ and SIGXCPU; sends SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS and SIGTRAP to
// OnFatalSignal, on the alternate signal stack where the thread has one; gives the calling thread an
// alternate signal stack for good; blocks SIGRTMIN in the calling thread (threads created later inherit
// it); makes OnOutOfMemory the new-handler and OnTerminate the terminate handler.
void InstallErrHandler() noexcept;

// A later thread waits this long for the first fatal end before it ends the process itself (the first
// may be stuck behind a lock that the later one holds).
inline constexpr int kFatalWaitSeconds = 10;

// An alternate signal stack for the calling thread while the object lives, so that the fault handler
// can still run when the thread's own stack is used up. The library's own threads hold one; a thread
// started otherwise makes one as the first thing it does, to have a used-up stack reported. A thread that has
// one of kFaultStackSize bytes or more already (the address sanitizer gives each thread one) keeps it. The
// destructor, on the same thread, puts back what the thread had before and frees the memory. Failures leave
// the thread without one, silently: it runs as before.
class FaultStack {
public:
    static constexpr std::size_t kFaultStackSize = std::size_t(64) << 10;

    FaultStack() noexcept;
    ~FaultStack();
    FaultStack(const FaultStack&) = delete;
    FaultStack& operator=(const FaultStack&) = delete;

private:
    void* m_map = nullptr;
    std::size_t m_mapSize = 0;
    stack_t m_previous{};
};

// Handler of the fatal signals. The first entry reports the fault and ends the process; a second fatal
// signal on the same thread (a fault while reporting) ends it at once.
[[noreturn]] void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) noexcept;

// The unexpected-exception path (see ThrowOnly in error/throw_spec.h); call it only inside a handler.
// Logs the exception's text and ends the process.
[[noreturn]] void OnUnexpectedException() noexcept;

// Terminate handler and new-handler. The first entry of each logs one record; every entry ends the process.
[[noreturn]] void OnTerminate() noexcept;
[[noreturn]] void OnOutOfMemory() noexcept;

// Ends the process with status 255, flushing the loggers first when asked (a failed flush is ignored).
[[noreturn]] void AbortProcess(bool flushLogs) noexcept;

// For a fatal end about to happen: while no global log is installed, writes message as one line to
// standard error (the record a log would have had is otherwise lost and the end silent); nothing when
// a log is installed. Async-signal-safe, no allocation. A thread that comes after another thread's fatal
// end has begun waits for that end instead (as AbortProcess does).
void TellFatalWithoutLog(std::string_view message) noexcept;

// The fault report of a signal: six lines (headline, signal number, reason code, error number, fault
// address, thread context) joined by "\n"; a null info reads as an all-zero record. Written into buf
// without allocating, locking or touching the locale, so that a signal handler may call it: at most
// size - 1 characters and a terminating NUL (nothing when size is 0); returns the characters written.
std::size_t FormatSignalReport(char* buf, std::size_t size, const siginfo_t* info,
                               const void* context) noexcept;

// The same report as a new string.
stringEx DescribeSignal(const siginfo_t* info, const void* context);

} // namespace Zorv
