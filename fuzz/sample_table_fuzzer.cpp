// Arbitrary bytes as a sample table. The reader refuses them with a
// SampleError or accepts a table whose every record a pass gives back as
// its bytes hold it, in file order and shuffled; written again, the table
// reads back the same.
#include "bpnet/owned_network.h"
#include "bpnet/sample_table.h"
#include "scratch_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The bits of every sample of a pass, each record sorted into ascending
// order of records so that a shuffled pass compares with file order.
std::vector<std::vector<std::uint32_t>> pass(const bpnet::SampleTable& table, bpnet::Network& nn,
                                             bpnet::SampleOrder order) {
    bpnet::TableSamples samples(table);
    samples.beginPass(order, 1, 0);
    std::vector<std::vector<std::uint32_t>> records;
    while (samples.next(nn)) {
        std::vector<std::uint32_t> record(table.recordFloats());
        std::memcpy(record.data(), nn.inputs, sizeof(float) * table.inputCount());
        std::memcpy(record.data() + table.inputCount(), nn.targets,
                    sizeof(float) * table.outputCount());
        records.push_back(record);
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enterScratchDirectory();
    {
        std::ofstream file("fuzzed.table", std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const bpnet::SampleTable table("fuzzed.table");
        if (table.recordFloats() > 4096) {
            return 0; // a network of its shape would take too long to make
        }
        bpnet::OwnedNetwork nn = bpnet::makeNetwork({table.inputCount(), table.outputCount()});
        const auto inOrder = pass(table, *nn, bpnet::SampleOrder::File);
        std::vector<std::uint32_t> bytesRead;
        for (const auto& record : inOrder) {
            bytesRead.insert(bytesRead.end(), record.begin(), record.end());
        }
        if (inOrder.size() != table.sampleCount() || 64 + 4 * bytesRead.size() != size ||
            (size > 64 && std::memcmp(bytesRead.data(), data + 64, size - 64) != 0)) {
            std::abort();
        }
        auto shuffled = pass(table, *nn, bpnet::SampleOrder::Shuffled);
        auto sorted = inOrder;
        std::sort(shuffled.begin(), shuffled.end());
        std::sort(sorted.begin(), sorted.end());
        if (shuffled != sorted) {
            std::abort();
        }
        bpnet::SampleTableWriter writer("again.table", table.inputCount(), table.outputCount());
        for (const auto& record : inOrder) {
            const float* values = reinterpret_cast<const float*>(record.data());
            writer.add(values, values + table.inputCount());
        }
        writer.finish();
        if (pass(bpnet::SampleTable("again.table"), *nn, bpnet::SampleOrder::File) != inOrder) {
            std::abort();
        }
    } catch (const bpnet::SampleError&) {
    }
    return 0;
}
