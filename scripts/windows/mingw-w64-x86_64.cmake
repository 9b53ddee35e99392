# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads flavour, which gives
# std::thread and std::mutex to Qt, Tesseract and our own pool).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TORANIK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TORANIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORANIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TORANIK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TORANIK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TORANIK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and packages come from the cross prefix only, programs (moc, rcc, pkg-config) from the host.
if(DEFINED ENV{TORANIK_WINDOWS_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH $ENV{TORANIK_WINDOWS_SYSROOT} /usr/${TORANIK_MINGW_TRIPLE})
else()
  set(CMAKE_FIND_ROOT_PATH /usr/${TORANIK_MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built for Windows are listed and run under Wine by CTest, through a wrapper that gives them
# the prefix's DLLs and the engine copy.
find_program(TORANIK_WINE wine)
if(TORANIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_test.sh)
endif()
