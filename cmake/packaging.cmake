# Debian packages, named as Debian names them: libbpnet<soversion> (the
# shared library), libbpnet-dev (headers, CMake and pkg-config files) and
# bpnet (the tools). Built by the package preset, which builds the library
# shared and installs under /usr: cpack --preset package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bpnet)
set(CPACK_PACKAGE_VENDOR "The bpnet developers")
set(CPACK_PACKAGE_CONTACT "The bpnet developers <bpnet-developers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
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
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: headers, CMake and "
    "pkg-config files")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME bpnet)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Exact multilayer perceptrons trained by on-line back-propagation: the bpnet tool, which "
    "trains on CSV data, evaluates and predicts, and the exclusive-or demonstration")

include(CPack)
