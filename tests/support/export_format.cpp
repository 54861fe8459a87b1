/*
 * Builds log entries as ordered name and value pairs, then serializes them into one byte stream,
 * the form that add_journal_export passes to systemd-journal-remote.
 */
#include "export_format.h"

namespace {

// A newline counts as well: in the "=" form it would end the field early.
bool needs_binary_form(const std::string &value) {
    for (unsigned char c : value)
        if (c < 0x20 && c != '\t') return true;
    return false;
}

}  // namespace

journal_entry make_entry(uint64_t realtime_usec, int pid,
                         std::vector<std::pair<std::string, std::string>> fields,
                         const std::string &boot_id) {
    journal_entry e;
    // The monotonic time is the real time modulo 10^12, plus one, so it is never zero.
    e.fields = {{"__REALTIME_TIMESTAMP", std::to_string(realtime_usec)},
                {"__MONOTONIC_TIMESTAMP", std::to_string(realtime_usec % 1000000000000ULL + 1)},
                {"_BOOT_ID", boot_id},
                {"_PID", std::to_string(pid)}};
    for (auto &f : fields) e.fields.push_back(std::move(f));
    return e;
}

std::string export_stream(const std::vector<journal_entry> &entries) {
    std::string out;
    for (const auto &e : entries) {
        for (const auto &[name, value] : e.fields) {
            out += name;
            if (needs_binary_form(value)) {
                out += '\n';
                uint64_t n = value.size();
                // Least significant byte first: a 300-byte value gives 0x2c, 0x01 and six zero
                // bytes.
                for (int i = 0; i < 8; i++) out += static_cast<char>((n >> (8 * i)) & 0xff);
            } else {
                out += '=';
            }
            out += value;
            out += '\n';
        }
        out += '\n';
    }
    return out;
}
