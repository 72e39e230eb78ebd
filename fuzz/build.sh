#!/usr/bin/env bash
# Builds the native fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (Debian: apt-get install -y clang-14
# libclang-rt-14-dev) into build/fuzz. The core is compiled once, in
# parallel, and linked into every target. fuzz/run.sh runs them; one alone:
#   build/fuzz/fuzz_object -max_total_time=300 build/fuzz/corpus_object build/fuzz/seeds/object
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX:-clang++-14}
flags=(-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -Isrc)
mkdir -p build/fuzz/core
export CXX
find src/core -name '*.cpp' | xargs -P "$(nproc)" -I{} sh -c \
    'src={}; "$CXX" "$@" -fsanitize=fuzzer-no-link -c "$src" -o "build/fuzz/core/$(basename "$src" .cpp).o"' \
    sh "${flags[@]}"
pids=()
for target in fuzz/fuzz_*.cpp; do
    name=$(basename "$target" .cpp)
    "$CXX" "${flags[@]}" -fsanitize=fuzzer "$target" build/fuzz/core/*.o -lz -lexpat -o "build/fuzz/$name" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
echo "built: $(cd build/fuzz && ls fuzz_* | tr "\n" " ")"
