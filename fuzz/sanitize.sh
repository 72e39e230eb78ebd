#!/usr/bin/env bash
# Runs the whole test suite against a build of the module with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang; Debian: clang-14
# libclang-rt-14-dev). The interpreter is not instrumented, so the
# sanitizer runtime is preloaded; leak detection is off because the
# interpreter keeps memory to the end by design. Extra arguments go to
# pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX:-clang++-14}
cmake -S . -B build/sanitize -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DZUCLASS_TEST_HOOKS=ON >/dev/null
cmake --build build/sanitize
runtime=$("$CXX" -print-file-name=libclang_rt.asan-x86_64.so)
LD_PRELOAD=$runtime ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH=build/sanitize \
    python -m pytest -q -p no:cacheprovider "$@"
