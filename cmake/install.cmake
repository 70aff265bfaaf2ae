# Installs the library, its headers, the programs, an exported CMake package
# (find_package(bpnet CONFIG REQUIRED), target bpnet::bpnet) and a pkg-config
# file, in three components, which the Debian packages follow (packaging.cmake):
# runtime (the shared library), dev (the headers, the static library or the
# shared library's link, the CMake and pkg-config files) and tools (bpnet and
# bpnet-xor).
include(CMakePackageConfigHelpers)

set(BPNET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bpnet)

install(TARGETS bpnet EXPORT bpnetTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(TARGETS bpnet-xor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET bpnet-tool)
    install(TARGETS bpnet-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
install(EXPORT bpnetTargets NAMESPACE bpnet:: DESTINATION ${BPNET_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/bpnetConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/bpnetConfig.cmake
                              INSTALL_DESTINATION ${BPNET_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/bpnetConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bpnetConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/bpnetConfigVersion.cmake
        DESTINATION ${BPNET_CMAKE_DIR} COMPONENT dev)

# The prefix is found from the file's own place, so the package can be installed anywhere.
file(RELATIVE_PATH BPNET_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(BPNET_PC_PREFIX "\${pcfiledir}/${BPNET_PC_TO_PREFIX}")
configure_file(cmake/bpnet.pc.in ${CMAKE_CURRENT_BINARY_DIR}/bpnet.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bpnet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
