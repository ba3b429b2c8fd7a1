# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables are linked statically, so torva.exe needs nothing but the system DLLs; the test
# programs run under Wine through CTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVA_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex come with the compiler's runtime.
set(CMAKE_C_COMPILER ${TORVA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORVA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TORVA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TORVA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C99 printf family, so that "%zu" and "%llu" format as on Linux.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# No libgcc, libstdc++ or winpthread DLLs beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TORVA_WINE wine)
if(TORVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TORVA_WINE})
endif()
