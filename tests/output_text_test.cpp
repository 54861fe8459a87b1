// Growth rule and content of the output text.
#include "output_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct growth_case {
    const char *name;
    size_t start_length;  // bytes appended first (0: nothing)
    size_t count;         // then this many
    size_t capacity;      // expected capacity afterwards
};

constexpr size_t MiB = 1024 * 1024;

// The need is the old length plus count plus one byte for the terminator. It is met by doubling
// from 8192 up to one MiB, then by CAPACITY_CEILING, and past that by the exact need. So 8000 +
// 60000 + 1 = 68001 passes over 65536 and lands on 131072, while 100 + 8091 + 1 is just 8192 and
// fits.
const growth_case GROWTH_CASES[] = {
    {"one_byte_first", 0, 1, 8192},
    {"zero_bytes_first_still_allocates", 0, 0, 8192},
    {"first_fills_8192_exactly", 0, 8191, 8192},
    {"first_needs_just_over_8192", 0, 8192, 16384},
    {"first_needs_16384", 0, 16383, 16384},
    {"first_needs_just_over_16384", 0, 16384, 32768},
    {"first_needs_one_mib", 0, MiB - 1, MiB},
    {"first_over_one_mib_hits_ceiling", 0, MiB, CAPACITY_CEILING},
    {"from_8192_to_16384", 8000, 200, 16384},
    {"from_8192_doubles_as_needed", 8000, 60000, 131072},
    {"from_one_mib_to_ceiling_not_2mib", MiB - 1, 10, CAPACITY_CEILING},
    {"fits_without_growth", 100, 8091, 8192},
    {"beyond_ceiling_gets_exactly_its_need", 0, 3 * MiB, 3 * MiB + 1},
    {"beyond_ceiling_from_ceiling", MiB, 2 * MiB, 3 * MiB + 1},
};

// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a failure would print the case as raw bytes.
void PrintTo(const growth_case &c, std::ostream *os) { *os << c.name; }

class GrowthTest : public testing::TestWithParam<growth_case> {};

TEST_P(GrowthTest, CapacityFollowsTheRule) {
    const growth_case &c = GetParam();
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    const std::string first(c.start_length, 'f');
    // With nothing to append first, the buffer stays null and the call under test makes the first
    // allocation.
    if (c.start_length > 0) {
        ASSERT_EQ(append_bytes(&data, &length, &capacity, first.data(), first.size()), 0);
    }
    const std::string more(c.count, 'm');
    ASSERT_EQ(append_bytes(&data, &length, &capacity, more.data(), more.size()), 0);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(length, c.start_length + c.count);
    EXPECT_EQ(data[length], '\0');
    EXPECT_EQ(std::string(data, length), first + more);
    free(data);
}

INSTANTIATE_TEST_SUITE_P(Rule, GrowthTest, testing::ValuesIn(GROWTH_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OutputText, BytesAreCopiedUnchangedAndTerminated) {
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    const char bytes[] = {'a', '\0', 'b', '\xff'};
    ASSERT_EQ(append_bytes(&data, &length, &capacity, bytes, sizeof bytes), 0);
    ASSERT_EQ(append_bytes(&data, &length, &capacity, "", 0), 0);
    EXPECT_EQ(length, 4u);
    // Five bytes are read to take in the terminator at index 4; the explicit length keeps the
    // literal from ending at its inner NUL.
    EXPECT_EQ(std::string(data, 5), std::string("a\0b\xff\0", 5));
    free(data);
}

TEST(OutputText, ManySmallAppendsKeepEveryByte) {
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    std::string expected;
    // The pieces come to 488890 digits and 100000 commas, 588890 bytes, so the buffer has to grow
    // several times and must carry its old bytes along.
    for (int i = 0; i < 100000; i++) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(append_bytes(&data, &length, &capacity, piece.data(), piece.size()), 0);
        expected += piece;
    }
    EXPECT_EQ(std::string(data, length), expected);
    EXPECT_LE(capacity, CAPACITY_CEILING);
    EXPECT_EQ(data[length], '\0');
    free(data);
}

TEST(OutputText, OverflowingNeedFailsAndChangesNothing) {
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    ASSERT_EQ(append_bytes(&data, &length, &capacity, "abc", 3), 0);
    char *before = data;
    // 3 + (SIZE_MAX - 2) wraps to 0 and the terminator makes it 1, which would seem to fit in
    // 8192. The call must refuse before it copies, as the source is far shorter than the count.
    EXPECT_EQ(append_bytes(&data, &length, &capacity, "x", SIZE_MAX - 2), -1);
    EXPECT_EQ(data, before);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(capacity, 8192u);
    EXPECT_STREQ(data, "abc");
    free(data);
}

}  // namespace
