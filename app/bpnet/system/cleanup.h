// Signals while the tool works. SIGTERM, SIGHUP and a Ctrl-C that is not
// caught below remove the files and folders registered here and end the
// process, a Ctrl-C with a message of what became of the command's files;
// while a training run allows it, the first Ctrl-C only asks the run to
// stop after its current epoch, and the second ends the process at once.
// The paths and the message are copied into fixed storage, so that the
// handler needs no memory.
#pragma once

#include <string>

namespace bpnet::cli {

void installSignalHandlers();

// A file or an empty folder to remove if a signal ends the process, until
// `forget` says it is gone or kept. Folders go after the files in them.
void removeOnSignal(const std::string& path, bool isFolder = false);
void forget(const std::string& path);

// What a Ctrl-C that ends the process says became of the files, after
// "stopped; " ("nothing was saved" until this says otherwise).
void sayWhenStopped(const std::string& what);

// While this lives, the first Ctrl-C sets stopRequested() instead of ending
// the process.
class StoppableByCtrlC {
public:
    StoppableByCtrlC();
    ~StoppableByCtrlC();
    StoppableByCtrlC(const StoppableByCtrlC&) = delete;
    StoppableByCtrlC& operator=(const StoppableByCtrlC&) = delete;
    static bool stopRequested();
};

// While this lives, signals wait: a save completes before a signal acts.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

} // namespace bpnet::cli
