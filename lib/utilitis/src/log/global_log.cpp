// The global-log slot and the Fatal record functions.
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
// clang-format on

namespace {
// This unit stamps records with time values once the log exists.
[[maybe_unused]] Zorv::TimeModuleInit zorvTimeModuleInit;
} // namespace

#include "log/global_log.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "string/stringEx.h"

namespace Zorv {

namespace {

// Constant-initialised, so the slot is valid before any static constructor runs.
constinit std::atomic<IGlobalLog*> g_globalLog{nullptr};
static_assert(std::atomic<IGlobalLog*>::is_always_lock_free, "the slot is read inside signal handlers");

} // namespace

IGlobalLog* SetGlobalLog(IGlobalLog* log) noexcept {
    return g_globalLog.exchange(log, std::memory_order_acq_rel);
}

IGlobalLog* GetGlobalLog() noexcept {
    return g_globalLog.load(std::memory_order_acquire);
}

void LogFatalV(const char* module, const char* format, va_list args) {
    IGlobalLog* log = GetGlobalLog();
    if (log == nullptr) return;
    const std::size_t size = log->FormatBufferSize();
    if (size == 0) {
        log->WriteFatal(module, std::string_view());
        return;
    }
    std::unique_ptr<char[]> text(new char[size]);
    int count = std::vsnprintf(text.get(), size, format, args);
    std::size_t length = 0;
    if (count > 0)
        length = static_cast<std::size_t>(count) < size ? static_cast<std::size_t>(count) : size - 1;
    log->WriteFatal(module, std::string_view(text.get(), length));
}

void LogFatal(const char* module, const char* format, ...) {
    if (GetGlobalLog() == nullptr) return;
    va_list args;
    va_start(args, format);
    try {
        LogFatalV(module, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void LogFatalStr(const stringEx& module, const stringEx& message) {
    if (IGlobalLog* log = GetGlobalLog())
        log->WriteFatal(std::string_view(module.CStr(), module.Length()),
                        std::string_view(message.CStr(), message.Length()));
}

void LogFlush() {
    if (IGlobalLog* log = GetGlobalLog()) log->Flush();
}

bool IsDebugLogged() noexcept {
    IGlobalLog* log = GetGlobalLog();
    return log != nullptr && log->AdmitsDebug();
}

void LogDebug(const char* module, const char* format, ...) {
    IGlobalLog* log = GetGlobalLog();
    if (log == nullptr || !log->AdmitsDebug()) return;
    va_list args;
    va_start(args, format);
    stringEx text;
    try {
        text.AppendFormatV(log->FormatBufferSize(), format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    log->WriteDebug(module, std::string_view(text.CStr(), text.Length()));
}

void LogDebugStr(const stringEx& module, const stringEx& message) {
    IGlobalLog* log = GetGlobalLog();
    if (log == nullptr || !log->AdmitsDebug()) return;
    log->WriteDebug(std::string_view(module.CStr(), module.Length()),
                    std::string_view(message.CStr(), message.Length()));
}

} // namespace Zorv
