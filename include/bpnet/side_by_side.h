// Networks side by side as one network: each layer after the inputs holds
// the networks' neurons in turn, each neuron joined to its own network's
// neurons below alone (every other weight 0, which adds exactly nothing to a
// sum), so that the joined network's outputs are every network's outputs in
// turn, bit for bit. An ensemble of networks trained apart is kept, loaded
// and run as one network file so; the bpnet tool's models are.
#pragma once

#include "bpnet/export.h"
#include "bpnet/network.h"
#include "bpnet/owned_network.h"

#include <vector>

namespace bpnet {

// The created networks, of the same layer sizes, side by side. The joined
// network's settings, results and inputs are the first's; every other array
// holds each network's own part. Throws std::invalid_argument for no network
// or networks of other sizes, std::bad_alloc where the storage cannot be had.
BPNET_API OwnedNetwork joinSideBySide(const std::vector<const Network*>& networks);

// The `count` networks that joinSideBySide joined into `joined`, each with
// its own weights and arrays and the joined network's settings, results and
// inputs. Throws std::invalid_argument where `joined` is not `count` networks
// side by side: a layer that does not divide, or a weight between two of them.
BPNET_API std::vector<OwnedNetwork> splitSideBySide(const Network& joined, int count);

} // namespace bpnet
