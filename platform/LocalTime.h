#pragma once
// The local date and time of day, as the session log stamps and names its files.

namespace kq {

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const LocalTime&) const = default;
};

// Now, in the machine's time zone.
LocalTime LocalTimeNow();

}  // namespace kq
