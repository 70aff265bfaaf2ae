// The learning curve: every epoch of every network, written as CSV as it
// ends (network, epoch, average error, held-out error and accuracy,
// learning rate, seconds) and drawn by gnuplot: the networks' mean
// training error and mean held-out error, epoch by epoch.
#pragma once

#include <bpnet/observed_training.h>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace bpnet::cli {

class History {
public:
    // Writes to `path`, where it is not empty, as the epochs end; throws
    // UserError where it cannot be written.
    History(const std::string& path, int networks);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // From any thread. A row that cannot be written (a full disk) is kept
    // in failure(), and no later row is written: the training goes on.
    void add(int network, const EpochResult& result, double seconds);
    // Empty while every row was written, else what went wrong and when.
    std::string failure() const;

    // The mean errors of every epoch over the networks, for the picture:
    // epoch, training error, held-out error (empty without).
    void writeMeans(const std::string& path) const;
    bool hasHeldOut() const;
    // The least and the greatest error drawn.
    std::pair<double, double> range() const;

private:
    mutable std::mutex lock;
    std::string path;
    std::FILE* file = nullptr;
    std::string failed;
    std::vector<std::vector<EpochResult>> rows; // by network
};

// Whether gnuplot is on the PATH.
bool gnuplotInstalled();

// Draws the mean curves of `history` (written by writeMeans to `means`),
// on a log scale labelled between its decades, through a gnuplot script
// `script` into the PNG `drawn`, then puts it at `picture` through the
// library's AtomicFile. Throws UserError where gnuplot fails, FileError
// where the picture cannot be written.
void drawLearningCurve(const History& history, const std::string& means, const std::string& picture,
                       const std::string& script, const std::string& drawn,
                       const std::string& title);

// Paths that gnuplot takes inside its quotes: no line breaks.
bool plottablePath(const std::string& path);

// The values where a log scale from `least` to `greatest` is labelled: 1,
// 2 and 5 times the powers of ten between them, or every digit's where
// those are fewer than three.
std::vector<double> logScaleLabels(double least, double greatest);

} // namespace bpnet::cli
