# Debian packages, named as Debian names them: libbpnet<soversion> (the
# shared library), libbpnet-dev (headers, CMake and pkg-config files), bpnet
# (the tools) and, where the Python module is built, python3-bpnet. Built by the package preset, which builds the library
# shared and installs under /usr: cpack --preset package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bpnet)
set(CPACK_PACKAGE_VENDOR "The bpnet developers")
set(CPACK_PACKAGE_CONTACT "The bpnet developers <bpnet-developers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
if(TARGET bpnet_python)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools link the library of the runtime package, which is found here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libbpnet${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: the shared library")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbpnet-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: headers, CMake and "
    "pkg-config files")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME bpnet)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: the bpnet tool, which "
    "trains on CSV data, evaluates and predicts, and the exclusive-or demonstration")

# The module is built for one minor version of Python 3, and byte-compiled
# on installation as Debian's own Python packages are.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-bpnet)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
if(TARGET bpnet_python)
    math(EXPR BPNET_PYTHON_NEXT_MINOR "${BPNET_PYTHON_MINOR} + 1")
    string(CONCAT CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
           "python3 (>= 3.${BPNET_PYTHON_MINOR}), python3 (<< 3.${BPNET_PYTHON_NEXT_MINOR}), "
           "python3-numpy")
endif()
# bpnet.sklearn needs scikit-learn, the rest of the module does not.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-sklearn)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/python3-bpnet/postinst
                                              ${PROJECT_SOURCE_DIR}/cmake/python3-bpnet/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: the Python module bpnet, "
    "which trains networks on NumPy arrays to the same bits as the library")

include(CPack)
