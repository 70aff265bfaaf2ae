/*
 * Turns the error a SampleReader stopped with into a UserError; an error of 0 returns quietly.
 */
#include "sample_file.h"

#include "errors.h"

#include <cerrno>

namespace bpnet::cli {

void refuseIfUnread(const SampleReader& file, const std::string& path) {
    switch (file.error()) {
    case 0:
        return;
    case EISDIR:
        throw UserError(path + ": is a folder, not a data file");
    // This error concerns one line, so its number goes into the message.
    case EOVERFLOW:
        throw UserError(path + ":" + std::to_string(file.lineNumber()) + ": " +
                        file.errorMessage());
    default:
        throw UserError(path + ": cannot be read: " + file.errorMessage());
    }
}

} // namespace bpnet::cli
