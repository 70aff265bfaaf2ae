// The parts of the module bpnet._bpnet, one file each: the network (its
// creation, settings, weights and runs), its training and its files; what
// bpnet train measures of its data and how it divides it; networks side by
// side as one model.
#pragma once

#include "owner.h"

#include <pybind11/pybind11.h>

namespace bpnet::python {

using NetworkClass = pybind11::class_<NetworkOwner>;

void bindNetwork(NetworkClass& network);
void bindTraining(pybind11::module_& module, NetworkClass& network);
void bindFiles(NetworkClass& network);
void bindData(pybind11::module_& module);
void bindMembers(pybind11::module_& module);

} // namespace bpnet::python
