#include "header_clock.h"

#include <cstring>
#include <limits>

namespace {

constexpr size_t SECOND_AT = 1 + 17;  // "[YYYY-MM-DD HH:MM:" before the seconds

bool same_minute(const struct tm &a, const struct tm &b) {
    return a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_gmtoff == b.tm_gmtoff;
}

// Converts seconds afresh and decides how far the result may be reused: to
// the end of its local minute when the end of that minute lies the
// expected number of seconds later under the same offset (no change of
// offset and no leap second in between), otherwise for this second only.
void convert(header_clock *clock, int64_t seconds) {
    clock->first = clock->last = seconds;
    clock->first_second = 0;
    size_t n = 0;
    struct tm local = {};
    // Where time_t is narrower than the journal's clock, a time past its
    // range must not wrap into a wrong date.
    const bool fits = seconds <= std::numeric_limits<time_t>::max() &&
                      seconds >= std::numeric_limits<time_t>::min();
    const time_t t = static_cast<time_t>(seconds);
    if (fits && localtime_r(&t, &local) != nullptr)
        n = strftime(clock->line + 1, sizeof clock->line - 4, "%Y-%m-%d %H:%M:%S", &local);
    memcpy(clock->line + 1 + n, "] ", 3);
    clock->length = n + 3;
    if (n != 19 || local.tm_sec > 59) return;
    const int64_t end = seconds + (59 - local.tm_sec);
    struct tm at_end = {};
    const time_t e = static_cast<time_t>(end);
    if (end > std::numeric_limits<time_t>::max() || localtime_r(&e, &at_end) == nullptr) return;
    if (at_end.tm_sec != 59 || !same_minute(local, at_end)) return;
    clock->last = end;
    clock->first_second = local.tm_sec;
}

}  // namespace

const char *clock_header(header_clock *clock, uint64_t realtime_usec, size_t *length) {
    const int64_t seconds = static_cast<int64_t>(realtime_usec / 1000000);
    if (seconds < clock->first || seconds > clock->last) convert(clock, seconds);
    if (clock->last > clock->first) {
        const int second = clock->first_second + static_cast<int>(seconds - clock->first);
        clock->line[SECOND_AT] = static_cast<char>('0' + second / 10);
        clock->line[SECOND_AT + 1] = static_cast<char>('0' + second % 10);
    }
    *length = clock->length;
    return clock->line;
}
