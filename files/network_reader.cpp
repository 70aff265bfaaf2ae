// Reading a network file: every line checked into a staged copy of the
// network, which replaces the record's contents only once all is read.
#include "bpnet/network_file.h"
#include "core/lifecycle.h"
#include "files/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <sys/stat.h>
#include <type_traits>

namespace bpnet {
namespace {

// Everything a network file holds, before it goes into a record.
struct StagedNetwork {
    // Neuron counts, input layer first. They fix how many values each list below must hold: with
    // sizes 2 3 1, inputs hold 2, targets 1, weights 2*3 + 3*1 = 9, and each per-neuron list 6.
    std::vector<int> sizes;
    float learningRate = 0, rateAdjust = 0, momentum = 0, gain = 0, initRange = 0;
    int initScheme = 0;
    float averageError = 0;
    int epochsNeeded = 0;
    std::vector<std::string> notes;
    std::vector<float> inputs, targets, weights; // weights in the order layer, neuron, source
    std::vector<float> outputs, previousOutputs, deltas, previousDeltas; // by layer, then neuron
};

// Two overloads under one name, so that Tokens::nextNumber picks the parser from the type it is
// asked for.
bool readNumber(std::string_view token, float& value) {
    return detail::readFloat(token, value);
}

bool readNumber(std::string_view token, int& value) {
    return detail::readInt(token, value);
}

// The lines of the file, numbered from 1, each without its line end (a
// carriage return before the line feed included), none longer than
// `longest` bytes.
class Lines {
public:
    // The stream and the name are held by reference, so both must outlive this object.
    Lines(std::istream& in, const std::string& name) : in(in), name(name), chunk(1 << 16) {}

    // The next line; fails with `expected` in the message at the end of the file.
    std::string_view next(const std::string& expected) {
        const bool read = readLine();
        ++number;
        if (!read) {
            fail("the file ends where " + expected + " was expected");
        }
        // getline takes off the line feed but leaves the carriage return of a CR LF ending. One is
        // dropped; a second one stays in the line.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        return text;
    }

    bool atEnd() { return in.peek() == std::char_traits<char>::eof(); }

    // Lines as long as a row of a layer of `size` neurons needs are taken.
    void allowRowsOf(int size) {
        // The limit only grows. It allows 32 bytes a value and 64 for the key and the indexes, so
        // a layer of 1000 neurons permits lines of 32064 bytes, unless the limit was already
        // higher.
        longest = std::max(longest, 32 * static_cast<std::size_t>(size) + 64);
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw NetworkFileError(name + ":" + std::to_string(number) + ": " + what);
    }

private:
    // The next line into `text`, read a chunk at a time so that its length
    // is checked as it grows; false at the end of the stream.
    bool readLine() {
        text.clear();
        for (;;) {
            // getline can end in three ways. At a line feed no flag is set, and gcount includes
            // the line feed though it is not stored. With the chunk full, failbit is set without
            // eofbit and the line goes on. At the end of the stream eofbit is set, and what was
            // got is an unterminated last line or nothing.
            in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (in.bad()) {
                ++number;
                fail("cannot be read");
            }
            const auto got = static_cast<std::size_t>(in.gcount());
            const bool chunkFull = in.fail() && !in.eof();
            const bool lineFeed = !in.fail() && !in.eof();
            text.append(chunk.data(), got - (lineFeed ? 1 : 0));
            // Tested after every chunk, so an endless line costs at most one chunk beyond the
            // limit. A carriage return at the line's end still counts here, as next() removes it
            // later.
            if (text.size() > longest) {
                // next() has not counted this line yet, so it is counted here for the message to
                // name the right one.
                ++number;
                fail("the line is longer than " + std::to_string(longest) +
                     " bytes, the most a line of this file may hold");
            }
            if (!chunkFull) {
                // An empty line still has got == 1 for its line feed, which tells it from the end
                // of the stream. `text` matters where the stream ends just after a full chunk:
                // nothing more was got, yet there is a line.
                return got > 0 || !text.empty();
            }
            // The failbit of a full chunk would make the next getline read nothing, so it is
            // cleared before the line is continued.
            in.clear();
        }
    }

    std::istream& in;
    const std::string& name;
    std::vector<char> chunk;
    std::string text;
    // The limit until the layer sizes are known: a whole note, with room for its key and line end.
    // The "layers" line is held to it as well.
    std::size_t longest = longestNote + 64;
    int number = 0;
};

// The blank-separated tokens of one line, read one by one.
class Tokens {
public:
    // `rest` looks into the buffer of Lines, so a line's tokens must be used up before the next
    // line is read.
    Tokens(std::string_view line, Lines& lines) : rest(line), lines(lines) {}

