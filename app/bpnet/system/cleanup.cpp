/*
 * Keeps a fixed table of paths and one message ready for a signal handler, which removes what is
 * registered before the process ends. Ordinary code changes either one only while SignalsHeld
 * blocks the handled signals, so the handler does not meet a half-copied path or message.
 * StoppableByCtrlC changes what the first Ctrl-C does: it sets a flag for the run to poll.
 */
#include "system/cleanup.h"

#include "system/errors.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace bpnet::cli {
namespace {

constexpr int mostPaths = 16;
constexpr std::size_t longestPath = 4096;
constexpr std::size_t longestNote = 3 * longestPath;

struct Registered {
    char path[longestPath];
    bool isFolder;
    volatile std::sig_atomic_t used;
};

Registered registered[mostPaths];
volatile std::sig_atomic_t stoppable = 0;
volatile std::sig_atomic_t stopAsked = 0;
char whenStopped[longestNote] = "nothing was saved";

void say(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Files go in the first pass and folders in the second, whatever order they were registered in,
// because rmdir takes only an empty folder.
void removeRegistered() {
    for (const bool folders : {false, true}) {
        for (Registered& entry : registered) {
            if (entry.used && entry.isFolder == folders) {
                folders ? ::rmdir(entry.path) : ::unlink(entry.path);
                entry.used = 0;
            }
        }
    }
}

extern "C" void onSignal(int signal) {
    if (signal == SIGINT && stoppable && !stopAsked) {
        stopAsked = 1;
        say("\nbpnet: stopping after this epoch, then saving the network trained so far "
            "(Ctrl-C again to quit at once without saving)\n");
        return;
    }
    removeRegistered();
    // _exit skips exit handlers and stdio flushing, which must not run inside a signal handler.
    // The status 130 is 128 plus 2, the number of SIGINT.
    if (signal == SIGINT) {
        say("\nbpnet: stopped; ");
        say(whenStopped);
        say("\n");
        ::_exit(130);
    }
    // With the default action back, the raised signal ends the process once this handler returns,
    // so the parent sees a death by that signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

void installSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // No flags are set, so an interrupted read or write can fail with EINTR, and callers retry it.
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void removeOnSignal(const std::string& path, bool isFolder) {
    // The closing zero needs a byte too, so the longest path taken is 4095 bytes.
    if (path.size() >= longestPath) {
        throw UserError(path + ": the path is too long");
    }
    SignalsHeld held;
    for (Registered& entry : registered) {
        if (!entry.used) {
            std::memcpy(entry.path, path.c_str(), path.size() + 1);
            entry.isFolder = isFolder;
            entry.used = 1;
            return;
        }
    }
    throw UserError("too many temporary files at once");
}

void forget(const std::string& path) {
    SignalsHeld held;
    for (Registered& entry : registered) {
        if (entry.used && path == entry.path) {
            entry.used = 0;
        }
    }
}

void sayWhenStopped(const std::string& what) {
    SignalsHeld held;
    const std::size_t length = std::min(what.size(), longestNote - 1);
    std::memcpy(whenStopped, what.data(), length);
    whenStopped[length] = '\0';
}

StoppableByCtrlC::StoppableByCtrlC() {
    // Cleared before stoppable is set: a request left from an earlier run would make the first
    // Ctrl-C quit at once.
    stopAsked = 0;
    stoppable = 1;
}

StoppableByCtrlC::~StoppableByCtrlC() {
    stoppable = 0;
}

bool StoppableByCtrlC::stopRequested() {
    return stopAsked != 0;
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = handledSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

SignalsHeld::~SignalsHeld() {
    const sigset_t set = handledSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace bpnet::cli
