// The process error handler.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

// This unit's counters after the two of error/startup.h: the time module's, then the system-information one.
namespace {
[[maybe_unused]] Zorv::TimeModuleInit zorvTimeModuleInit;
} // namespace
#include "error/errhandler.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string_view>

#include "error/global_lock.h"
#include "error/zrExp.h"
#include "log/global_log.h"
#include "string/stringEx.h"

namespace Zorv {

namespace {

constexpr std::string_view kModule = "util.errhnd";
constexpr std::string_view kSignalPrefix = "unrecoverable underlaying error ocurred: ";

// Lock-free atomics, so the signal handler may touch them and two threads faulting at once agree on
// who reports.
constinit std::atomic<uint64_t> g_signalSeen{0};
constinit std::atomic<uint64_t> g_terminateCount{0};
constinit std::atomic<uint64_t> g_outOfMemoryCount{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "touched inside signal handlers");

[[noreturn]] void ExitNow() noexcept {
    _exit(-1);
}

// The kernel id of the thread that is ending the process; 0 while none is.
constinit std::atomic<long> g_endingThread{0};
static_assert(std::atomic<long>::is_always_lock_free, "touched inside signal handlers");

// Entered first on every fatal path. The first thread goes on to end the process, and so does that same
// thread when a fatal path is entered again on it (its own path then decides). Any other thread waits
// for the end the first one is making, so that the first one's line is written whole; should that end
// never come, it ends the process itself. Async-signal-safe.
void AwaitFatalTurn() noexcept {
    const long self = syscall(SYS_gettid);
    long ending = 0;
    if (g_endingThread.compare_exchange_strong(ending, self) || ending == self) return;
    constexpr long kStepNanoseconds = 1000000;
    const timespec step{0, kStepNanoseconds};
    for (long waited = 0; waited < kFatalWaitSeconds * (1000000000 / kStepNanoseconds); ++waited)
        nanosleep(&step, nullptr);
    ExitNow();
}

// Writes all of text to standard error; async-signal-safe.
void WriteAll(const char* text, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// A fatal end with no log installed is told on standard error instead, so that it is never silent:
// the text of the record and a line end, in one write when it fits the buffer. No allocation and no
// lock, so the signal handler may use it.
void TellStandardError(std::string_view head, std::string_view tail = {}) noexcept {
    char line[4096];
    std::size_t length = 0;
    for (std::string_view part : {head, tail, std::string_view("\n")}) {
        if (part.empty()) continue;
        if (length + part.size() > sizeof line) {
            WriteAll(line, length);
            length = 0;
        }
        if (part.size() > sizeof line) {
            WriteAll(part.data(), part.size());
            continue;
        }
        std::memcpy(line + length, part.data(), part.size());
        length += part.size();
    }
    WriteAll(line, length);
}

// Bounded writer into a caller's buffer: everything here is async-signal-safe.
class ReportWriter {
public:
    ReportWriter(char* buf, std::size_t size) noexcept
        : m_buf(buf), m_size(size), m_room(size == 0 ? 0 : size - 1) {}

    void Put(std::string_view text) noexcept {
        for (char c : text) {
            if (m_length >= m_room) return;
            m_buf[m_length++] = c;
        }
    }

    void PutUnsigned(uint64_t value, unsigned radix, bool lowerCase) noexcept {
        const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
        char text[64];
        std::size_t n = 0;
        do {
            text[n++] = digits[value % radix];
            value /= radix;
        } while (value != 0);
        while (n > 0)
            Put(std::string_view(&text[--n], 1));
    }

    void PutSigned(int64_t value) noexcept {
        if (value < 0) {
            Put("-");
            PutUnsigned(0 - static_cast<uint64_t>(value), 10, false);
        } else {
            PutUnsigned(static_cast<uint64_t>(value), 10, false);
        }
    }

    // The text glibc's "%p" gives: "(nil)" for null, else "0x" and lower-case hex digits.
    void PutPointer(const void* p) noexcept {
        if (p == nullptr) {
            Put("(nil)");
            return;
        }
        Put("0x");
        PutUnsigned(reinterpret_cast<std::uintptr_t>(p), 16, true);
    }

    // strerror's text in the untranslated form, read from glibc's static table.
    void PutErrorText(int error) noexcept {
        if (const char* text = strerrordesc_np(error)) {
            Put(text);
        } else {
            Put("Unknown error ");
            PutSigned(error);
        }
    }

    std::size_t Finish() noexcept {
        if (m_size != 0) m_buf[m_length] = '\0';
        return m_length;
    }

private:
    char* m_buf;
    std::size_t m_size;
    std::size_t m_room;
    std::size_t m_length = 0;
};

struct SignalText {
    std::string_view headline;
    // Reason texts indexed by si_code; codes outside [1, reasons.size()) give "Unknown Reason".
    const std::string_view* reasons;
    std::size_t reasonCount;
    // Used instead of a table when reasons is null.
    std::string_view fixedReason;
};

constexpr std::string_view kUnknownReason = "Unknown Reason";
constexpr std::string_view kIllReasons[] = {"",
                                            "Illegal opcode",
                                            "Illegal operand",
                                            "Illegal addressing mode",
                                            "Illegal trap",
                                            "Privileged opcode",
                                            "Privileged register",
                                            "Coprocessor error",
                                            "Internal stack error"};
constexpr std::string_view kBusReasons[] = {"", "Invalid address alignment", "Nonexistent physical address",
                                            "Object specific hardware error"};
// Code 3 (floating-point divide by zero) deliberately has no text of its own.
constexpr std::string_view kFpeReasons[] = {"",
                                            "Integer divide by zero",
                                            "Integer overflow",
                                            kUnknownReason,
                                            "Floating-point overflow",
                                            "Floating-point underflow",
                                            "Floating-point inexact result",
                                            "Invalid floating-point operation",
                                            "Subscript out of range"};
constexpr std::string_view kSegvReasons[] = {"", "Address not mapped to object",
                                             "Invalid permissions for mapped object"};

template <std::size_t N>
constexpr SignalText Table(std::string_view headline, const std::string_view (&reasons)[N]) {
    return SignalText{headline, reasons, N, {}};
}

SignalText TextOf(int signalNumber) noexcept {
    switch (signalNumber) {
    case SIGILL:
        return Table("illegal instruction", kIllReasons);
    case SIGTRAP:
        return SignalText{"a breakpoint has reached", nullptr, 0, "none"};
    case SIGBUS:
        return Table("hardware fault", kBusReasons);
    case SIGFPE:
        return Table("arithmetic exception", kFpeReasons);
    case SIGSEGV:
        return Table("invalid memory reference", kSegvReasons);
    case SIGSYS:
        return SignalText{"invalid system call", nullptr, 0, ""};
    default:
        return SignalText{"unknown system error", nullptr, 0, "unknown"};
    }
}

} // namespace

std::size_t FormatSignalReport(char* buf, std::size_t size, const siginfo_t* info,
                               const void* context) noexcept {
    siginfo_t zero;
    if (info == nullptr) {
        std::memset(&zero, 0, sizeof zero);
        info = &zero;
    }
    const SignalText text = TextOf(info->si_signo);
    ReportWriter out(buf, size);
    out.Put(text.headline);
    out.Put("\n  signal number   = 0x");
    out.PutUnsigned(static_cast<std::uint32_t>(info->si_signo), 16, false);
    out.Put("\n  reason code     = ");
    if (text.reasons == nullptr) {
        out.Put(text.fixedReason);
    } else if (info->si_code > 0 && static_cast<std::size_t>(info->si_code) < text.reasonCount) {
        out.Put(text.reasons[info->si_code]);
    } else {
        out.Put(kUnknownReason);
    }
    out.Put(" (");
    out.PutSigned(info->si_code);
    out.Put(")\n  error number    = ");
    out.PutErrorText(info->si_errno);
    out.Put(" (");
    out.PutSigned(info->si_errno);
    out.Put(")\n  roughly address = ");
    out.PutPointer(info->si_addr);
    out.Put("\n  thread context  = ");
    out.PutPointer(context);
    return out.Finish();
}

stringEx DescribeSignal(const siginfo_t* info, const void* context) {
    char text[1024];
    const std::size_t length = FormatSignalReport(text, sizeof text, info, context);
    return stringEx(text, length);
}

void OnFatalSignal(int, siginfo_t* info, void* context) noexcept {
    AwaitFatalTurn();
    if (g_signalSeen.exchange(1) != 0) ExitNow();
    // Only async-signal-safe work from here on: the report goes into a stack buffer and the log's
    // signal-safe writer takes it to the log's file loggers, or to standard error without a log.
    char message[1024];
    ReportWriter out(message, sizeof message);
    out.Put(kSignalPrefix);
    const std::size_t prefix = out.Finish();
    const std::size_t report = FormatSignalReport(message + prefix, sizeof message - prefix, info, context);
    const std::string_view text(message, prefix + report);
    if (HasGlobalLog())
        LogFatalFromSignal(kModule, text);
    else
        TellStandardError(text);
    ExitNow();
}

void OnUnexpectedException() noexcept {
    AwaitFatalTurn();
    try {
        const char* text = "unknown system error";
        stringEx message; // keeps a library exception's text alive while it is logged
        if (std::current_exception()) {
            try {
                throw;
            } catch (const zrExp& e) {
                message = e.GetMessage();
                message.Unshare();
                text = message.CStr();
            } catch (const std::exception& e) {
                text = e.what();
            } catch (...) {
            }
        }
        if (!HasGlobalLog()) {
            TellStandardError("an unexpected exception has occured, process aborted\n@ ", text);
            ExitNow();
        }
        LogFatal(kModule.data(), "an unexpected exception has occured, process aborted\n@ %s", text);
    } catch (...) {
        ExitNow();
    }
    try {
        LogFlush();
    } catch (...) {
    }
    ExitNow();
}

namespace {

// The terminate and out-of-memory paths: only the first entry writes a record.
[[noreturn]] void FatalOnce(std::atomic<uint64_t>& counter, std::string_view message) noexcept {
    AwaitFatalTurn();
    if (counter.fetch_add(1) == 0) {
        if (!HasGlobalLog()) {
            TellStandardError(message);
            ExitNow();
        }
        try {
            LogFatalStr(stringEx::WrapMemory(kModule.data(), kModule.size()),
                        stringEx::WrapMemory(message.data(), message.size()));
            LogFlush();
        } catch (...) {
        }
    }
    ExitNow();
}

} // namespace

void OnTerminate() noexcept {
    FatalOnce(g_terminateCount, "process has been terminated in an unexpected way");
}

void OnOutOfMemory() noexcept {
    FatalOnce(g_outOfMemoryCount, "not enough memory, process aborted");
}

void TellFatalWithoutLog(std::string_view message) noexcept {
    AwaitFatalTurn();
    if (!HasGlobalLog()) TellStandardError(message);
}

void AbortProcess(bool flushLogs) noexcept {
    AwaitFatalTurn();
    if (flushLogs) {
        try {
            LogFlush();
        } catch (...) {
        }
    }
    ExitNow();
}

FaultStack::FaultStack() noexcept {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kFaultStackSize)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    const long systemSize = sysconf(_SC_SIGSTKSZ);
    if (page <= 0) return;
    std::size_t size = kFaultStackSize;
    if (systemSize > 0 && static_cast<std::size_t>(systemSize) > size)
        size = static_cast<std::size_t>(systemSize);
    size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
           static_cast<std::size_t>(page);
    // A page below the stack stays inaccessible, so a handler that overruns it faults at once.
    const std::size_t mapSize = size + static_cast<std::size_t>(page);
    void* map =
        mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(map) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (mprotect(map, static_cast<std::size_t>(page), PROT_NONE) != 0 ||
        sigaltstack(&stack, &m_previous) != 0) {
        munmap(map, mapSize);
        return;
    }
    m_map = map;
    m_mapSize = mapSize;
}

FaultStack::~FaultStack() {
    if (m_map == nullptr) return;
    // The memory may go only once the thread no longer names it.
    if (sigaltstack(&m_previous, nullptr) == 0) munmap(m_map, m_mapSize);
}

void InstallErrHandler() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    for (int signalNumber : {SIGPIPE, SIGURG, SIGTTIN, SIGTTOU, SIGXFSZ, SIGXCPU})
        sigaction(signalNumber, &ignore, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int signalNumber : {SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP})
        sigaction(signalNumber, &fatal, nullptr);

    sigset_t realtime;
    sigemptyset(&realtime);
    sigaddset(&realtime, SIGRTMIN);
    pthread_sigmask(SIG_BLOCK, &realtime, nullptr);

    // The installing thread (the main thread, for a program) keeps its stack for good.
    alignas(FaultStack) static unsigned char mainStack[sizeof(FaultStack)];
    new (mainStack) FaultStack;

    std::set_new_handler(OnOutOfMemory);
    std::set_terminate(OnTerminate);
}

} // namespace Zorv
