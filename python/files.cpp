// Network files from Python: save and load through the library's network
// files, and pickling through the same format on a stream, so that a
// pickled network comes back exactly.
#include "bindings.h"

#include <bpnet/network_file.h>
#include <pybind11/stl.h>
#include <sstream>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

// A path as str, bytes or os.PathLike.
std::string pathText(const py::object& path) {
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

void save(const NetworkOwner& owner, const py::object& path,
          const std::vector<std::string>& notes) {
    saveNetwork(owner.reading(), pathText(path).c_str(), notes);
}

py::tuple load(const py::object& path) {
    std::vector<std::string> notes;
    OwnedNetwork loaded = loadNetwork(pathText(path).c_str(), &notes);
    return py::make_tuple(NetworkOwner(std::move(loaded)), notes);
}

py::bytes pickled(const NetworkOwner& owner) {
    std::ostringstream out;
    writeNetwork(owner.reading(), out, {}, "pickled network");
    return py::bytes(out.str());
}

NetworkOwner unpickled(const py::bytes& state) {
    std::istringstream in(std::string(state.cast<std::string>()));
    OwnedNetwork owned;
    readNetwork(*owned, in, nullptr, "pickled network");
    return NetworkOwner(std::move(owned));
}

} // namespace

void bindFiles(NetworkClass& network) {
    network.def("save", &save, "path"_a, "notes"_a = std::vector<std::string>(),
                "Writes the network, every setting and array, with the notes (lines of text "
                "without line breaks) to a network file at path, whole or not at all; raises "
                "bpnet.FileError with the library's message where it cannot.");
    network.def_static("load", &load, "path"_a,
                       "Reads a network file: returns (network, notes). Raises bpnet.FileError, "
                       "naming the file, the line and what is wrong, where it cannot.");
    network.def(py::pickle(&pickled, &unpickled));
}

} // namespace bpnet::python
