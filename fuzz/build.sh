#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (Debian: apt-get install -y clang-14 libclang-rt-14-dev).
# Run one with a corpus folder, for example:
#   fuzz/build.sh && build/fuzz/fuzz_object -max_total_time=300 build/fuzz/corpus_object
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX:-clang++-14}
mkdir -p build/fuzz
for target in fuzz/fuzz_*.cpp; do
    name=$(basename "$target" .cpp)
    "$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -Isrc src/core/*.cpp "$target" -lz -lexpat -o "build/fuzz/$name"
    mkdir -p "build/fuzz/corpus_${name#fuzz_}"
done
echo "built: $(cd build/fuzz && ls fuzz_* | grep -v "\." | tr "\n" " ")"
