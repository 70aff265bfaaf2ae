// The learning curve: one CSV row per epoch (epoch, average error, learning
// rate, seconds), and its picture, drawn by gnuplot.
#pragma once

#include <bpnet/observed_training.h>
#include <fstream>
#include <string>

namespace bpnet::cli {

class History {
public:
    // Throws UserError where `path` cannot be written.
    explicit History(const std::string& path);
    void add(const EpochResult& result, double seconds); // written at once
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::ofstream file;
};

// Whether gnuplot is on the PATH.
bool gnuplotInstalled();

// Draws the average error of every epoch in `history`, on a log scale, into
// the PNG `picture`, through a gnuplot script written to `script`. Throws
// UserError where gnuplot fails.
void drawLearningCurve(const std::string& history, const std::string& picture,
                       const std::string& script, const std::string& title);

// Paths that gnuplot takes inside its quotes: no line breaks.
bool plottablePath(const std::string& path);

} // namespace bpnet::cli
