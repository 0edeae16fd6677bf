# `make package`: one Debian package of what `cmake --install` installs, under /usr. Its
# dependencies on the run-time libraries come from dpkg-shlibdeps; what building against
# the installed CMake package needs is recommended, not required of qvse's users.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvsharedevents)
set(CPACK_PACKAGE_CONTACT "QvSharedEvents developers <developers@qvsharedevents.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serverless machine-wide publish/subscribe events")
set(CPACK_PACKAGE_DESCRIPTION "Named event namespaces shared by any number of processes, \
with no server: the libraries and headers, the qvse command-line peer, the \
testQvSharedEvents tester and the Python module qvsharedevents.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module is built for one minor version of python3 (python/CMakeLists.txt).
get_property(qv_python_recommends GLOBAL PROPERTY QV_PYTHON_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfmt-dev, libpugixml-dev, pkg-config, ${qv_python_recommends}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-base-dev")
# CPack strips programs only; static libraries lose their debug sections here, as in
# Debian's own development packages.
set(CPACK_QV_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/QvStripStaticLibraries.cmake)
# cpack (and the install target) take what is built instead of building the whole tree
# again, one job at a time: make package builds first, and the package test packages the
# build it belongs to.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