    std::string_view next(const char* what) {
        if (rest.empty()) {
            lines.fail(std::string("the line ends where ") + what + " was expected");
        }
        const std::size_t blank = rest.find(' ');
        const std::string_view token = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        // For "a  b" the first call leaves " b", and the second finds an empty token at the
        // doubled blank. For "a " the blank is found but nothing follows it, so the trailing blank
        // is refused along with the token before it.
        if (token.empty() || (blank != std::string_view::npos && rest.empty())) {
            lines.fail("values are separated by single blanks, with none at either end");
        }
        return token;
    }
    bool empty() const { return rest.empty(); }

    template <typename Number> Number nextNumber(const char* what) {
        const std::string_view token = next(what);
        Number value;
        if (!readNumber(token, value)) {
            lines.fail(
                std::string(what) + ": " + quoted(token) +
                (std::is_same_v<Number, int> ? " is not a whole number" : " is not a number"));
        }
        return value;
    }
    // The line's first token must be `key`.
    void expectKey(const char* key) {
        // Looks at the token without taking it, so that the message can quote what stands there,
        // even on an empty line. The call to next() below then takes it and applies the rule on
        // blanks.
        const std::string_view found = rest.substr(0, rest.find(' '));
        if (found != key) {
            lines.fail(std::string("expected \"") + key + "\", found " + quoted(found));
        }
        next(key);
    }
    // Rows carry their indexes only as a check: the reader knows which row is due, so a missing,
    // repeated or swapped row fails on its own line instead of filling the wrong place.
    void expectIndex(int index, const char* what) {
        if (nextNumber<int>(what) != index) {
            lines.fail(std::string("expected ") + what + " " + std::to_string(index));
        }
    }

private:
    std::string_view rest;
    Lines& lines;
};

void readFirstLine(Lines& lines) {
    const std::string expected = "bpnet network " + std::to_string(networkFileVersion);
    const std::string_view line = lines.next("\"" + expected + "\"");
    constexpr std::string_view format = "bpnet network ";
    int version = 0;
    // The order of the tests matters: substr throws for a start beyond the end of the line, and
    // the matching prefix proves that the line is long enough.
    if (line.substr(0, format.size()) != format ||
        !detail::readInt(line.substr(format.size()), version) || version < 1) {
        lines.fail("not a bpnet network file: the first line is " + quoted(line) + ", expected \"" +
                   expected + "\"");
    }
    // An older version passes, and the version is not handed on: all accepted versions are read by
    // the same code.
    if (version > networkFileVersion) {
        lines.fail("written in version " + std::to_string(version) +
                   " of the network file format, by a newer bpnet; this library reads version " +
                   std::to_string(networkFileVersion) + " and older");
    }
}

std::vector<int> readSizes(Lines& lines) {
    Tokens tokens(lines.next("\"layers\""), lines);
    tokens.expectKey("layers");
    std::vector<int> sizes;
    while (!tokens.empty()) {
        const int size = tokens.nextNumber<int>("a layer size");
        // Zero is accepted; the rows of such a layer then hold their key and indexes and no
        // values.
        if (size < 0) {
            lines.fail("layer " + std::to_string(sizes.size()) + " has " + std::to_string(size) +
                       " neurons; a size cannot be negative");
        }
        sizes.push_back(size);
    }
    if (sizes.size() < 2) {
        lines.fail("a network has two layers or more, not " + std::to_string(sizes.size()));
    }
    // Checked before any row is read, so impossible sizes are reported with the line number of
    // "layers" and not as a failed allocation later.
    if (!detail::storageFits(sizes.data(), static_cast<int>(sizes.size()))) {
        lines.fail("these layer sizes need more storage than the address space holds");
    }
    return sizes;
}

template <typename Number> Number readSetting(Lines& lines, const char* key) {
    Tokens tokens(lines.next(std::string("\"") + key + "\""), lines);
    tokens.expectKey(key);
    const Number value = tokens.nextNumber<Number>(key);
    if (!tokens.empty()) {
        lines.fail(std::string(key) + " takes one value");
    }
    return value;
}

// The rest of a row's line: exactly `count` floats, appended to `to`.
// `what` names the row in messages, `noun` its values.
void readValues(Tokens& tokens, Lines& lines, int count, const std::string& what, const char* noun,
                std::vector<float>& to) {
    // Values beyond `count` are checked and counted but not stored, so the message can give the
    // true number ("holds 5 weights, expected 3") while `to` takes no more than it should.
    int found = 0;
    for (; !tokens.empty(); ++found) {
        const std::string_view token = tokens.next("a value");
        float value;
        if (!detail::readFloat(token, value)) {
            lines.fail(what + ", value " + std::to_string(found + 1) + ": " + quoted(token) +
                       " is not a number");
        }
        if (found < count) {
            to.push_back(value);
        }
    }
    if (found != count) {
        lines.fail(what + " holds " + std::to_string(found) + " " + noun + ", expected " +
                   std::to_string(count));
    }
}

// The notes, then the line that follows them.
std::string_view readNotes(Lines& lines, std::vector<std::string>& notes) {
    for (;;) {
        const std::string_view line = lines.next("\"inputs\"");
        // The first line that is not a note ends the list and goes back to the caller, who expects
        // "inputs" there. A file without notes returns its first line at once.
        if (line.substr(0, 5) != "note ") {
            return line;
        }
        // The carriage return of the line end is already gone, so one found here belongs to the
        // note's own text.
        if (line.find('\r') != std::string_view::npos) {
            lines.fail("a note cannot hold a carriage return");
        }
        // Needs its own test, since the line limit is looser: it leaves 64 bytes to spare and
        // grows with wide layers.
        if (line.size() - 5 > longestNote) {
            lines.fail("the note is longer than " + std::to_string(longestNote) +
                       " bytes, the most a note holds");
        }
        notes.emplace_back(line.substr(5));
    }
}

void readPerNeuronRows(Lines& lines, const char* key, const std::vector<int>& sizes,
                       std::vector<float>& to) {
    // Starts at layer 0, as the input layer has these values too, unlike weights. Rows are
    // appended end to end, the layout that copyRows walks.
    for (std::size_t l = 0; l < sizes.size(); ++l) {
        const std::string what = std::string(key) + " of layer " + std::to_string(l);
        Tokens tokens(lines.next(what), lines);
        tokens.expectKey(key);
        tokens.expectIndex(static_cast<int>(l), "layer");
        readValues(tokens, lines, sizes[l], what, "values", to);
    }
}

StagedNetwork readStaged(std::istream& in, const std::string& name) {
    Lines lines(in, name);
    StagedNetwork staged;
    readFirstLine(lines);
    staged.sizes = readSizes(lines);
    const std::vector<int>& sizes = staged.sizes;
    // Must come before the first row. The widest layer covers the weight rows too, as each is as
    // long as the layer before it. readSizes has made sure there is a largest size to take.
    lines.allowRowsOf(*std::max_element(sizes.begin(), sizes.end()));
    staged.learningRate = readSetting<float>(lines, "learningRate");
    staged.rateAdjust = readSetting<float>(lines, "rateAdjust");
    staged.momentum = readSetting<float>(lines, "momentum");
    staged.gain = readSetting<float>(lines, "gain");
    staged.initScheme = readSetting<int>(lines, "initScheme");
    staged.initRange = readSetting<float>(lines, "initRange");
    staged.averageError = readSetting<float>(lines, "averageError");
    staged.epochsNeeded = readSetting<int>(lines, "epochsNeeded");

    Tokens inputs(readNotes(lines, staged.notes), lines);
    inputs.expectKey("inputs");
    readValues(inputs, lines, sizes.front(), "inputs", "values", staged.inputs);
    Tokens targets(lines.next("\"targets\""), lines);
    targets.expectKey("targets");
    readValues(targets, lines, sizes.back(), "targets", "values", staged.targets);

    // Layer 0 has no weights. With sizes 2 3 1 this reads three lines of 2 weights, then one line
    // of 3, in the order build takes them.
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        for (int j = 0; j < sizes[l]; ++j) {
            const std::string neuron =
                "layer " + std::to_string(l) + " neuron " + std::to_string(j);
            Tokens tokens(lines.next("the weights of " + neuron), lines);
            tokens.expectKey("weights");
            tokens.expectIndex(static_cast<int>(l), "layer");
            tokens.expectIndex(j, "neuron");
            readValues(tokens, lines, sizes[l - 1], neuron, "weights", staged.weights);
        }
    }
    readPerNeuronRows(lines, "outputs", sizes, staged.outputs);
    readPerNeuronRows(lines, "previousOutputs", sizes, staged.previousOutputs);
    readPerNeuronRows(lines, "deltas", sizes, staged.deltas);
    readPerNeuronRows(lines, "previousDeltas", sizes, staged.previousDeltas);

