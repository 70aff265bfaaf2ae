/*
 * Runs a list of trainings on a few threads, each of which takes the next job's number from a
 * shared counter. A worker makes the job's first weights under one lock, trains without it, and
 * writes the network, outcome or exception to that job's own slot in the results.
 */
#include "models/trainings.h"

#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <thread>

namespace bpnet::cli {
namespace {

std::mutex weightDraws; // std::rand is one generator for the whole process

OwnedNetwork firstWeights(const TrainingJob& job) {
    const std::lock_guard<std::mutex> held(weightDraws);
    std::srand(job.weightSeed);
    return makeNetwork(job.sizes, job.network);
}

void train(const SampleTable& table, const TrainingJob& job, std::size_t index,
           const JobObserver& observer, const std::atomic<bool>& stop, TrainingResult& result) {
    try {
        result.network = firstWeights(job);
        TableSamples samples(table, job.trainingRows);
        TableSamples heldOut(job.heldOutTable ? *job.heldOutTable : table, job.heldOutRows);
        bpnet::TrainingSettings settings = job.training;
        // Only a pointer is handed over, so heldOut has to live until trainFrom returns; null
        // trains without held-out rows.
        settings.heldOut = job.heldOut ? &heldOut : nullptr;
        // The observer is asked even once `stop` is set, so it also sees a training's last epoch;
        // `stop` then overrides its answer.
        result.outcome = trainFrom(*result.network, samples, settings, [&](const EpochResult& r) {
            const AfterEpoch asked = observer ? observer(index, r) : AfterEpoch::GoOn;
            return stop.load() ? AfterEpoch::Stop : asked;
        });
    } catch (...) {
        // An exception that left a worker thread would end the process, so it waits in the job's
        // result.
        result.error = std::current_exception();
    }
}

} // namespace

std::vector<TrainingResult> runTrainings(const SampleTable& table,
                                         const std::vector<TrainingJob>& jobs, int threads,
                                         const JobObserver& observer, const std::atomic<bool>& stop,
                                         const JobFinished& finished) {
    // Sized before any thread starts, so that no slot moves while workers write to theirs.
    std::vector<TrainingResult> results(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < jobs.size() && !stop.load(); i = next++) {
            train(table, jobs[i], i, observer, stop, results[i]);
            if (finished) {
                finished(i, results);
            }
        }
    };
    // Eight threads for three jobs give 3, and 0 threads give 1; the calling thread is one of
    // them, so the loop starts at 1.
    const std::size_t count = std::min<std::size_t>(jobs.size(), std::size_t(std::max(threads, 1)));
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < count; ++t) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    return results;
}

OwnedNetwork networkWithoutDraws(const std::vector<int>& sizes) {
    NetworkSettings settings;
    settings.initScheme = -1; // none of the schemes: the rows stay as create zeroed them
    return makeNetwork(sizes, settings);
}

int availableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    // hardware_concurrency may answer 0 where it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace bpnet::cli
