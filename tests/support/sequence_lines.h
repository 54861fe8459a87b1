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

// The live tests' writer ("vac: seq N") as the command line and the library
// print it, and its line with a message of spaces only: what a mapping
// reads once a vacuum deallocated the file under it. Compiled once, before
// any thread starts: compiling a std::regex writes libstdc++'s shared
// ctype cache.
struct writer_patterns {
    std::regex line{R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] vac: seq (\d{6}))"};
    std::regex zeroed{R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] vac:  +)"};
};

// What one text shows of the writer: lines that were never logged (made up,
// cut short, out of order), lines of spaces, whether entries are skipped
// between two it shows, and the last seq shown (-1 for none).
struct writer_text {
    int never_logged = 0;
    int zeroed = 0;
    bool gap = false;
    long last = -1;
    std::string first_bad;  // the first line never logged, and the one before it
};

inline writer_text check_writer_text(const std::string &text, const std::regex &line,
                                     const std::regex &zeroed) {
    writer_text w;
    const std::vector<long> seqs = sequence_of(text, line);
    size_t pos = 0;
    std::string previous;
    for (size_t i = 0; i < seqs.size(); i++) {
        const size_t nl = text.find('\n', pos);
        const std::string l = text.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (seqs[i] < 0 && std::regex_match(l, zeroed)) {
            w.zeroed++;
        } else if (seqs[i] < 0 || (i > 0 && seqs[i] <= seqs[i - 1])) {
            if (w.never_logged++ == 0) w.first_bad = "[" + previous + "] then [" + l + "]";
        }
        previous = l;
    }
    w.gap = has_gap(seqs);
    if (!seqs.empty()) w.last = seqs.back();
    return w;
}
