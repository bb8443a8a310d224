// Start-up counters: facilities that must exist before any other static object of the program is built,
// whatever order the units' static initialisers run in. Every unit that needs a facility defines one
// static instance of its counter ahead of its own statics; the first construction, from whichever unit
// runs first, does the set-up and every later one only counts. The counters run during static
// initialisation on the main thread, so the cells are plain integers (zero at load, no constructor).
//
// Order inside a unit: ErrHandlerInit, NumericConstantsInit (both defined below for every unit that
// includes this header, so include it before anything that builds statics), then TimeModuleInit where
// the unit uses time values (the time module's header defines that instance), then the registry's and
// the system-information counters where needed.
#pragma once

#include <cstdint>

namespace Zorv {

// Installs the process error handler (error/errhandler.h) on its first construction.
class ErrHandlerInit {
public:
    ErrHandlerInit() noexcept;
    static std::uint32_t* CounterCell() noexcept;
};

// Stores the four NumericConstants (error/numeric_constants.h) on its first construction.
class NumericConstantsInit {
public:
    NumericConstantsInit() noexcept;
    static std::uint32_t* CounterCell() noexcept;
};

// Counter of the time module: its first construction calls TimeModuleSetup, which derives the time
// module's limits from NumericConstants, so it must come after NumericConstantsInit.
class TimeModuleInit {
public:
    TimeModuleInit() noexcept;
    static std::uint32_t* CounterCell() noexcept;
};

// The time module's one-time set-up. The default does nothing; the time module supplies the real one
// (a strong definition replaces the weak default at link time).
void TimeModuleSetup() noexcept;

namespace {
// This unit's counters; constructed before any static object defined after the #include.
[[maybe_unused]] ErrHandlerInit zorvErrHandlerInit;
[[maybe_unused]] NumericConstantsInit zorvNumericConstantsInit;
} // namespace

} // namespace Zorv
