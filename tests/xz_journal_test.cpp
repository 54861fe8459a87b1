// A journal file whose data journald compressed with XZ
// (fixtures/xz-fields.journal.xz, made by fixtures/make_xz_journal.sh), each
// entry with a 100,000-byte field that no line shows. The journal library
// checks a field's name by decoding XZ into a buffer of the file's, as far
// as that buffer reaches: once one large field has been decoded whole, every
// later request by name on that file decodes each field whole. The query
// must decode no more of the file than a request per field does.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "journal_fixture.h"
#include "reference_text.h"
#include "support/run_program.h"

namespace {

constexpr int PID = 4711;

// The bytes liblzma's decoder wrote for this process, counted where the
// journal library calls lzma_code() through its own link to liblzma (a
// library that loads liblzma with dlopen() is not seen: nothing counts).
std::atomic<uint64_t> xz_decoded{0};

// The head of liblzma's lzma_stream, whose layout liblzma 5 keeps.
struct lzma_stream_head {
    const uint8_t *next_in;
    size_t avail_in;
    uint64_t total_in;
    uint8_t *next_out;
    size_t avail_out;
};

}  // namespace

extern "C" int lzma_code(void *stream, int action) {
    using code = int (*)(void *, int);
    static const code real = reinterpret_cast<code>(dlsym(RTLD_NEXT, "lzma_code"));
    auto *head = static_cast<lzma_stream_head *>(stream);
    const size_t room = head->avail_out;
    const int r = real(stream, action);
    xz_decoded += room - head->avail_out;
    return r;
}

namespace {

// The fixtures folder, or the copy the normal-user run brings along (the
// source tree may be closed to that user).
std::string fixtures_dir() {
    const char *env = getenv("PIDJOURNAL_FIXTURES_DIR");
    return env != nullptr ? env : PIDJOURNAL_FIXTURES_DIR;
}

std::string add_xz_fixture() {
    const std::string path = std::string(PERSISTENT_DIR) + "/xz-fields.journal";
    const int status = run_program(
        "/usr/bin/xz", {"xz", "-dc", fixtures_dir() + "/xz-fields.journal.xz"}, {path, ""});
    EXPECT_EQ(status, 0);
    return path;
}

TEST_F(JournalTest, XzFieldsAreDecodedNoFurtherThanByARequestPerField) {
    const std::string file = read_file(add_xz_fixture());
    // The header's incompatible flags: XZ.
    ASSERT_GT(file.size(), 16u);
    ASSERT_NE(file[12] & 1, 0) << "the fixture is not an XZ journal";
    xz_decoded = 0;
    const std::string expected = reference_text(PID);
    const uint64_t by_name = xz_decoded.exchange(0);
    const std::string got = query_text(PID);
    const uint64_t query = xz_decoded.exchange(0);
    EXPECT_TRUE(got == expected) << got << "\nnot\n" << expected;
    EXPECT_EQ(lines_of(got).size(), 40u);
    if (by_name == 0) GTEST_SKIP() << "this journal library's XZ decoding cannot be counted here";
    EXPECT_LE(query, by_name + by_name / 10)
        << "the query decoded " << query << " bytes, a request per field " << by_name;
}

}  // namespace
