/*
 * Gathers text in `pending` and passes it on in blocks, to standard output or to an AtomicFile.
 * finish() must be called at the end: the destructor writes nothing, so text still pending would
 * be lost.
 */
#include "reports/text_output.h"

#include "system/cleanup.h"
#include "system/descriptor.h"
#include "system/errors.h"

#include <cstring>
#include <unistd.h>

namespace bpnet::cli {
namespace {

constexpr std::size_t blockSize = 1 << 16;

void writeStandardOutput(std::string_view text) {
    // writeAll() returns the error number, zero for success.
    if (const int error = writeAll(STDOUT_FILENO, text)) {
        throw UserError(std::string("standard output: cannot be written: ") + std::strerror(error));
    }
}

} // namespace

TextOutput::TextOutput(const std::string& path) : path(path) {
    if (!path.empty()) {
        file.emplace(path);
        if (file->replacesWhole()) {
            removeOnSignal(file->temporaryPath());
        }
    }
    // Before each add() less than a block is pending, so a piece of up to 4096 bytes fits without
    // growing the string.
    pending.reserve(blockSize + 4096);
}

TextOutput::~TextOutput() {
    if (file && file->replacesWhole()) {
        forget(file->temporaryPath());
    }
}

void TextOutput::add(std::string_view text) {
    pending += text;
    if (pending.size() >= blockSize) {
        flush();
    }
}

void TextOutput::flush() {
    if (file) {
        file->write(pending);
    } else {
        writeStandardOutput(pending);
    }
    pending.clear();
}

void TextOutput::finish() {
    flush();
    if (file) {
        // The name is taken before commit() and forgotten after it; if commit() throws, the
        // destructor forgets it.
        const std::string temporary = file->temporaryPath();
        SignalsHeld held; // a Ctrl-C now waits until the file is in place
        file->commit();
        forget(temporary);
    }
}

std::string TextOutput::whenStopped() const {
    if (!file) {
        return "what came before went to standard output";
    }
    return file->replacesWhole() ? "nothing was written; any earlier " + path + " is as it was"
                                 : path + " holds what came before";
}

} // namespace bpnet::cli
