// Journal entries for fixtures, written in the journal export format.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct journal_entry {
    std::vector<std::pair<std::string, std::string>> fields;
};

constexpr const char *DEFAULT_BOOT_ID = "1b0070d6e0f44bd1a2b0a1c1d8e0c001";

// An entry of process pid logged at realtime_usec, with the given fields
// after the trusted ones.
journal_entry make_entry(uint64_t realtime_usec, int pid,
                         std::vector<std::pair<std::string, std::string>> fields,
                         const std::string &boot_id = DEFAULT_BOOT_ID);

// The export stream of the entries; values with control bytes use the
// binary form (name, newline, little-endian 64-bit size, bytes).
std::string export_stream(const std::vector<journal_entry> &entries);
