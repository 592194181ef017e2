# Cross-building the Windows x86-64 program with Debian's mingw-w64 toolchain. The posix
# thread model is the one whose libstdc++ has std::thread and std::mutex. Programs are
# linked statically, so the .exe needs no DLL beside it, and run under Wine when tests or
# test discovery execute them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESTRAL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESTRAL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESTRAL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESTRAL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VESTRAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No host .pc file may answer for the target: a host library linked into a PE cannot work.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VESTRAL_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VESTRAL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(VESTRAL_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VESTRAL_WINE64})
  endif()
endif()
