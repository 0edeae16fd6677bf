# What `cmake --install` puts under the prefix: the libraries and headers of every
# qv_module (see QvTargets.cmake), the programs, and the CMake and pkg-config packages
# through which other programs find them. Every path in them is relative to the prefix.
include(CMakePackageConfigHelpers)

install(TARGETS qvse EXPORT QvSharedEvents RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET testQvSharedEvents)  # not in the Windows build
  install(TARGETS testQvSharedEvents RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(QV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QvSharedEvents)
get_property(export_sets GLOBAL PROPERTY QV_EXPORT_SETS)
list(REMOVE_DUPLICATES export_sets)
foreach(export_set IN LISTS export_sets)
  install(EXPORT ${export_set} NAMESPACE QvSharedEvents:: DESTINATION ${QV_CMAKE_DIR}
          FILE ${export_set}Targets.cmake)
endforeach()

configure_package_config_file(cmake/QvSharedEventsConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QvSharedEventsConfig.cmake
                              INSTALL_DESTINATION ${QV_CMAKE_DIR})
# Before 1.0 a minor version may break what the one before it offered.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QvSharedEventsConfigVersion.cmake
                                  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QvSharedEventsConfig.cmake
              ${PROJECT_BINARY_DIR}/QvSharedEventsConfigVersion.cmake
        DESTINATION ${QV_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place; the libraries are static,
# so the modules their code calls are required, not private.
function(qv_install_pkg_config file export_set description requires)
  get_property(libraries GLOBAL PROPERTY QV_INSTALLED_LIBRARIES_${export_set})
  list(REVERSE libraries)
  list(TRANSFORM libraries PREPEND -l)
  list(JOIN libraries " " QV_PC_LIBS)
  set(QV_PC_DESCRIPTION ${description})
  set(QV_PC_REQUIRES ${requires})
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH QV_PC_PREFIX_FROM_PC_DIR /${pc_dir} /)
  string(REGEX REPLACE "/$" "" QV_PC_PREFIX_FROM_PC_DIR ${QV_PC_PREFIX_FROM_PC_DIR})
  get_filename_component(QV_PC_NAME ${file} NAME_WE)
  configure_file(cmake/qvsharedevents.pc.in ${PROJECT_BINARY_DIR}/${file} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${file} DESTINATION ${pc_dir})
endfunction()
qv_install_pkg_config(qvsharedevents.pc QvSharedEvents
                      "Serverless machine-wide publish/subscribe events" "fmt pugixml")
if(TARGET qv_platform_forms)
  qv_install_pkg_config(qvsharedevents-forms.pc QvSharedEvents_forms
                        "Qt windows for QvSharedEvents programs" "qvsharedevents Qt6Widgets")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QvPackage.cmake)
