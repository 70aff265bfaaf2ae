// The learning curve: one CSV row per epoch (epoch, average error, learning
// rate, seconds), and its picture, drawn by gnuplot.
#pragma once

#include <bpnet/observed_training.h>
#include <cstdio>
#include <string>

namespace bpnet::cli {

class History {
public:
    // Throws UserError where `path` cannot be written.
    explicit History(const std::string& path);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Written at once. A row that cannot be written (a full disk) is kept
    // in failure(), and no later row is written: the training goes on.
    void add(const EpochResult& result, double seconds);
    const std::string& path() const { return path_; }
    // Empty while every row was written, else what went wrong and when.
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    std::FILE* file;
    std::string failure_;
};

// Whether gnuplot is on the PATH.
bool gnuplotInstalled();

// Draws the average error of every epoch in `history`, on a log scale,
// through a gnuplot script `script` into the PNG `drawn`, then puts it at
// `picture` through the library's AtomicFile. Throws UserError where
// gnuplot fails, FileError where the picture cannot be written.
void drawLearningCurve(const std::string& history, const std::string& picture,
                       const std::string& script, const std::string& drawn,
                       const std::string& title);

// Paths that gnuplot takes inside its quotes: no line breaks.
bool plottablePath(const std::string& path);

} // namespace bpnet::cli
