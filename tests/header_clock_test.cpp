// The header clock against a direct localtime_r() + strftime() of every
// second it is asked for, in zones whose offset changes in every way a
// zone's can: DST both ways, half and three-quarter hour offsets, offsets
// changed for good, a skipped day, offsets with seconds, changes at odd
// seconds, leap seconds.
#include "header_clock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string direct_header(int64_t seconds) {
    struct tm local = {};
    char stamp[64] = "";
    const time_t t = static_cast<time_t>(seconds);
    if (seconds <= std::numeric_limits<time_t>::max() && localtime_r(&t, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return "[" + std::string(stamp) + "] ";
}

long offset_at(int64_t seconds) {
    struct tm local = {};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The instants at which the zone's offset changes between 1970 and 2040.
std::vector<int64_t> offset_changes() {
    std::vector<int64_t> out;
    constexpr int64_t STEP = 6 * 3600, END = 2208988800;  // 2040-01-01
    for (int64_t t = 0; t + STEP <= END; t += STEP) {
        if (offset_at(t) == offset_at(t + STEP)) continue;
        int64_t lo = t, hi = t + STEP;  // offset_at(lo) != offset_at(hi)
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (offset_at(mid) == offset_at(lo) ? lo : hi) = mid;
        }
        out.push_back(hi);
    }
    return out;
}

// Walks seconds through one clock, as a query walks entries; returns the
// number of mismatches and reports the first.
int check_walk(const std::vector<int64_t> &seconds, const std::string &zone) {
    header_clock clock;
    int wrong = 0;
    for (const int64_t s : seconds) {
        for (const uint64_t fraction : {0ULL, 999999ULL}) {
            size_t n = 0;
            const char *h = clock_header(&clock, static_cast<uint64_t>(s) * 1000000 + fraction, &n);
            const std::string expected = direct_header(s);
            if (std::string(h, n) != expected && wrong++ == 0)
                ADD_FAILURE() << zone << " at " << s << ": " << std::string(h, n) << " instead of "
                              << expected;
        }
    }
    return wrong;
}

struct zone_case {
    const char *tz;      // the value of TZ; null: unset
    const char *file;    // the zone file it needs, or null
    bool file_required;  // false: checked only where the system has it
};

const zone_case ZONES[] = {
    {nullptr, nullptr, false},
    {"", nullptr, false},
    {"Nowhere/Invalid", nullptr, false},
    {"UTC0", nullptr, false},
    {"EST5EDT,M3.2.0,M11.1.0", nullptr, false},
    // Changes at odd seconds and an offset with seconds: a local minute
    // need not share one offset.
    {"XST3:00:17XDT,M3.2.0/2:00:30,M11.1.0/1:59:45", nullptr, false},
    {"Europe/Berlin", "Europe/Berlin", true},
    {"America/New_York", "America/New_York", true},
    {"Asia/Kolkata", "Asia/Kolkata", true},
    {"Australia/Eucla", "Australia/Eucla", true},
    {"Australia/Lord_Howe", "Australia/Lord_Howe", true},
    {"Asia/Pyongyang", "Asia/Pyongyang", true},
    {"Europe/Moscow", "Europe/Moscow", true},
    {"Pacific/Apia", "Pacific/Apia", true},
    {"Africa/Monrovia", "Africa/Monrovia", true},
    {"right/UTC", "right/UTC", false},
    {"right/Europe/Berlin", "right/Europe/Berlin", false},
};

bool has_zone_file(const char *name) {
    struct stat st;
    return stat(("/usr/share/zoneinfo/" + std::string(name)).c_str(), &st) == 0;
}

TEST(HeaderClock, EqualsLocaltimeInEveryZone) {
    const char *saved = getenv("TZ");
    const std::string saved_tz = saved != nullptr ? saved : "";
    std::mt19937_64 rng(20261224);
    for (const zone_case &z : ZONES) {
        const std::string name = z.tz != nullptr ? z.tz : "(TZ unset)";
        if (z.file != nullptr && !has_zone_file(z.file)) {
            EXPECT_FALSE(z.file_required) << "zone file missing: " << z.file;
            continue;
        }
        if (z.tz != nullptr)
            setenv("TZ", z.tz, 1);
        else
            unsetenv("TZ");
        tzset();
        // Around each change of offset and each new year and half year (where
        // leap seconds fall): forward, as entries come, and backward.
        std::vector<int64_t> centers = offset_changes();
        const size_t changes = centers.size();
        for (int64_t year = 0; year < 70; year++) {
            centers.push_back(year * 31556952 - year * 31556952 % 86400);
            centers.push_back(year * 31556952 + 15778476 - (year * 31556952 + 15778476) % 86400);
        }
        std::vector<int64_t> forward, backward, scattered;
        for (const int64_t c : centers)
            for (int64_t d = -75; d <= 75; d++)
                if (c + d >= 0) forward.push_back(c + d);
        backward.assign(forward.rbegin(), forward.rend());
        for (int i = 0; i < 20000; i++)
            scattered.push_back(static_cast<int64_t>(rng() % 2208988800));
        const int wrong =
            check_walk(forward, name) + check_walk(backward, name) + check_walk(scattered, name);
        EXPECT_EQ(wrong, 0) << name;
        printf("%s: %zu offset changes, %zu seconds checked, %d wrong\n", name.c_str(), changes,
               forward.size() * 2 + scattered.size(), wrong);
    }
    if (saved != nullptr)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Times past 2038, past 2106 and at the journal's largest realtime: a wider
// clock than time_t must not wrap into a wrong date.
TEST(HeaderClock, FarFutureTimesDoNotWrap) {
    setenv("TZ", "UTC0", 1);
    tzset();
    struct row {
        uint64_t usec;
        const char *expected;
    };
    const row rows[] = {
        {((1ULL << 31) - 1) * 1000000, "[2038-01-19 03:14:07] "},
        {(1ULL << 31) * 1000000, "[2038-01-19 03:14:08] "},
        {(1ULL << 32) * 1000000 + 999999, "[2106-02-07 06:28:16] "},
        {(1ULL << 55) - 1, "[3111-09-16 23:10:18] "},
    };
    for (const row &r : rows) {
        header_clock clock;
        size_t n = 0;
        const char *h = clock_header(&clock, r.usec, &n);
        const std::string got(h, n);
        // Where time_t cannot hold the seconds the date is left out instead.
        const bool fits =
            r.usec / 1000000 <= static_cast<uint64_t>(std::numeric_limits<time_t>::max());
        EXPECT_EQ(got, fits ? r.expected : "[] ") << r.usec;
    }
}

}  // namespace
