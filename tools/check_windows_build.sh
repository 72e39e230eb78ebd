#!/usr/bin/env bash
# Builds the core, its Windows platform layer and the native tests for
# 64-bit Windows with Debian's MinGW-w64 cross compiler, warnings as
# errors, against zlib and expat built for Windows the way the wheels get
# them (tools/wheels/build_deps.sh). With Wine installed the tests then run
# under it, which exercises the Windows file layer for real.
#
#   bash tools/check_windows_build.sh        (Debian: g++-mingw-w64-x86-64-posix, doctest-dev; wine64 to run)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/windows-check
toolchain=$PWD/tools/mingw-w64.cmake
mkdir -p "$out/doctest/doctest"
cp /usr/include/doctest/doctest.h "$out/doctest/doctest/"

if [[ ! -f $out/deps/lib/libz.a || ! -f $out/deps/lib/libexpat.a ]]; then
    CMAKE_TOOLCHAIN_FILE=$toolchain bash tools/wheels/build_deps.sh "$out/deps"
fi

emulator=()
if command -v wine >/dev/null; then
    emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=wine)
fi
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DZUCLASS_CORE_ONLY=ON -DZUCLASS_STATIC_DEPS=ON -DZUCLASS_NATIVE_TESTS=ON \
    -DZUCLASS_CROSS_ROOTS="$PWD/$out/deps" -DZUCLASS_DOCTEST_INCLUDE_DIR="$PWD/$out/doctest" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${emulator[@]}"
cmake --build "$out/build"
if ((${#emulator[@]})); then
    export WINEDEBUG=-all WINEPREFIX=$PWD/$out/wine
    ctest --test-dir "$out/build" --output-on-failure
else
    echo "check_windows_build.sh: built; install wine64 to run the tests too"
fi
