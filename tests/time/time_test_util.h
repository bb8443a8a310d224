// Helpers shared by the time tests: a UTC calendar reading through the C library.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "error/zrExp.h"
#include "string/stringEx.h"
#include "time/clock.h"
#include "time/time_value.h"
#include "time/time_zone.h"

namespace TimeTest {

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

} // namespace TimeTest
