/*
 * Plans the trainings of one model and joins their results. The rows carry group numbers made of
 * an outer and an inner fold, and a 64-bit mask of those groups says which rows a network trains
 * on, holds out or is scored on. memberSizes comes first, since it gives the layer sizes that
 * ensembleJobs puts in each job and refuses a model too large for memory before training starts.
 * Once the jobs have run, modelOf puts the trained networks side by side in one Model.
 */
#include "models/ensemble.h"

#include "reports/understood.h"
#include "system/errors.h"

#include <bpnet/create_network.h>
#include <bpnet/side_by_side.h>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace bpnet::cli {
namespace {

// The groups of rows, as the bits of a RowSelection, whose outer and inner
// folds `take` takes.
template <typename Take> std::uint64_t groupsWhere(const Division& division, Take take) {
    // Bit outer * inner + fold stands for one group: with 3 inner folds, outer fold 2 and inner
    // fold 1 are bit 7. The mask has 64 bits, so a division may have at most 64 groups.
    std::uint64_t groups = 0;
    // Without inner folds each outer fold is one group, not none.
    const int inner = std::max(division.inner, 1);
    for (int outer = 0; outer < division.outer; ++outer) {
        for (int fold = 0; fold < inner; ++fold) {
            if (take(outer, fold)) {
                groups |= std::uint64_t(1) << (outer * inner + fold);
            }
        }
    }
    return groups;
}

// The memory that this process may have: the machine's, or less where a
// limit of the process says so.
double memoryLimit() {
    double bytes = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE));
    // The soft limits count, and the smallest of them and the physical memory wins.
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            bytes = std::min(bytes, double(limit.rlim_cur));
        }
    }
    return bytes;
}

std::string bytesText(double bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    // Steps of 1000, not 1024: 1500000 becomes "1.5 MB", and 999 stays "999 bytes" with no
    // decimals. The bound of 6 keeps the index inside the table of units.
    for (; bytes >= 1000 && unit < 6; ++unit) {
        bytes /= 1000;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
    return text;
}

} // namespace

std::vector<int> memberSizes(const TrainingData& data, const std::vector<int>& hidden,
                             int networks) {
    std::vector<int> sizes = {data.inputs};
    sizes.insert(sizes.end(), hidden.begin(), hidden.end());
    sizes.push_back(data.outputs);
    // Joined networks share the inputs, so only the later layers grow: 4, 8, 3 with 5 networks
    // becomes 4, 40, 15. The product is taken in 64 bits and capped at the largest int, so that a
    // huge request is refused below instead of wrapping to a small size.
    std::vector<int> joined = sizes;
    for (std::size_t l = 1; l < joined.size(); ++l) {
        joined[l] = int(std::min<long long>(1LL * joined[l] * networks, 2147483647));
    }
    // The members and the joined network count together, because modelOf reads the members while
    // it builds the joined one.
    const double needed = networkStorageBytes(sizes) * networks + networkStorageBytes(joined);
    const double memory = memoryLimit();
    if (needed > memory) {
        const std::string what =
            networks == 1 ? "a network of " + listed(sizes, true) + " neurons needs "
                          : std::to_string(networks) + " networks of " + listed(sizes, true) +
                                " neurons, and the model that joins them, need ";
        throw UserError("--layers " + listed(hidden, false) + ": " + what + bytesText(needed) +
                        " of memory, more than the " + bytesText(memory) +
                        " that this process may have; nothing was trained");
    }
    return sizes;
}

bpnet::NetworkSettings librarySettings(const NetworkChoices& choices) {
    bpnet::NetworkSettings library;
    library.learningRate = choices.rate;
    library.momentum = choices.momentum;
    library.rateAdjust = choices.rateAdjust;
    library.gain = choices.gain;
    library.initScheme = choices.scheme;
    library.initRange = choices.initRange;
    return library;
}

std::vector<TrainingJob> ensembleJobs(const NetworkChoices& n, const TrainingData& data,
                                      const std::vector<int>& sizes, int testFold,
                                      const SampleTable* heldOutTable) {
    const Division& division = data.division;
    const Column* stratum = data.csv ? data.csv->stratum() : nullptr;
    std::vector<TrainingJob> jobs;
    for (int m = 0; m < n.networks; ++m) {
        TrainingJob job;
        job.sizes = sizes;
        job.network = librarySettings(n);
        job.weightSeed = n.seed + unsigned(m);
        job.training.maxEpochs = n.epochs;
        job.training.targetError = n.targetError;
        job.training.order = n.shuffle ? SampleOrder::Shuffled : SampleOrder::File;
        // The seed fills the high 32 bits and the network's number the low ones. Seed 7 with
        // network 1 and seed 8 with network 0 share the weight seed 8, yet their shuffle seeds
        // differ.
        job.training.seed = std::uint64_t(n.seed) << 32 | unsigned(m);
        // Only where the stratum column accounts for all the outputs, so not where another target
        // has outputs too.
        job.training.heldOutClasses = stratum && data.outputs == stratum->outputCount();
        job.heldOut = division.inner > 0 || heldOutTable;
        // Keeping the best epoch and stopping by patience both need held-out rows, so both are off
        // without them, whatever the choices say.
        job.training.keepBest = job.heldOut && n.keepBest.value_or(true);
        job.training.patience = job.heldOut ? n.patience : 0;
        job.heldOutTable = heldOutTable;
        if (division.groups() > 1) {
            // The inner folds go round: with 3 of them, network 4 holds out fold 1. The -1 matches
            // no fold, so that without inner folds every row outside the test fold trains and none
            // is held out; a testFold of -1 likewise excludes nothing.
            const int heldFold = division.inner > 0 ? m % division.inner : -1;
            const auto trains = [&](int outer, int inner) {
                return outer != testFold && inner != heldFold;
            };
            const auto holdsOut = [&](int outer, int inner) {
                return outer != testFold && inner == heldFold;
            };
            // The selections get a bare pointer to the group numbers, so `data` must outlive the
            // jobs.
            job.trainingRows = {data.groups.data(), groupsWhere(division, trains)};
            job.heldOutRows = {data.groups.data(), groupsWhere(division, holdsOut)};
        }
        jobs.push_back(job);
    }
    return jobs;
}

// Takes every inner fold of the outer one, which is just what ensembleJobs leaves out of both
// masks when `fold` is its testFold.
RowSelection foldRows(const TrainingData& data, int fold) {
    return {data.groups.data(),
            groupsWhere(data.division, [&](int outer, int) { return outer == fold; })};
}

Model modelOf(const std::vector<const Network*>& members, const TrainingData& data) {
    return Model(joinSideBySide(members), data.samples, data.csv ? *data.csv : DataLayout(),
                 static_cast<int>(members.size()));
}

} // namespace bpnet::cli
