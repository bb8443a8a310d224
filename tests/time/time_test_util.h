// Helpers shared by the time tests: string conversions and the check of a raised timeExp.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "string/stringEx.h"
#include "time/clock.h"
#include "time/time_value.h"
#include "time/time_zone.h"

namespace TimeTest {

inline Zorv::stringEx S(const std::string& s) {
    return Zorv::stringEx::FromMemory(s.data(), s.size());
}
inline std::string Std(const Zorv::stringEx& s) {
    return std::string(s.CStr(), s.Length());
}

inline Zorv::wstringEx W(const std::wstring& s) {
    return Zorv::wstringEx::FromMemory(s.data(), s.size());
}
inline std::wstring StdW(const Zorv::wstringEx& s) {
    return std::wstring(s.CStr(), s.Length());
}

// Microseconds of a UTC calendar reading, through the C library (timegm) as an independent oracle.
inline int64_t UtcUs(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int us = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t)) * 1000000 + us;
}

// Runs fn, which must raise timeExp with the code and the whole message given.
template <class Fn> void ExpectTimeExp(Fn fn, int32_t code, const std::string& message) {
    try {
        fn();
        ADD_FAILURE() << "no timeExp raised; expected: " << message;
    } catch (const Zorv::timeExp& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(Std(e.GetMessage()), message);
    }
}

} // namespace TimeTest
