// Networks side by side as one, as bpnet train keeps the members of a
// model, and the reverse, for a model that the tool wrote: the library's
// joinSideBySide and splitSideBySide.
#include "bindings.h"

#include <bpnet/side_by_side.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

NetworkOwner joinMembers(const std::vector<const NetworkOwner*>& owners) {
    std::vector<const Network*> members;
    for (const NetworkOwner* owner : owners) {
        members.push_back(&owner->reading());
    }
    return NetworkOwner(joinSideBySide(members)); // std::invalid_argument is a ValueError
}

std::vector<NetworkOwner> splitMembers(const NetworkOwner& owner, int count) {
    std::vector<NetworkOwner> members;
    for (OwnedNetwork& member : splitSideBySide(owner.reading(), count)) {
        members.emplace_back(std::move(member));
    }
    return members;
}

} // namespace
void bindMembers(py::module_& module) {
    module.def("join_members", &joinMembers, "members"_a,
               "The networks (of the same layer sizes) side by side as one network, as bpnet "
               "train keeps the members of a model: each layer after the inputs holds the "
               "members' neurons in turn, every weight between two members 0, so that its "
               "outputs are the members' outputs in turn, bit for bit. Its settings, results "
               "and inputs are the first member's.");
    module.def("split_members", &splitMembers, "network"_a, "count"_a,
               "The `count` networks that join_members joined into this one, each with its own "
               "weights and arrays; ValueError where the network is not that many members side "
               "by side.");
}

} // namespace bpnet::python