    if (lines.next("\"end\"") != "end") {
        lines.fail("expected \"end\"");
    }
    // The line feed after "end" was consumed with its line, so anything left is extra, even a
    // blank line. Reading it moves the line number on to the line at fault.
    if (!lines.atEnd()) {
        lines.next("");
        lines.fail("nothing may follow \"end\"");
    }
    return staged;
}

// Copies the staged rows, layer by layer, into the record's rows.
void copyRows(const std::vector<float>& from, float* const* rows, const std::vector<int>& sizes) {
    // With sizes 2 3 1 the rows start at values 0, 2 and 5. The reader has checked each row's
    // length, so the walk ends exactly at the end of `from`.
    const float* value = from.data();
    for (std::size_t l = 0; l < sizes.size(); ++l) {
        std::copy(value, value + sizes[l], rows[l]);
        value += sizes[l];
    }
}

// The staged network in a record of its own; throws std::bad_alloc, and
// holds nothing, where its storage cannot be had.
void build(const StagedNetwork& staged, Network& nn) {
    // Has to come first: the copies below write into the arrays it provides.
    detail::allocateNetwork(nn, staged.sizes);
    const std::vector<int>& sizes = staged.sizes;
    nn.learningRate = staged.learningRate;
    nn.rateAdjust = staged.rateAdjust;
    nn.momentum = staged.momentum;
    nn.gain = staged.gain;
    nn.initScheme = staged.initScheme;
    nn.initRange = staged.initRange;
    nn.averageError = staged.averageError;
    nn.epochsNeeded = staged.epochsNeeded;
    std::copy(staged.inputs.begin(), staged.inputs.end(), nn.inputs);
    std::copy(staged.targets.begin(), staged.targets.end(), nn.targets);
    const float* weight = staged.weights.data();
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        for (int j = 0; j < sizes[l]; ++j) {
            // The row of neuron j in layer l has one weight for each neuron of layer l - 1, so the
            // position advances by that size.
            std::copy(weight, weight + sizes[l - 1], nn.weights[l][j]);
            weight += sizes[l - 1];
        }
    }
    copyRows(staged.outputs, nn.outputs, sizes);
    copyRows(staged.previousOutputs, nn.previousOutputs, sizes);
    copyRows(staged.deltas, nn.deltas, sizes);
    copyRows(staged.previousDeltas, nn.previousDeltas, sizes);
}

