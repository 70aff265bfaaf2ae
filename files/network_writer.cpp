// Writing a network file: the settings, the results, the notes and every
// array, one line each, streamed out in blocks.
#include "bpnet/atomic_file.h"
#include "bpnet/network_file.h"
#include "files/number_text.h"

#include <functional>
#include <ostream>
#include <string_view>

namespace bpnet {
namespace {

// Text gathered in blocks of about 64 KiB, each handed to `sink`, so that a
// large network needs no copy of its whole text.
class BlockWriter {
public:
    explicit BlockWriter(std::function<void(std::string_view)> sink) : sink(std::move(sink)) {
        // The 4 KiB beyond a block take the float that crosses the limit; keys, notes and integers
        // are not checked against it and may still make the text grow.
        text.reserve(blockSize + 4096);
    }
    // Ends the line before, not this one, so that values can follow the key; the last line stays
    // open until finish.
    void line(std::string_view key) {
        endLine();
        text += key;
    }
    void value(float v) {
        text += ' ';
        detail::appendFloat(text, v);
        flushIfFull();
    }
    void value(int v) {
        text += ' ';
        detail::appendInt(text, v);
    }
    void values(const float* v, int count) {
        for (int i = 0; i < count; ++i) {
            value(v[i]);
        }
    }
    template <typename Number> void setting(std::string_view key, Number v) {
        line(key);
        value(v);
    }
    void raw(std::string_view more) { text += more; }
    // Must be the last call: it ends the open line and hands over what falls short of a full
    // block, which nothing else does.
    void finish() {
        endLine();
        sink(text);
        text.clear();
    }

private:
    static constexpr std::size_t blockSize = 1 << 16;
    void endLine() {
        if (started) {
            text += '\n';
        }
        started = true;
    }
    void flushIfFull() {
        // Checked after each float, so a block can end in the middle of a line and the sink has to
        // join blocks as they come. The sink must use the view during the call, as the text is
        // cleared right after.
        if (text.size() >= blockSize) {
            sink(text);
            text.clear();
        }
    }
    std::function<void(std::string_view)> sink;
    std::string text;
    bool started = false;
};

// Both writers call this before any output, so a refused network or note leaves the stream or the
// target file untouched.
void checkSavable(const Network& nn, const std::vector<std::string>& notes,
                  const std::string& name) {
    if (nn.layerCount < 2 || !nn.layerSizes || !nn.weights) {
        throw NetworkFileError(name + ": the network holds no storage; create it first");
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // A note runs to the end of its line, so a break inside it would turn its rest into a line
        // of its own.
        if (notes[i].find_first_of("\n\r") != std::string::npos) {
            throw NetworkFileError(name + ": note " + std::to_string(i + 1) +
                                   " holds a line break, which a note cannot keep");
        }
        if (notes[i].size() > longestNote) {
            throw NetworkFileError(name + ": note " + std::to_string(i + 1) + " holds " +
                                   std::to_string(notes[i].size()) + " bytes, more than the " +
                                   std::to_string(longestNote) + " a note keeps");
        }
    }
}

void writeRows(BlockWriter& out, const char* key, float* const* rows, const Network& nn) {
    for (int l = 0; l < nn.layerCount; ++l) {
        out.line(key);
        out.value(l);
        out.values(rows[l], nn.layerSizes[l]);
    }
}

void writeText(const Network& nn, const std::vector<std::string>& notes, BlockWriter& out) {
    out.line("bpnet network");
    out.value(networkFileVersion);
    out.line("layers");
    for (int l = 0; l < nn.layerCount; ++l) {
        out.value(nn.layerSizes[l]);
    }
    out.setting("learningRate", nn.learningRate);
    out.setting("rateAdjust", nn.rateAdjust);
    out.setting("momentum", nn.momentum);
    out.setting("gain", nn.gain);
    out.setting("initScheme", nn.initScheme);
    out.setting("initRange", nn.initRange);
    out.setting("averageError", nn.averageError);
    out.setting("epochsNeeded", nn.epochsNeeded);
    for (const std::string& note : notes) {
        // The key carries its own space because raw adds none; an empty note still gets its line.
        out.line("note ");
        out.raw(note);
    }
    out.line("inputs");
    out.values(nn.inputs, nn.layerSizes[0]);
    out.line("targets");
    out.values(nn.targets, nn.layerSizes[nn.layerCount - 1]);
    // Layer 0 has no incoming weights. Layers 3 2 1 give "weights 1 0" and "weights 1 1" with 3
    // values each, then "weights 2 0" with 2.
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            out.line("weights");
            out.value(l);
            out.value(j);
            out.values(nn.weights[l][j], nn.layerSizes[l - 1]);
        }
    }
    writeRows(out, "outputs", nn.outputs, nn);
    writeRows(out, "previousOutputs", nn.previousOutputs, nn);
    writeRows(out, "deltas", nn.deltas, nn);
    writeRows(out, "previousDeltas", nn.previousDeltas, nn);
    out.line("end");
    out.finish();
}

} // namespace

void writeNetwork(const Network& nn, std::ostream& out, const std::vector<std::string>& notes,
                  const std::string& name) {
    checkSavable(nn, notes, name);
    // A failed write throws out through writeText and stops it there; blocks written earlier stay
    // in the stream.
    BlockWriter writer([&](std::string_view text) {
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
            throw NetworkFileError(name + ": cannot be written");
        }
    });
    writeText(nn, notes, writer);
}

void saveNetwork(const Network& nn, const char* path, const std::vector<std::string>& notes) {
    checkSavable(nn, notes, path);
    try {
        AtomicFile file(path);
        BlockWriter writer([&](std::string_view text) { file.write(text); });
        writeText(nn, notes, writer);
        // Reached only after finish has handed over the last block. If anything throws before, the
        // file object goes uncommitted and the target keeps its old content.
        file.commit();
    } catch (const FileError& error) {
        throw NetworkFileError(error.what()); // the same message, as the network file's error
    }
}

} // namespace bpnet
