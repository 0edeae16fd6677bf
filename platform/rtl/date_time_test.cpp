#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "qvsharedevents/SysUtils.h"

namespace rtl {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct DateCase {
  int32_t year, month, day;
  double serial;
};

// Serial numbers: days since 1899-12-30.
const DateCase kDates[] = {
    {1899, 12, 30, 0},    {1899, 12, 29, -1},   {1900, 1, 1, 2},    {1900, 3, 1, 61},        {2000, 1, 1, 36526},
    {2000, 2, 29, 36585}, {2004, 3, 15, 38061}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1600, 12, 31, -109206},
};

TEST(EncodeDate, DaysSince18991230) {
  for (const auto& c : kDates) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial) << c.year << "-" << c.month << "-" << c.day;
    int32_t y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::tie(c.year, c.month, c.day)) << c.serial;
  }
}

TEST(DecodeDate, RoundTripsEveryDayOfFourCenturies) {
  // 400 years hold every leap-year pattern; walk them day by day.
  const double first = EncodeDate(1601, 1, 1);
  int32_t year = 1601, month = 1, day = 1;
  // 146097 is 400 * 365 days plus 97 leap days. A double holds these whole numbers exactly, so
  // counting with ++ and comparing with == lose nothing.
  for (double serial = first; serial < first + 146097; ++serial) {
    int32_t y, m, d;
    DecodeDate(serial, y, m, d);
    ASSERT_EQ(std::tie(y, m, d), std::tie(year, month, day)) << serial;
    ASSERT_EQ(EncodeDate(y, m, d), serial);
    TDateTime next;
    // The refusal of day + 1 marks the end of a month: after 31 January, day 32 fails and the
    // expected date becomes 1 February. After 31 December, month 13 wraps to 1 and the year
    // advances.
    if (!TryEncodeDate(year, month, day + 1, next)) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    } else {
      ++day;
    }
  }
}

TEST(TryEncodeDate, RejectsInvalidDates) {
  // 65537 is there because it would pass as year 1 if the year were cut to 16 bits.
  const int32_t invalid[][3] = {{1900, 2, 29}, {2001, 2, 29}, {2000, 4, 31}, {2000, 13, 1}, {2000, 0, 1},
                                {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {65537, 1, 1}, {-1, 1, 1}};
  for (const auto& d : invalid) {
    // The 7 is a marker: a refused date has to leave the output as it was.
    TDateTime date = 7;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], date)) << d[0] << "-" << d[1] << "-" << d[2];
    EXPECT_EQ(date, 7);
  }
  TDateTime date;
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, date));
  EXPECT_THAT([] { EncodeDate(1900, 2, 29); }, ThrowsMessage<EConvertError>(StrEq("Invalid argument to date encode")));
}

TEST(EncodeTime, FractionOfADay) {
  EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
  const int32_t invalid[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& t : invalid) {
    TDateTime time = 7;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], time));
    EXPECT_EQ(time, 7);
  }
  EXPECT_THAT([] { EncodeTime(24, 0, 0, 0); }, ThrowsMessage<EConvertError>(StrEq("Invalid argument to time encode")));
}

TEST(DecodeTime, RoundsToMillisecondsAndUsesMagnitudeBeforeEpoch) {
  struct Case {
    double value;
    int32_t year, month, day, hour, min, sec, msec;
  };
  // Before the epoch the date comes from the value cut towards zero and the time from the size of
  // the fraction: -1.25 is day -1 at 6:00, and -0.25 is day 0 at 6:00.
  const Case cases[] = {
      {EncodeDate(2004, 3, 15) + EncodeTime(13, 5, 7, 123), 2004, 3, 15, 13, 5, 7, 123},
      {38061.0 + 86399999.6 / 86400000.0, 2004, 3, 16, 0, 0, 0, 0},  // rounds into the next day
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.25, 1899, 12, 30, 6, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t y, mo, d, h, mi, s, ms;
    DecodeDate(c.value, y, mo, d);
    DecodeTime(c.value, h, mi, s, ms);
    EXPECT_EQ(std::tie(y, mo, d, h, mi, s, ms), std::tie(c.year, c.month, c.day, c.hour, c.min, c.sec, c.msec))
        << c.value;
  }
}

TEST(Now, IsTheLocalTime) {
  const std::time_t before = std::time(nullptr);
  const TDateTime now = Now();
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &before);
#else
  localtime_r(&before, &local);
#endif
  const TDateTime expected = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
                             EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0);
  EXPECT_NEAR(now, expected, 5.0 / SecsPerDay);
  EXPECT_GE(now, expected);
}

}  // namespace
}  // namespace rtl
