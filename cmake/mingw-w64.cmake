# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The -posix compilers are named
# on purpose: the default x86_64-w64-mingw32-g++ has the win32 thread model, whose GCC 12
# library has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the cross sysroot and the dependencies built for it
# (scripts/windows-deps.sh), never from the host's /usr.
set(QV_WINDOWS_DEPS "" CACHE PATH "Prefix of the dependencies built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: Wine and a Windows machine need none of mingw's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
