// The training run: epochs over a source of samples until the target is
// reached. Network::train, trainObserved and trainFrom are this one loop;
// the record's own runs are a text sample file in file order, with no
// held-out set.
#include "bpnet/network.h"
#include "bpnet/observed_training.h"
#include "bpnet/training_run.h"
#include "core/model/numeric_model.h"
#include "core/training_steps.h"
#include "runs/held_out.h"
#include "runs/network_state.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace bpnet {
namespace {

// What the held-out set says of the run so far, and the best network kept.
class Watch {
public:
    Watch(Network& nn, const TrainingSettings& settings) : nn(nn), settings(settings) {
        if (settings.heldOut) {
            heldOut.emplace(nn, *settings.heldOut, settings.heldOutClasses);
        }
        if (settings.keepBest) {
            best.emplace(nn, detail::NetworkState::Parts::Whole);
        }
    }

    // Measures the held-out set after an epoch into `result`.
    void afterEpoch(EpochResult& result, TrainingOutcome& outcome) {
        if (!heldOut) {
            return;
        }
        const detail::HeldOutScore score = heldOut->measure(nn);
        result.heldOutError = score.averageError;
        result.heldOutAccuracy = score.accuracy;
        result.lowestHeldOutError = outcome.bestEpoch == 0
                                        ? !std::isnan(score.averageError)
                                        : score.averageError < outcome.bestHeldOutError;
        if (!result.lowestHeldOutError) {
            ++epochsSinceBest;
            return;
        }
        epochsSinceBest = 0;
        outcome.bestEpoch = result.epoch;
        outcome.bestHeldOutError = score.averageError;
        outcome.bestHeldOutAccuracy = score.accuracy;
        if (best) {
            best->capture(nn);
        }
    }

    bool outOfPatience() const {
        return settings.patience > 0 && epochsSinceBest >= settings.patience;
    }

    // Puts the best network back, where one was kept.
    void end(TrainingOutcome& outcome) {
        if (best && best->captured()) {
            best->restore(nn);
            outcome.keptBest = true;
        }
    }

private:
    Network& nn;
    const TrainingSettings& settings;
    std::optional<detail::HeldOutSet> heldOut;
    std::optional<detail::NetworkState> best;
    int epochsSinceBest = 0;
};

// The epochs of a training run; `observer`, where not null, hears of each.
TrainingOutcome runEpochs(Network& nn, SampleSource& samples, const TrainingSettings& settings,
                          const EpochObserver* observer) {
    TrainingOutcome outcome;
    Watch watch(nn, settings);
    detail::TrainingSteps steps(nn);
    nn.epochsNeeded = 0;
    while (nn.epochsNeeded < settings.maxEpochs) {
        samples.beginPass(settings.order, settings.seed, std::uint64_t(nn.epochsNeeded));
        int sampleCount = 0;
        float errorSum = 0;
        steps.beginEpoch();
        while (samples.next(nn)) {
            steps.learnSample();
            errorSum += nn.sampleError(); // a float sum, rounded after every addition
            ++sampleCount;
        }
        const float previousAverage = nn.averageError;
        nn.averageError = model::epochAverage(errorSum, sampleCount);
        EpochResult result;
        result.epoch = nn.epochsNeeded + 1;
        result.averageError = nn.averageError;
        result.reachedTarget = nn.averageError <= settings.targetError;
        if (!result.reachedTarget) {
            // An epoch without samples leaves the rate alone: its NaN
            // average would spoil every later run.
            if (sampleCount > 0) {
                nn.learningRate = model::adjustedRate(nn.learningRate, nn.rateAdjust,
                                                      nn.averageError, previousAverage);
            }
            ++nn.epochsNeeded;
        }
        result.learningRate = nn.learningRate;
        outcome.epochs = result.epoch;
        watch.afterEpoch(result, outcome);
        const bool stopAsked = observer && (*observer)(result) == AfterEpoch::Stop;
        if (result.reachedTarget || stopAsked || watch.outOfPatience()) {
            outcome.end = result.reachedTarget ? TrainingEnd::ReachedTarget
                          : stopAsked          ? TrainingEnd::Observer
                                               : TrainingEnd::Patience;
            break;
        }
    }
    watch.end(outcome);
    return outcome;
}

// A source of another shape than the network's, or one that cannot give
// what the settings ask of it, is refused before any epoch.
void checkSource(const Network& nn, const SampleSource& source, const char* what) {
    const int inputs = nn.layerSizes[0], outputs = nn.layerSizes[nn.layerCount - 1];
    if (source.inputCount() != 0 &&
        (source.inputCount() != inputs || source.outputCount() != outputs)) {
        throw SampleError(std::string(what) + " has samples of " +
                          std::to_string(source.inputCount()) + " inputs and " +
                          std::to_string(source.outputCount()) + " targets, but the network has " +
                          std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                          " outputs");
    }
}

void checkSettings(const Network& nn, const SampleSource& samples,
                   const TrainingSettings& settings) {
    checkSource(nn, samples, "the training data");
    if (settings.order == SampleOrder::Shuffled && !samples.canShuffle()) {
        throw SampleError("the training data cannot be shuffled: a text sample file is read in "
                          "file order; write it into a sample table to shuffle it");
    }
    if (!settings.heldOut) {
        if (settings.keepBest || settings.patience > 0) {
            throw std::invalid_argument(
                "keeping the best epoch and stopping for patience need a held-out set");
        }
        return;
    }
    checkSource(nn, *settings.heldOut, "the held-out set");
    if (settings.heldOut->sampleCount() == 0) {
        throw SampleError("the held-out set holds no sample");
    }
}

} // namespace

void Network::train(const char* samplePath, int maxEpochs, float targetError, int layout) {
    averageError = 0;
    SampleFile file(samplePath, layout, SampleFile::ReadErrors::EndThePass);
    if (file.isOpen()) {
        runEpochs(*this, file, {maxEpochs, targetError}, nullptr);
    }
    writeReport();
}

bool trainObserved(Network& nn, const char* samplePath, int maxEpochs, float targetError,
                   int layout, const EpochObserver& observer) {
    nn.averageError = 0;
    SampleFile file(samplePath, layout);
    if (!file.isOpen()) {
        return false;
    }
    runEpochs(nn, file, {maxEpochs, targetError}, &observer);
    return true;
}

TrainingOutcome trainFrom(Network& nn, SampleSource& samples, const TrainingSettings& settings,
                          const EpochObserver& observer) {
    checkSettings(nn, samples, settings);
    nn.averageError = 0;
    return runEpochs(nn, samples, settings, observer ? &observer : nullptr);
}

} // namespace bpnet
