// Many trainings at once, on a number of threads, with the same results for
// every number and every order in which they end: each training is a pure
// function of the table, its rows and its settings. Its first weights are
// drawn from std::rand seeded with its own seed, under a lock, so that no
// other draw comes between; its shuffle has a generator of its own; and the
// table, which every training reads, is only read.
#pragma once

#include <atomic>
#include <bpnet/owned_network.h>
#include <bpnet/sample_table.h>
#include <bpnet/training_run.h>
#include <exception>
#include <functional>
#include <vector>

namespace bpnet::cli {

struct TrainingJob {
    std::vector<int> sizes;
    NetworkSettings network;
    unsigned weightSeed = 0;          // std::srand's seed before the first weights
    bpnet::TrainingSettings training; // its heldOut is set from heldOutRows
    RowSelection trainingRows;
    bool heldOut = false;
    RowSelection heldOutRows;
    const SampleTable* heldOutTable = nullptr; // null: the training table
};

struct TrainingResult {
    OwnedNetwork network;
    TrainingOutcome outcome;
    std::exception_ptr error; // what the training threw, if anything
};

// Called after every epoch of every training, from the thread that trains
// it, with the job's number; answering Stop stops that training.
using JobObserver = std::function<AfterEpoch(std::size_t job, const EpochResult&)>;

// Called once a job is done, from the thread that trained it, with its
// number and every job's results, its own in place. It may read and
// release the results of jobs that are done.
using JobFinished = std::function<void(std::size_t job, std::vector<TrainingResult>& results)>;

// Runs every job on up to `threads` threads and gives their results in the
// order of the jobs. Once `stop` is set, no job starts and every running
// one ends after its epoch.
std::vector<TrainingResult> runTrainings(const SampleTable& table,
                                         const std::vector<TrainingJob>& jobs, int threads,
                                         const JobObserver& observer, const std::atomic<bool>& stop,
                                         const JobFinished& finished = {});

// The cores that this process may run on.
int availableCores();

// A network of these sizes whose weights stay 0: it draws nothing from
// std::rand, so a thread may make one (to read samples into, say) while
// others draw their first weights.
OwnedNetwork networkWithoutDraws(const std::vector<int>& sizes);

} // namespace bpnet::cli
