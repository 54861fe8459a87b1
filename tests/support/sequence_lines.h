// The lines of a writer that logs "seq N" with N counting up, as the live
// tests read them back: which were logged, in order, and which were not.
#pragma once

#include <regex>
#include <string>
#include <vector>

// The seq numbers of the lines of a text, or -1 for a line that is not one
// of the writer's: made up, cut short or not well formed.
inline std::vector<long> sequence_of(const std::string &text, const std::regex &line) {
    std::vector<long> seqs;
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::smatch m;
        const std::string l = text.substr(pos, nl - pos);
        seqs.push_back(std::regex_match(l, m, line) ? std::stol(m[1]) : -1);
    }
    if (pos != text.size()) seqs.push_back(-1);
    return seqs;
}

// Whether a run's lines skip entries between two they show.
inline bool has_gap(const std::vector<long> &seqs) {
    for (size_t i = 1; i < seqs.size(); i++)
        if (seqs[i] != seqs[i - 1] + 1) return true;
    return false;
}
