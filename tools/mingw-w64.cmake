# Building for 64-bit Windows with Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-x86-64-posix): tools/check_windows_build.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries built for Windows are looked for in ZUCLASS_CROSS_ROOTS (the
# prefix of tools/wheels/build_deps.sh) first, then in MinGW's own root.
set(CMAKE_FIND_ROOT_PATH ${ZUCLASS_CROSS_ROOTS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The executables carry their C++ runtime, so they run where MinGW's DLLs
# are not (under Wine, or on a Windows machine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
