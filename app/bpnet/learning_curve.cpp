/*
 * Records the course of a training as CSV rows and turns such a file into a PNG by running gnuplot
 * as a child process. The two halves meet only in the file: History writes a header line and then
 * the epoch and its average error as the first two columns, which are what the plot command skips
 * and reads. Each row is flushed as it is added, so the file can be read while training goes on.
 * The drawing writes a script, waits for gnuplot, and only then touches the final picture.
 */
#include "learning_curve.h"

#include "cleanup.h"
#include "errors.h"
#include "number_text.h"

#include <bpnet/atomic_file.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; gnuplot is given the same environment through it.
extern char** environ;

namespace bpnet::cli {
namespace {

// A gnuplot string in single quotes, where only the quote itself is doubled;
// a line break, which would end the command, becomes a blank.
std::string gnuplotString(const std::string& text) {
    // The text "it's" becomes 'it''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? "''" : c == '\n' || c == '\r' ? " " : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

History::History(const std::string& path) : path_(path), file(std::fopen(path.c_str(), "w")) {
    // Flushed at once so that a file that cannot take the header is refused before any training.
    if (!file || std::fputs("epoch,average_error,learning_rate,seconds\n", file) < 0 ||
        std::fflush(file) != 0) {
        // Saved first, since fclose may change errno. The file is closed here because the
        // destructor does not run for a constructor that throws.
        const int error = errno;
        if (file) {
            std::fclose(file);
        }
        throw UserError(path + ": cannot be written: " + std::strerror(error));
    }
}

History::~History() {
    std::fclose(file);
}

void History::add(const EpochResult& result, double seconds) {
    // The first failure is the one kept; later rows would leave a gap in the file.
    if (!failure_.empty()) {
        return;
    }
    const std::string row = std::to_string(result.epoch) + ',' + numberText(result.averageError) +
                            ',' + numberText(result.learningRate) + ',';
    if (std::fprintf(file, "%s%.3f\n", row.c_str(), seconds) < 0 || std::fflush(file) != 0) {
        failure_ = path_ + ": cannot be written from epoch " + std::to_string(result.epoch) +
                   " on: " + std::strerror(errno);
    }
}

bool gnuplotInstalled() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // The <= lets an empty entry at the end count, which like any empty entry means the current
    // folder: "/usr/bin:" has 9 characters, and the second pass begins at 9 and tries "./gnuplot".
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
    // gnuplotString would turn a line break into a blank, harmless in a title, but in a path the
    // name of another file.
    return path.find_first_of("\n\r") == std::string::npos;
}

void drawLearningCurve(const std::string& history, const std::string& picture,
                       const std::string& script, const std::string& drawn,
                       const std::string& title) {
    {
        std::ofstream out(script);
        // "skip 1" passes over the header row, and "noenhanced" keeps characters such as '_' in
        // the title from being read as markup.
        out << "set terminal pngcairo size 800,500 font 'sans,10'\n"
            << "set output " << gnuplotString(drawn) << "\n"
            << "set datafile separator ','\n"
            << "set logscale y\n"
            << "set grid\n"
            << "set key off\n"
            << "set title " << gnuplotString(title) << " noenhanced\n"
            << "set xlabel 'epoch'\n"
            << "set ylabel 'average sample error (log scale)'\n"
            << "plot " << gnuplotString(history)
            << " using 1:2 skip 1 with lines linewidth 2 linecolor rgb '#1f5fa6'\n";
        if (!out) {
            throw UserError(script + ": cannot be written");
        }
    }
    const char* arguments[] = {"gnuplot", script.c_str(), nullptr};
    pid_t child;
    // Returns the error number itself instead of setting errno.
    const int error = ::posix_spawnp(&child, "gnuplot", nullptr, nullptr,
                                     const_cast<char* const*>(arguments), environ);
    int status = 0;
    // The order matters: `child` is set only if the spawn succeeded, and `status` only if the wait
    // did. A gnuplot ended by a signal counts as a failure too.
    if (error != 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw UserError(picture + ": gnuplot could not draw the learning curve" +
                        (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
    std::ifstream png(drawn, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)),
                            std::istreambuf_iterator<char>());
    AtomicFile file(picture);
    file.write(bytes);
    const SignalsHeld held; // a Ctrl-C now waits until the picture is in place
    file.commit();
}

} // namespace bpnet::cli
