// Escaping a logged value for a terminal, apart from the journal.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include "support/terminal_check.h"

namespace {

// Every byte value in every position a sequence can take, and values longer
// than the output buffer, so that chunks end inside escapes and characters.
TEST(TerminalText, EveryByteEscapedAndRecoverable) {
    std::string all;
    for (int c = 0; c < 256; c++) all += static_cast<char>(c);
    const std::string samples[] = {
        all,
        "\xe2\x80\xae\xe2\x81\xa9\xc2\x85\xc2\xa0\xf0\x9f\x98\x80\xf4\x90\x80\x80\xed\xbf\xbf",
        std::string(70000, 'x') + "\x1b" + std::string(70000, '\xc3') + "\n\n",
        std::string(100000, '\x9b'),
    };
    for (const std::string &value : samples) {
        for (const break_mode mode : {ESCAPE_BREAKS, INDENT_BREAKS}) {
            const std::string shown = escaped(value, mode, 30);
            EXPECT_EQ(terminal_fault(shown), "") << mode;
            if (mode == ESCAPE_BREAKS) {
                EXPECT_EQ(shown.find('\n'), std::string::npos);
            }
            std::string back;
            EXPECT_TRUE(unescape(shown, mode == INDENT_BREAKS ? 30 : 0, &back)) << mode;
            EXPECT_TRUE(back == value) << mode << ": " << back.size() << " of " << value.size();
        }
    }
}

}  // namespace
