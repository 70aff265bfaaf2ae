// What a training run shows while it goes: on a terminal, one line on
// standard error, rewritten in place at most ten times a second; elsewhere
// (a pipe, a log) a plain line every five seconds; with --quiet, nothing.
#pragma once

#include <bpnet/observed_training.h>
#include <chrono>
#include <string>

namespace bpnet::cli {

using Clock = std::chrono::steady_clock;

// "3.4 s", "1:05", "2:03:09"
std::string clockTime(double seconds);

class Progress {
public:
    Progress(int maxEpochs, bool quiet);
    void show(const EpochResult& result, double seconds);
    void finish(); // ends an updated line

private:
    std::string line(const EpochResult& result, double seconds) const;

    int maxEpochs;
    bool quiet;
    bool terminal;
    double shownAt = -1;
    bool lineOpen = false;
};

} // namespace bpnet::cli
