#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

// Days from 0001-01-01 (day 1) to 1899-12-30, the day TDateTime counts from.
constexpr int64_t kDateDelta = 693594;
// The leap days are included: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1.
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

int32_t DaysInMonth(int32_t year, int32_t month) {
  // The month must already be 1 to 12, since it indexes the table.
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Whole milliseconds of the value, split as day counts are: the day count truncated towards
// zero, the time of day from the magnitude.
void SplitMilliseconds(TDateTime value, int64_t& days, int32_t& timeMs) {
  // Rounding comes before the split, so a value a hair below 1.0 becomes day 1 at 00:00 in both
  // parts. For -1.25 the result is day -1 and 06:00.
  const auto ms = std::llround(value * MSecsPerDay);
  days = ms / MSecsPerDay;
  timeMs = static_cast<int32_t>(std::llabs(ms) % MSecsPerDay);
}

}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date) {
  // DaysInMonth comes last because it needs a month already known to be valid.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int64_t days = day;
  for (int32_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
  // Leap days are counted over the finished years only. For 1900-01-01, y is 1899 and the sum is 1
  // + 693135 + 474 - 18 + 4 = 693596, which gives date 2.
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  date = static_cast<TDateTime>(days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000) return false;
  // 18:00 is 64800000 ms, which gives 0.75.
  time = static_cast<TDateTime>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time)) throw EConvertError("Invalid argument to time encode");
  return time;
}

void DecodeDate(TDateTime date, int32_t& year, int32_t& month, int32_t& day) {
  int64_t days;
  int32_t timeMs;
  SplitMilliseconds(date, days, timeMs);
  int64_t t = days + kDateDelta;  // 1 is 0001-01-01
  // Days before year 1 have no calendar form here and decode to all zeros.
  if (t <= 0) {
    year = month = day = 0;
    return;
  }
  // Zero-based from here on, so that the divisions below yield whole finished periods.
  t -= 1;
  int64_t y = 1 + 400 * (t / kDaysPer400Years);
  t %= kDaysPer400Years;
  const int64_t centuries = std::min<int64_t>(t / kDaysPer100Years, 3);  // day 146096 ends a leap century
  t -= centuries * kDaysPer100Years;
  y += 100 * centuries + 4 * (t / kDaysPer4Years);
  t %= kDaysPer4Years;
  const int64_t years = std::min<int64_t>(t / 365, 3);  // day 1460 is the leap day's year
  t -= years * 365;
  year = static_cast<int32_t>(y + years);
  // t is now the zero-based day of the year: 59 in a common year loses 31 and 28 and ends as 1
  // March.
  month = 1;
  while (t >= DaysInMonth(year, month)) t -= DaysInMonth(year, month++);
  day = static_cast<int32_t>(t + 1);
}

void DecodeTime(TDateTime time, int32_t& hour, int32_t& min, int32_t& sec, int32_t& msec) {
  int64_t days;
  int32_t timeMs;
  SplitMilliseconds(time, days, timeMs);
  msec = timeMs % 1000;
  sec = timeMs / 1000 % 60;
  min = timeMs / 60000 % 60;
  hour = timeMs / 3600000;
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
#ifdef _WIN32
  localtime_s(&local, &now.tv_sec);  // the same, with the arguments the other way round
#else
  localtime_r(&now.tv_sec, &local);
#endif
  const TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second reads as the last second of its minute.
  const TDateTime time =
      EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int32_t>(now.tv_nsec / 1000000));
  return date + time;
}

}  // namespace rtl
