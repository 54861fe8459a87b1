// Splitting a datum in field form into its value.
#include "field_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct field_case {
    // Held with its length because a value may contain NUL: "MESSAGE=a\0b" is 11 bytes, and its
    // value is the 3 after the "=".
    std::string datum;
    const char *name;
    bool found;
    std::string value;
};

const field_case FIELD_CASES[] = {
    {"MESSAGE=hello", "MESSAGE", true, "hello"},
    {"MESSAGE=", "MESSAGE", true, ""},
    {std::string("MESSAGE=a\0b", 11), "MESSAGE", true, std::string("a\0b", 3)},
    {"MESSAGE=x=y", "MESSAGE", true, "x=y"},
    {"MESSAGE", "MESSAGE", false, ""},
    {"MESSAG", "MESSAGE", false, ""},
    {"MESSAGEX=1", "MESSAGE", false, ""},
    {"_COMM=x", "MESSAGE", false, ""},
    {"message=x", "MESSAGE", false, ""},
    {"", "MESSAGE", false, ""},
    {"=x", "", true, "x"},
    {"", "", false, ""},
};

TEST(FieldValue, SplitsOnlyItsOwnName) {
    for (const auto &c : FIELD_CASES) {
        // A marker no case has as its length, so a write to size on a failed match shows up below.
        size_t size = 12345;
        const char *value = field_value(c.datum.data(), c.datum.size(), c.name, &size);
        EXPECT_EQ(value != nullptr, c.found) << c.datum;
        if (value == nullptr) {
            EXPECT_EQ(size, 12345u) << "size written on failure: " << c.datum;
            continue;
        }
        // Compares addresses, not text: the value must point into the datum itself, just past the
        // first "=". For "MESSAGE=x=y" that is offset 7 + 1 = 8, which leaves "x=y".
        EXPECT_EQ(value, c.datum.data() + strlen(c.name) + 1);
        EXPECT_EQ(std::string(value, size), c.value) << c.datum;
    }
}

}  // namespace
