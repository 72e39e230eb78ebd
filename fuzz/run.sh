#!/usr/bin/env bash
# Runs every fuzz target, native and Python-facing, for SECONDS each
# (default 30) from the generated seeds and the corpus kept under
# build/fuzz, and fails on the first finding (its input is saved under
# build/fuzz/findings). Build first with fuzz/build.sh and
# fuzz/build_python.sh. TARGETS (space-separated) picks some of
# class_db class_xml game_files object python.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=${TARGETS:-class_db class_xml game_files object python}
mkdir -p build/fuzz/findings build/fuzz/logs

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
preload=$PWD/build/fuzz/asan_with_fuzzer.so
python_fuzz() {
    LD_PRELOAD=$preload PYTHONPATH=build/fuzz-python python fuzz/fuzz_python.py "$@"
}

# The seeds are written by the module under test itself (the class
# databases are converted from documents).

LD_PRELOAD=$preload PYTHONPATH=build/fuzz-python python fuzz/seeds.py build/fuzz/seeds

flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -artifact_prefix=build/fuzz/findings/
       -print_final_stats=1)
for target in $targets; do
    mkdir -p "build/fuzz/corpus_$target"
    log=build/fuzz/logs/$target.log
    echo "fuzzing $target for ${seconds}s"
    if [[ $target == python ]]; then
        run=(python_fuzz)
    else
        run=("build/fuzz/fuzz_$target")
    fi
    if ! "${run[@]}" "${flags[@]}" "build/fuzz/corpus_$target" "build/fuzz/seeds/$target" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "FINDING in $target (log: $log)" >&2
        exit 1
    fi
    grep -E "stat::number_of_executed_units|Done" "$log" | tr '\n' ' '
    echo
done
