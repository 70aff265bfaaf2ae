/*
 * Keeps the latest result of each network and prints a summary of them on standard error. show()
 * is called by the training threads and does its work under the lock: store the result, decide
 * whether a line is due, print it. line() computes the text from its arguments alone. finish()
 * takes no lock and belongs after the last show().
 */
#include "reports/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// 80 columns where standard error has no window size or reports a width of zero.
std::size_t terminalWidth() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

} // namespace

// From 59.95 on, "%.1f" could print "60.0 s", so the minutes take over there: 59.95 rounds to 60
// whole seconds and gives "1:00".
std::string clockTime(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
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

Progress::Progress(int networks, int maxEpochs, bool quiet)
    : latest(std::size_t(networks)), done(std::size_t(networks), false), maxEpochs(maxEpochs),
      quiet(quiet), terminal(::isatty(STDERR_FILENO) != 0) {}

std::string Progress::line(const std::vector<EpochResult>& latest, int maxEpochs, double seconds,
                           std::size_t width) {
    int behind = maxEpochs;
    double epochsRun = 0; // of every network: more than an int holds, for long runs of many
    double error = 0, heldOut = 0, accuracy = 0;
    for (const EpochResult& result : latest) {
        behind = std::min(behind, result.epoch);
        epochsRun += result.epoch;
        error += result.averageError;
        heldOut += result.heldOutError;
        accuracy += result.heldOutAccuracy;
    }
    const double n = double(latest.size());
    char text[256];
    int length = std::snprintf(text, sizeof text, "epoch %d/%d", behind, maxEpochs);
    if (latest.size() > 1) {
        length +=
            std::snprintf(text + length, sizeof text - length, " of %zu networks", latest.size());
    }
    length += std::snprintf(text + length, sizeof text - length, ": error %.4g", error / n);
    // One network without held-out figures makes the sum NaN, and the part is left out.
    if (!std::isnan(heldOut)) {
        length +=
            std::snprintf(text + length, sizeof text - length, ", held-out %.4g", heldOut / n);
    }
    if (!std::isnan(accuracy)) {
        length +=
            std::snprintf(text + length, sizeof text - length, " (%.1f%%)", 100 * accuracy / n);
    }
    std::string shown = std::string(text, std::size_t(length)) + ", " + clockTime(seconds);
    // Time per epoch so far, times the epochs still to run if no network stops early. Two networks
    // at epochs 30 and 20 of 100 after 10 s: 10 / 50 * (200 - 50) = 30 s.
    const double left = epochsRun > 0 ? seconds / epochsRun * (maxEpochs * n - epochsRun) : 0;
    if (left > 0.05) {
        shown += ", at most " + clockTime(left) + " left";
    }
    return shown.substr(0, width);
}

void Progress::show(int network, const EpochResult& result, double seconds, bool last) {
    if (quiet) {
        return;
    }
    const std::lock_guard<std::mutex> held(lock);
    // Stored before the checks below, so that a result that prints nothing still counts in the
    // next line.
    latest[std::size_t(network)] = result;
    done[std::size_t(network)] = last;
    const bool allDone = std::all_of(done.begin(), done.end(), [](bool d) { return d; });
    const double interval = terminal ? 0.1 : 5.0;
    // A negative shownAt means that nothing was shown yet. In a pipe, a result at 3 s is passed
    // over, one at 6 s is printed, and the next waits until 11 s unless it ends the last network.
    if (!allDone && shownAt >= 0 && seconds - shownAt < interval) {
        return;
    }
    if (!terminal && !allDone && shownAt < 0 && seconds < interval) {
        return; // a short run shows only its end
    }
    shownAt = seconds;
    if (terminal) {
        // "\r" returns to the line's start and "\033[K" erases what a longer line left behind; one
        // column stays free so that the terminal does not wrap.
        std::fprintf(stderr, "\r%s\033[K",
                     line(latest, maxEpochs, seconds, terminalWidth() - 1).c_str());
        lineOpen = true;
    } else {
        std::fprintf(stderr, "%s\n", line(latest, maxEpochs, seconds, 1000).c_str());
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
