#pragma once
#include "framework/model_object.h"

// Date of a meteorological record: hour, day, month and year as the files give them (the
// years of old files completed by the readers).
struct MeteoDate {
    long hour = 0, day = 0, month = 0, year = 0;

    bool operator==(const MeteoDate& other) const
    {
        return hour == other.hour && day == other.day && month == other.month &&
               year == other.year;
    }
    bool operator!=(const MeteoDate& other) const { return !(*this == other); }
    long Key() const { return ModelObject::DateKey(year, month, day, hour); }
    // Fields small enough for the date key: at most 1e9 in magnitude each.
    bool InKeyRange() const
    {
        constexpr long Limit = 1000000000;
        return hour >= -Limit && hour <= Limit && day >= -Limit && day <= Limit &&
               month >= -Limit && month <= Limit && year >= -Limit && year <= Limit;
    }
    // The end marker of station and regression files: year, month and day all 0.
    bool IsEndMarker() const { return year == 0 && month == 0 && day == 0; }
    // A record's first day of a month at hour 0 or 24: one progress dot while seeking.
    bool StartsMonth() const { return day == 1 && (hour == 0 || hour > 23); }
};
