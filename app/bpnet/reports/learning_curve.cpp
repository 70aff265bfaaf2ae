/*
 * Collects a training's errors epoch by epoch and turns them into a CSV file and a picture.
 * Training threads hand results to add(), which stores them by network and writes a row under the
 * same lock. drawLearningCurve() runs in steps that build on one another: the means to a file, a
 * script naming that file, gnuplot as a child process, then the PNG into its place. writeMeans(),
 * range() and hasHeldOut() read the rows without the lock, so they must not run while add() can
 * still be called.
 */
#include "reports/learning_curve.h"

#include "reports/number_text.h"
#include "system/cleanup.h"
#include "system/errors.h"

#include <algorithm>
#include <bpnet/atomic_file.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bpnet::cli {
namespace {

// A gnuplot string in single quotes, where only the quote itself is doubled;
// a line break, which would end the command, becomes a blank.
std::string gnuplotString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? "''" : c == '\n' || c == '\r' ? " " : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

// Without a path no file is opened, but the rows are still collected for the picture. The header
// is flushed here, so that an unwritable path shows at once.
History::History(const std::string& path, int networks) : path(path), rows(std::size_t(networks)) {
    if (path.empty()) {
        return;
    }
    file = std::fopen(path.c_str(), "w");
    if (!file ||
        std::fputs("network,epoch,average_error,held_out_error,held_out_accuracy,learning_rate,"
                   "seconds\n",
                   file) < 0 ||
        std::fflush(file) != 0) {
        // fclose may change errno, so the reason is saved first; the destructor does not run after
        // a throw from here, hence the fclose.
        const int error = errno;
        if (file) {
            std::fclose(file);
        }
        throw UserError(path + ": cannot be written: " + std::strerror(error));
    }
}

History::~History() {
    if (file) {
        std::fclose(file);
    }
}

// The result is stored before the file is looked at, so the curve also gets the epochs after a
// failed write. Once `failed` is set it stays, and with it the first reason.
void History::add(int network, const EpochResult& r, double seconds) {
    const std::lock_guard<std::mutex> held(lock);
    rows[std::size_t(network)].push_back(r);
    if (!file || !failed.empty()) {
        return;
    }
    // Networks count from 1 in the file, from 0 in memory. A NaN becomes an empty field:
    // "1,5,0.25,,,0.1,2.000" is an epoch without held-out figures.
    const std::string row = std::to_string(network + 1) + ',' + std::to_string(r.epoch) + ',' +
                            numberText(r.averageError) + ',' +
                            (std::isnan(r.heldOutError) ? "" : numberText(r.heldOutError)) + ',' +
                            (std::isnan(r.heldOutAccuracy) ? "" : numberText(r.heldOutAccuracy)) +
                            ',' + numberText(r.learningRate) + ',';
    if (std::fprintf(file, "%s%.3f\n", row.c_str(), seconds) < 0 || std::fflush(file) != 0) {
        failed = path + ": cannot be written from epoch " + std::to_string(r.epoch) +
                 " on: " + std::strerror(errno);
    }
}

std::string History::failure() const {
    const std::lock_guard<std::mutex> held(lock);
    return failed;
}

// Judged by the first network's first epoch alone; false until that one is stored.
bool History::hasHeldOut() const {
    return !rows.empty() && !rows[0].empty() && !std::isnan(rows[0][0].heldOutError);
}

// The mean of every epoch over the networks; one that stopped before an
// epoch stands there with its last epoch's figures, so that the curves do
// not jump where a network stops.
void History::writeMeans(const std::string& path) const {
    std::size_t epochs = 0;
    for (const std::vector<EpochResult>& network : rows) {
        epochs = std::max(epochs, network.size());
    }
    std::ofstream out(path);
    for (std::size_t e = 0; e < epochs; ++e) {
        double training = 0, heldOut = 0;
        int count = 0;
        for (const std::vector<EpochResult>& network : rows) {
            if (!network.empty()) {
                // For e = 2 a network with two epochs gives its second, as min(2, 1) is 1.
                // Networks without rows are left out of `count`, which is still at least 1 because
                // `epochs` came from a network that has some.
                const EpochResult& result = network[std::min(e, network.size() - 1)];
                training += result.averageError;
                heldOut += result.heldOutError;
                ++count;
            }
        }
        out << e + 1 << ',' << training / count << ',';
        if (hasHeldOut()) {
            out << heldOut / count;
        }
        out << '\n';
    }
    if (!out) {
        throw UserError(path + ": cannot be written");
    }
}

std::pair<double, double> History::range() const {
    // Stays infinite, least above greatest, where no error is finite and positive;
    // logScaleLabels() answers that pair with no labels.
    double least = INFINITY, greatest = -INFINITY;
    for (const std::vector<EpochResult>& network : rows) {
        for (const EpochResult& row : network) {
            for (const float error : {row.averageError, row.heldOutError}) {
                if (std::isfinite(error) && error > 0) {
                    least = std::min(least, double(error));
                    greatest = std::max(greatest, double(error));
                }
            }
        }
    }
    return {least, greatest};
}

std::vector<double> logScaleLabels(double least, double greatest) {
    std::vector<double> labels;
    // Written as negations so that a NaN, whose comparisons are false, is refused too.
    if (!(least > 0) || !(greatest >= least) || !std::isfinite(greatest)) {
        return labels;
    }
    // The finer steps are tried where the first give fewer than three labels. From 0.025 to 0.065
    // the powers are -2 and -1; 1, 2, 5 give only 0.05, the second list 0.03, 0.04, 0.05 and 0.06.
    for (const std::vector<int>& steps :
         {std::vector<int>{1, 2, 5}, std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
        labels.clear();
        for (int power = int(std::floor(std::log10(least)));
             power <= int(std::ceil(std::log10(greatest))); ++power) {
            for (const int step : steps) {
                const double value = step * std::pow(10.0, power);
                if (value >= least && value <= greatest) {
                    labels.push_back(value);
                }
            }
        }
        if (labels.size() >= 3) {
            break;
        }
    }
    return labels;
}

bool gnuplotInstalled() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // An empty entry in PATH means the current folder, even at the end, so the loop still runs
    // with begin at the size: "/bin:" tries "/bin/gnuplot", then "./gnuplot".
    for (std::size_t begin = 0; begin <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string candidate =
            (end == begin ? std::string(".") : folders.substr(begin, end - begin)) + "/gnuplot";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

bool plottablePath(const std::string& path) {
    return path.find_first_of("\n\r") == std::string::npos;
}

void drawLearningCurve(const History& history, const std::string& means, const std::string& picture,
                       const std::string& script, const std::string& drawn,
                       const std::string& title) {
    history.writeMeans(means);
    const auto [least, greatest] = history.range();
    std::string labels;
    for (const double value : logScaleLabels(least, greatest)) {
        labels += (labels.empty() ? "" : ", ") + numberText(value);
    }
    {
        // The stream lives in its own block, so that it is closed before gnuplot reads the script.
        std::ofstream out(script);
        out << "set terminal pngcairo size 800,500 font 'sans,10'\n"
            << "set output " << gnuplotString(drawn) << "\n"
            << "set datafile separator ','\n"
            << "set logscale y\n"
            << (labels.empty() ? "" : "set ytics (" + labels + ")\n") << "set grid\n"
            << "set key top right\n"
            << "set title " << gnuplotString(title) << " noenhanced\n"
            << "set xlabel 'epoch'\n"
            << "set ylabel 'average sample error (log scale)'\n"
            << "plot " << gnuplotString(means)
            << " using 1:2 with lines linewidth 2 linecolor rgb '#1f5fa6' title 'training'";
        if (history.hasHeldOut()) {
            out << ", " << gnuplotString(means)
                << " using 1:3 with lines linewidth 2 linecolor rgb '#d0621c' title 'held out'";
        }
        out << "\n";
        if (!out) {
            throw UserError(script + ": cannot be written");
        }
    }
    const char* arguments[] = {"gnuplot", script.c_str(), nullptr};
    pid_t child;
    // posix_spawnp returns its error instead of setting errno. Where it fails, `child` is not set,
    // and the || below keeps waitpid from using it.
    const int error = ::posix_spawnp(&child, "gnuplot", nullptr, nullptr,
                                     const_cast<char* const*>(arguments), environ);
    int status = 0;
    if (error != 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw UserError(picture + ": gnuplot could not draw the learning curve" +
                        (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
    // gnuplot drew into `drawn`, so a run that failed above has not touched an earlier `picture`.
    std::ifstream png(drawn, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)),
                            std::istreambuf_iterator<char>());
    AtomicFile file(picture);
    file.write(bytes);
    const SignalsHeld held; // a Ctrl-C now waits until the picture is in place
    file.commit();
}

} // namespace bpnet::cli
