// Who may use a network while the GIL is released.
#include "owner.h"

#include <stdexcept>

namespace bpnet::python {
namespace {

[[noreturn]] void refuseWhileWorking() {
    throw std::runtime_error("the network is in use by another thread: a training run or a run "
                             "on it has not ended");
}

} // namespace

const Network& NetworkOwner::reading() const {
    // Observed is let through, because the training loop waits while its observer is called.
    if (use == Use::Working) {
        refuseWhileWorking();
    }
    return *owned;
}

Network& NetworkOwner::changing() {
    if (use == Use::Observed) {
        throw std::runtime_error("an observer cannot change, run or train the network it "
                                 "observes; it may read it (weights, settings, save)");
    }
    if (use == Use::Working) {
        refuseWhileWorking();
    }
    return *owned;
}

NetworkOwner::Work::Work(NetworkOwner& owner) : owner(owner) {
    // changing() throws before the mark is set, and a constructor that throws has no destructor
    // run, so a refused Work leaves the mark of the run in progress as it was.
    owner.changing();
    owner.use = Use::Working;
}

} // namespace bpnet::python
