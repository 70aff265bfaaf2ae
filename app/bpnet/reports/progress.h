// What a training shows while it goes: on a terminal, one line on standard
// error, rewritten in place at most ten times a second and cut to the
// terminal's width; elsewhere (a pipe, a log) a plain line every five
// seconds; with --quiet, nothing. With several networks, the line gives
// the epoch of the one furthest behind and the networks' mean errors.
#pragma once

#include <bpnet/observed_training.h>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace bpnet::cli {

using Clock = std::chrono::steady_clock;

// "3.4 s", "1:05", "2:03:09"
std::string clockTime(double seconds);

class Progress {
public:
    Progress(int networks, int maxEpochs, bool quiet);
    // From any thread: the epoch that network `network` ended with.
    void show(int network, const EpochResult& result, double seconds, bool last);
    void finish(); // ends an updated line

    // The line for these latest epochs, `width` columns at most.
    static std::string line(const std::vector<EpochResult>& latest, int maxEpochs, double seconds,
                            std::size_t width);

private:
    std::mutex lock;
    std::vector<EpochResult> latest; // of every network
    std::vector<bool> done;
    int maxEpochs;
    bool quiet;
    bool terminal;
    double shownAt = -1;
    bool lineOpen = false;
};

} // namespace bpnet::cli
