# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 compilers
# (package g++-mingw-w64-i686). Tests run under Wine.
#
# The posix threads variant of the compiler is used: GCC 12's win32 variant
# has no std::mutex, which GoogleTest needs. Everything is linked statically,
# so tolmere.exe runs on its own, without the compiler's or winpthreads' DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TOLMERE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLMERE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLMERE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLMERE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOLMERE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest, test discovery and the demo run the Windows programs through this.
# Keep Wine quiet and give it a prefix of its own (the `windows` preset sets
# WINEDEBUG, WINEPREFIX and WINEDLLOVERRIDES).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
