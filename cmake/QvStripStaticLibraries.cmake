# Run by CPack on its staging folder before it builds the package (see QvPackage.cmake).
file(GLOB_RECURSE libraries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a)
foreach(library IN LISTS libraries)
  execute_process(COMMAND ${CPACK_QV_STRIP} --strip-debug ${library} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
