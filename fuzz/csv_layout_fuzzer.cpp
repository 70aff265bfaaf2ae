// Arbitrary bytes as the CSV data of bpnet train, with the delimiter, the
// header and the target drawn from the first byte. The data is refused
// with a UserError, or measured into a layout that its notes keep whole,
// whose every row becomes a sample of the right counts with finite inputs
// (in -1 ... 1 where scaled so), the bias input last, and targets in
// -0.9 ... 0.9, and whose columns the same file matches for evaluation.
#include "data/data_layout.h"
#include "system/errors.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool within(const std::vector<float>& values, float bound) {
    for (const float v : values) {
        if (!(std::fabs(v) <= bound)) {
            return false;
        }
    }
    return true;
}

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    using namespace bpnet::cli;
    static const std::string path = "/tmp/bpnet-csv-fuzz-" + std::to_string(::getpid()) + ".csv";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const std::uint8_t choice = data[0];
    DataOptions options;
    options.delimiter = ",;\t|"[choice % 4];
    if (choice / 4 % 3 != 0) {
        options.header = choice / 4 % 3 == 1;
    }
    if (choice / 12 % 3 != 0) {
        options.targets = {choice / 12 % 3 == 1 ? "1" : "2"};
    }
    options.scaling = choice / 36 % 3 == 0   ? Scaling::Standard
                      : choice / 36 % 3 == 1 ? Scaling::MinMax
                                             : Scaling::None;
    options.bias = choice / 108 % 2 == 0;
    const int members = 1 + choice % 3;
    try {
        const DataLayout layout = DataLayout::measure(path, options);
        const std::vector<std::string> notes = layout.notes(members);
        int membersRead = 0;
        check(DataLayout::fromNotes(notes, "model", membersRead).notes(members) == notes);
        check(membersRead == members);

        CsvFile csv(path, layout.delimiter);
        CsvRow row;
        check(csv.next(row));
        check(matchColumns(layout, row, path, true).hasHeader == layout.header);
        if (layout.header) {
            check(csv.next(row));
        }
        std::vector<float> inputs, targets;
        long rows = 0;
        RowMapping mapping(layout);
        do {
            mapping.sampleOf(row, path, inputs, targets);
            check(static_cast<int>(targets.size()) == layout.outputCount());
            check(static_cast<int>(inputs.size()) == layout.inputCount());
            check(within(targets, 0.9f));
            check(layout.scaling != Scaling::MinMax || within(inputs, 1.0f));
            check(within(inputs, 3.4e38f)); // finite, whatever the scaling
            check(!layout.bias || inputs.back() == 1.0f);
            ++rows;
        } while (csv.next(row));
        check(rows == layout.rows);
    } catch (const UserError&) {
    }
    return 0;
}
