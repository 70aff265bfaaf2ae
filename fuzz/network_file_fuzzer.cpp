// Arbitrary bytes as a network file. A load either refuses them, leaving
// the record that held a network exactly as it was, or gives a network
// whose saved text loads back to the same network and the same text.
#include "bpnet/create_network.h"
#include "bpnet/network_file.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string textOf(const bpnet::Network& nn, const std::vector<std::string>& notes) {
    std::ostringstream out;
    bpnet::writeNetwork(nn, out, notes);
    return out.str();
}

// Reads `text` into `nn`; false where it is refused.
bool read(bpnet::Network& nn, const std::string& text, std::vector<std::string>& notes) {
    std::istringstream in(text);
    try {
        bpnet::readNetwork(nn, in, &notes, "fuzz");
        return true;
    } catch (const bpnet::NetworkFileError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bpnet::Network held;
    held.setInitialisation(bpnet::FixedRange, 0.5f);
    bpnet::createNetwork(held, {3, 2, 1});
    std::vector<std::string> notes = {"held"};
    const std::string heldText = textOf(held, notes);

    if (!read(held, std::string(reinterpret_cast<const char*>(data), size), notes)) {
        if (textOf(held, notes) != heldText) {
            std::abort();
        }
        held.release();
        return 0;
    }
    const std::string saved = textOf(held, notes);
    bpnet::Network again;
    std::vector<std::string> notesAgain;
    if (!read(again, saved, notesAgain) || notesAgain != notes ||
        textOf(again, notesAgain) != saved) {
        std::abort();
    }
    again.release();
    held.release();
    return 0;
}
