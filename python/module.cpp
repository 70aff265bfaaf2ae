// The extension bpnet._bpnet: the library's networks for Python. The
// package bpnet (bpnet/__init__.py) is its public face.
#include "bindings.h"

#include <bpnet/library.h>
#include <bpnet/network_file.h>
#include <bpnet/sample_source.h>

namespace py = pybind11;

// Runs once when Python imports the extension and fills the module: first the exception types,
// then two plain functions, then the Network class. The class object is created here and handed to
// the bind functions, which add their methods to it or further functions and classes to the
// module.
PYBIND11_MODULE(_bpnet, module) {
    module.doc() = "Exact multilayer perceptrons trained by on-line back-propagation";
    // The library's errors, with its messages.
    py::register_exception<bpnet::NetworkFileError>(module, "FileError", PyExc_OSError);
    // Deriving from ValueError lets one except clause catch both this and the refusals of bad
    // arrays.
    py::register_exception<bpnet::SampleError>(module, "SampleError", PyExc_ValueError);

    module.def("library_version", &bpnet::libraryVersion,
               "The version of the bpnet library, such as '0.1.0'.");
    module.def("kernels_in_use", &bpnet::kernelsInUse,
               "The kernels that networks run on: 'avx2' or 'portable' (BPNET_KERNELS=portable "
               "in the environment before the first network chooses the portable ones). Every "
               "choice gives the same bits.");

    bpnet::python::NetworkClass network(module, "Network",
                                        "A bias-free multilayer perceptron of the bpnet library.");
    bpnet::python::bindNetwork(network);
    bpnet::python::bindTraining(module, network);
    bpnet::python::bindFiles(network);
    bpnet::python::bindData(module);
    bpnet::python::bindMembers(module);
}
