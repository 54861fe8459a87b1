// gtest entry for tests that read the journal: the process enters its
// private sandbox before anything else runs.
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char **argv) {
    enter_journal_sandbox();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
