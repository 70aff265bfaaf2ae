// The network behind a Python bpnet.Network, and who may use it: training
// and running release the GIL, so another Python thread could reach the
// same network meanwhile; it is refused instead of racing with the work.
#pragma once

#include <bpnet/owned_network.h>

namespace bpnet::python {

class NetworkOwner {
public:
    explicit NetworkOwner(OwnedNetwork owned) : owned(std::move(owned)) {}

    // The record, for what only reads it: refused (RuntimeError) while a
    // training run or a run works on it, allowed while its observer runs.
    const Network& reading() const;
    // The record, for what changes it: refused while a run works on it or
    // an observer of a run on it is called.
    Network& changing();

    // Marks the network as worked on for the scope, which then may release
    // the GIL; made and ended with the GIL held, like every other call here.
    class Work {
    public:
        explicit Work(NetworkOwner& owner);
        ~Work() { owner.use = Use::Idle; }
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

        Network& network() const { return *owner.owned; }

    private:
        NetworkOwner& owner;
    };

    // Marks a working network as observed for the scope: reading is allowed.
    class Observation {
    public:
        explicit Observation(NetworkOwner& owner) : owner(owner) { owner.use = Use::Observed; }
        ~Observation() { owner.use = Use::Working; }
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

    private:
        NetworkOwner& owner;
    };

private:
    enum class Use {
        Idle,     // free
        Working,  // a training run or a run works on it, maybe in another thread
        Observed, // the observer of a training run on it is called
    };

    OwnedNetwork owned;
    Use use = Use::Idle;
};

} // namespace bpnet::python
