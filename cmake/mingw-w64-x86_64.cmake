# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix), whose
# long double is the x87 80-bit format like gcc's on x86-64 Linux. Programs are linked
# statically, so they run under Wine (the test emulator) or on Windows without the
# compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(AHRSCOPE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AHRSCOPE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AHRSCOPE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AHRSCOPE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AHRSCOPE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs the build runs (a generator of test sources) and the tests go through Wine.
find_program(AHRSCOPE_WINE NAMES wine64 wine)
if(AHRSCOPE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${AHRSCOPE_WINE})
endif()
