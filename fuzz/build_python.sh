#!/usr/bin/env bash
# Builds the module for the Python-facing fuzz target (fuzz_python.py):
# clang with libFuzzer's coverage hooks, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build/fuzz-python; and
# build/fuzz/asan_with_fuzzer.so, the sanitizer runtime with libFuzzer in it,
# which the interpreter preloads so that atheris drives the module's
# coverage (the sanitizer runtime must come first in the process, and
# atheris's own libFuzzer would not see the module's counters).
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX:-clang++-14}
mkdir -p build/fuzz
rt=$(dirname "$("$CXX" -print-file-name=libclang_rt.asan-x86_64.a)")
objects=$(mktemp -d)
trap 'rm -rf "$objects"' EXIT
(cd "$objects" && ar x "$rt/libclang_rt.asan-x86_64.a" && rm -f asan_preinit.cpp.o)
"$CXX" -shared -o build/fuzz/asan_with_fuzzer.so "$objects"/*.o \
    -Wl,--whole-archive "$rt/libclang_rt.asan_cxx-x86_64.a" "$rt/libclang_rt.fuzzer_no_main-x86_64.a" \
    -Wl,--no-whole-archive -lpthread -ldl -lrt -lm
cmake -S . -B build/fuzz-python -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DZUCLASS_TEST_HOOKS=OFF >/dev/null
cmake --build build/fuzz-python
echo "built: build/fuzz-python, build/fuzz/asan_with_fuzzer.so"
