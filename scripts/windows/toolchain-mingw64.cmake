# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads,
# which std::thread and Qt need). MYRK5_WIN_PREFIX is where scripts/windows/deps.sh
# installed Qt, MariaDB Connector/C and hidapi.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MYRK5_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MYRK5_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MYRK5_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER  ${MYRK5_MINGW}-windres)
set(CMAKE_AR     /usr/bin/${MYRK5_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${MYRK5_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MYRK5_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MYRK5_MINGW})
if(MYRK5_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MYRK5_WIN_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${MYRK5_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
