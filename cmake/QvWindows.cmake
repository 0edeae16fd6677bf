# The Windows build's programs run under Wine: CMake runs them (test discovery, ctest)
# through build/wine-run, which keeps a Wine prefix of the build folder's own.
find_program(QV_WINE_LOADER wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QV_WINE_LOADER wine64)
if(QV_WINE_LOADER)
  set(QV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                 WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
else()
  message(WARNING "wine64 not found: the Windows programs build, but no test can run here")
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
