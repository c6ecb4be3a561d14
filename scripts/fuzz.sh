#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs each for a bounded time.
#
#   scripts/fuzz.sh                  every target about 5 s, from its seed corpus
#   scripts/fuzz.sh --long [SECONDS] every target SECONDS (default 600); what it learns is
#                                    kept in build/fuzz/corpus/<target> for the next long run
#   scripts/fuzz.sh [...] TARGET...  only the named targets (fuzz_url, fuzz_cookies, ...)
#
# Fails on any crash, leak, hang, broken property or sanitizer report, and names the input
# that shows it; run it again with: build/fuzz/<target> <input>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=5
long=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --long)
        long=1
        seconds=600
        if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then
            seconds=$2
            shift
        fi
        ;;
    -h | --help)
        sed -n '2,13p' "$0"
        exit 0
        ;;
    *) targets+=("$1") ;;
    esac
    shift
done

"$root/scripts/setup.sh" clang libclang-rt-14-dev llvm g++ cmake make

build=$root/build/fuzz
mkdir -p "$build"
echo "fuzz: building in $build"
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j2 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/tests/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

symbolizer=$(command -v llvm-symbolizer || echo /usr/lib/llvm-14/bin/llvm-symbolizer)
export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:symbolize=1

failed=()
for target in "${targets[@]}"; do
    binary=$build/$target
    seeds=$root/tests/fuzz/corpus/$target
    [ -x "$binary" ] || { echo "fuzz: no target $target"; failed+=("$target"); continue; }
    artifacts=$build/artifacts/$target
    mkdir -p "$artifacts"
    if [ "$long" = 1 ]; then
        work=$build/corpus/$target
        seed=0 # libFuzzer picks one
    else
        # A fresh corpus and a fixed seed: the short run starts the same way every time.
        work=$build/work/$target
        rm -rf "$work"
        seed=${TOV_FUZZ_SEED:-1}
    fi
    mkdir -p "$work"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -seed="$seed"
             -artifact_prefix="$artifacts/" -print_final_stats=1)
    [ -f "$root/tests/fuzz/$target.dict" ] && options+=(-dict="$root/tests/fuzz/$target.dict")
    [ "$target" = fuzz_http_response ] && options+=(-max_len=20000)
    log=$build/$target.log
    marker=$build/$target.started
    touch "$marker"
    status=0
    "$binary" "${options[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
    mapfile -t found < <(find "$artifacts" -type f -newer "$marker")
    if [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
        tail -n 60 "$log"
        echo "fuzz: $target FAILED (exit $status); log: $log"
        for input in "${found[@]}"; do
            echo "fuzz: reproducer: $input   (run: $binary $input)"
        done
        failed+=("$target")
    else
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "fuzz: $target ok, ${runs:-?} inputs in ${seconds}s"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: FAILED: ${failed[*]}"
    exit 1
fi
echo "fuzz: all targets ok"
