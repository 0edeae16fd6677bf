# qv_module(<target> [PUBLIC_HEADERS <names>...] [DEPS <targets>...])
#
# Turns the current folder into one library target: every *.cpp except *_test.cpp,
# *_bench.cpp, *_peer.cpp and *_fuzz.cpp. *_test.cpp files form one GoogleTest executable
# <target>_tests registered with CTest; each *_peer.cpp is a helper program that the
# tests spawn by name (QV_BIN_DIR); each *_bench.cpp is a Google Benchmark program; with
# clang, each *_fuzz.cpp is a libFuzzer program (`make fuzz`).
#
# The library is installed (cmake/QvInstall.cmake) as QvSharedEvents::<target without qv_>.
# PUBLIC_HEADERS names the library's headers in include/qvsharedevents/, the only ones
# installed: what programs include as <qvsharedevents/NAME.h>, and what those headers
# include themselves. The headers in the folder are the library's own and stay in the tree.
# COMPONENT names an optional part of the package, for a library whose dependencies
# not every user has; it gets an export set of its own. NO_INSTALL keeps a library that
# only the project's own programs link out of the package. A folder whose code differs
# by platform names the subfolders to take in too (EXTRA_DIRS, sorted the same way) and
# the files of its own to leave out (SKIP, by file name).
function(qv_module target)
  cmake_parse_arguments(QV "NO_INSTALL" "COMPONENT" "PUBLIC_HEADERS;DEPS;TEST_DEPS;EXTRA_DIRS;SKIP" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(skipped IN LISTS QV_SKIP)
    list(REMOVE_ITEM all_sources ${CMAKE_CURRENT_SOURCE_DIR}/${skipped})
  endforeach()
  foreach(dir IN LISTS QV_EXTRA_DIRS)
    file(GLOB extra_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all_sources ${extra_sources})
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(peer_sources "")
  set(bench_sources "")
  set(fuzz_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_peer\\.cpp$")
      list(APPEND peer_sources ${src})
    elseif(src MATCHES "_bench\\.cpp$")
      list(APPEND bench_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  set(include_dirs $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                   $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(lib_sources)
    add_library(${target} STATIC ${lib_sources})
    target_include_directories(${target} PUBLIC ${include_dirs})
    target_link_libraries(${target} PUBLIC ${QV_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_dirs})
    target_link_libraries(${target} INTERFACE ${QV_DEPS})
  endif()
  if(NOT QV_NO_INSTALL)
    qv_install_module(${target} "${QV_COMPONENT}" "${QV_PUBLIC_HEADERS}")
  endif()

  set(peers "")
  foreach(src IN LISTS peer_sources)
    get_filename_component(peer ${src} NAME_WE)
    add_executable(${peer} ${src})
    target_link_libraries(${peer} PRIVATE ${target} qv_testsupport ${QV_TEST_DEPS})
    list(APPEND peers ${peer})
  endforeach()

  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    target_link_libraries(${target}_tests PRIVATE ${target} qv_testsupport ${QV_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    if(peers)
      add_dependencies(${target}_tests ${peers})
    endif()
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
  endif()

  # The benchmarks' baselines are Linux's own (futexes, robust mutexes): Linux only.
  if(WIN32)
    set(bench_sources "")
  endif()
  foreach(src IN LISTS bench_sources)
    get_filename_component(bench ${src} NAME_WE)
    add_executable(${bench} ${src})
    target_link_libraries(${bench} PRIVATE ${target} qv_testsupport ${QV_TEST_DEPS} benchmark::benchmark)
  endforeach()

  # The folder's own sources are compiled into each fuzz program, so that the fuzzer's
  # coverage feedback reaches them; the libraries below come as built. Like the tests they
  # may use the test support (fresh names, helper programs).
  if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
    foreach(src IN LISTS fuzz_sources)
      get_filename_component(fuzz ${src} NAME_WE)
      add_executable(${fuzz} EXCLUDE_FROM_ALL ${src} ${lib_sources})
      target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_include_directories(${fuzz} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
      target_link_libraries(${fuzz} PRIVATE ${QV_DEPS} qv_testsupport ${QV_TEST_DEPS})
    endforeach()
  endif()
endfunction()

# Installs the library of a qv_module and its public headers; see qv_module.
function(qv_install_module target component public_headers)
  string(REGEX REPLACE "^qv_" "" export_name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  if(component)
    set(export_set QvSharedEvents_${component})
  else()
    set(export_set QvSharedEvents)
  endif()
  install(TARGETS ${target} EXPORT ${export_set} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY QV_EXPORT_SETS ${export_set})
  # Bottom to top, as the folders are added: the reverse is an order for static linking.
  set_property(GLOBAL APPEND PROPERTY QV_INSTALLED_LIBRARIES_${export_set} ${target})

  list(TRANSFORM public_headers PREPEND ${PROJECT_SOURCE_DIR}/include/qvsharedevents/)
  install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qvsharedevents)
endfunction()
