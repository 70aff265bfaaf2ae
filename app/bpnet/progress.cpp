/*
 * Puts a training's epochs into words and decides which of them get a line on standard error. show
 * is given the seconds run so far and compares them with the time of the last line it wrote;
 * finish closes a line that was still being rewritten.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace bpnet::cli {

std::string clockTime(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    // From 59.95 on, one decimal would round to "60.0 s"; the whole seconds, rounded to 60, give
    // "1:00" instead.
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

Progress::Progress(int maxEpochs, bool quiet)
    : maxEpochs(maxEpochs), quiet(quiet), terminal(::isatty(STDERR_FILENO) != 0) {}

std::string Progress::line(const EpochResult& result, double seconds) const {
    char text[200];
    std::snprintf(text, sizeof text, "epoch %d of %d, average error %.6g, learning rate %.6g, %s",
                  result.epoch, maxEpochs, double(result.averageError), double(result.learningRate),
                  clockTime(seconds).c_str());
    if (result.epoch == maxEpochs || result.reachedTarget) {
        return text;
    }
    // The mean time of an epoch so far, times the epochs to come: 20 s for 100 of 1000 leaves 0.2
    // * 900 = 180 s, shown as "3:00".
    const double left = seconds / result.epoch * (maxEpochs - result.epoch);
    return std::string(text) + " so far, about " + clockTime(left) + " left";
}

void Progress::show(const EpochResult& result, double seconds) {
    if (quiet) {
        return;
    }
    const bool last = result.epoch == maxEpochs || result.reachedTarget;
    const double interval = terminal ? 0.1 : 5.0;
    // A negative shownAt means that nothing was shown yet, so a terminal gets its first line at
    // once.
    if (!last && shownAt >= 0 && seconds - shownAt < interval) {
        return;
    }
    if (!terminal && !last && shownAt < 0 && seconds < interval) {
        return; // a short run shows only its end
    }
    shownAt = seconds;
    if (terminal) {
        // The escape sequence erases what a longer earlier line left behind the new text.
        std::fprintf(stderr, "\r%s\033[K", line(result, seconds).c_str());
        lineOpen = true;
    } else {
        std::fprintf(stderr, "%s\n", line(result, seconds).c_str());
    }
    std::fflush(stderr);
}

void Progress::finish() {
    if (lineOpen) {
        std::fputc('\n', stderr);
        lineOpen = false;
    }
}

} // namespace bpnet::cli
