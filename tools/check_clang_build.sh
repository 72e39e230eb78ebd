#!/usr/bin/env bash
# Builds the module with Clang and libc++ instead of GCC and libstdc++,
# warnings as errors, and runs the whole suite against that build.
#
#   bash tools/check_clang_build.sh      (Debian: clang-16 libc++-16-dev libc++abi-16-dev)
#
# libc++ is linked into the module statically: a second C++ runtime loaded
# beside libstdc++ (which other extension modules bring, matplotlib's
# among them) must not share its unwinder with it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/clang-check
CXX=${CXX:-clang++-16} cmake -S . -B "$out" -G Ninja -DZUCLASS_TEST_HOOKS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
    -DCMAKE_MODULE_LINKER_FLAGS="-stdlib=libc++ -static-libstdc++ -unwindlib=libgcc -Wl,--exclude-libs,ALL"
cmake --build "$out"
PYTHONPATH="$out:python" python3 -m pytest -q -p no:cacheprovider
