// The peak memory of training from a sample table, whatever its size: one
// shuffled epoch and one in file order, with a held-out set (the table
// itself) watched and the best epoch kept, then the process's peak
// resident memory.
//
// Usage: bpnet-table-memory TABLE HIDDEN
#include <bpnet/owned_network.h>
#include <bpnet/sample_table.h>
#include <bpnet/training_run.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bpnet-table-memory TABLE HIDDEN\n");
        return 2;
    }
    const bpnet::SampleTable table(argv[1]);
    bpnet::OwnedNetwork nn =
        bpnet::makeNetwork({table.inputCount(), std::atoi(argv[2]), table.outputCount()});
    for (const bpnet::SampleOrder order :
         {bpnet::SampleOrder::Shuffled, bpnet::SampleOrder::File}) {
        bpnet::TableSamples samples(table), heldOut(table);
        bpnet::TrainingSettings settings{1, -1.0f};
        settings.order = order;
        settings.heldOut = &heldOut;
        settings.keepBest = true;
        bpnet::trainFrom(*nn, samples, settings);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "samples=%llu table_bytes=%llu peak_rss_kib=%ld\n",
        static_cast<unsigned long long>(table.sampleCount()),
        static_cast<unsigned long long>(64 + table.sampleCount() * 4 * table.recordFloats()),
        usage.ru_maxrss);
    return 0;
}