// Moves everything `from` holds into `to`, whose storage is freed first.
void moveRecord(Network& from, Network& to) {
    to.release();
    // Copied field by field, pointers included, so nothing here allocates or can fail once the old
    // storage is gone. A new field of Network needs a line here, or its loaded value is lost.
    to.layerCount = from.layerCount;
    to.layerSizes = from.layerSizes;
    to.learningRate = from.learningRate;
    to.rateAdjust = from.rateAdjust;
    to.momentum = from.momentum;
    to.gain = from.gain;
    to.initRange = from.initRange;
    to.initScheme = from.initScheme;
    to.averageError = from.averageError;
    to.inputs = from.inputs;
    to.targets = from.targets;
    to.weights = from.weights;
    to.outputs = from.outputs;
    to.previousOutputs = from.previousOutputs;
    to.deltas = from.deltas;
    to.previousDeltas = from.previousDeltas;
    to.epochsNeeded = from.epochsNeeded;
    // `to` is now the one owner of the arrays; pointers left in `from` would let both records free
    // them.
    from.layerSizes = nullptr;
    from.inputs = from.targets = nullptr;
    from.weights = nullptr;
    from.outputs = from.previousOutputs = from.deltas = from.previousDeltas = nullptr;
}

} // namespace

// Reading and building can throw, and both finish before `nn` or `notes` is touched, so a bad file
// or a lack of memory leaves the caller's network as it was. The old and the new network are both
// in memory until moveRecord.
void readNetwork(Network& nn, std::istream& in, std::vector<std::string>* notes,
                 const std::string& name) {
    StagedNetwork staged = readStaged(in, name);
    Network loaded;
    build(staged, loaded); // frees what it had if it throws
    moveRecord(loaded, nn);
    if (notes) {
        *notes = std::move(staged.notes);
    }
}

void loadNetwork(Network& nn, const char* path, std::vector<std::string>* notes) {
    struct stat status;
    // Opening a folder for reading can succeed, with the failure showing only at the first read,
    // so it is caught here with a clearer message. Where stat itself fails, the open below reports
    // the reason.
    if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        throw NetworkFileError(std::string(path) + ": is a folder, not a network file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw NetworkFileError(std::string(path) + ": cannot be opened: " + std::strerror(errno));
    }
    // `path` becomes a temporary string that lives until this call returns, which covers the
    // reference that Lines keeps to it.
    readNetwork(nn, file, notes, path);
}

OwnedNetwork loadNetwork(const char* path, std::vector<std::string>* notes) {
    // Loaded through the other overload, into a record that is returned only if the whole file was
    // accepted; a failure leaves by exception.
    OwnedNetwork owned;
    loadNetwork(*owned, path, notes);
    return owned;
}

} // namespace bpnet
