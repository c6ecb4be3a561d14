#!/usr/bin/env bash
# Runs the five benchmarks (HTTP transfer, refresh path, idle cost, start-up, size) and writes
# their table to bench/RESULTS.md. See bench/README.md.
#
#   scripts/bench.sh           the full run (idle cost over 60 s; about 10 minutes)
#   scripts/bench.sh --quick   fewer rounds, idle cost over 10 s
#   scripts/bench.sh --smoke   each benchmark once on a tiny size, table to a temporary file;
#                              fails only when a benchmark cannot run, never on a time
#
# Configures the native, win64 and win32 presets and builds what the benchmarks need there
# (incrementally). To use build folders of your own instead, set TOV_BENCH_NATIVE,
# TOV_BENCH_WIN64 and TOV_BENCH_WIN32 to configured build folders.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mode=full
case "${1:-}" in
"") ;;
--quick) mode=quick ;;
--smoke) mode=smoke ;;
*)
    echo "usage: scripts/bench.sh [--quick | --smoke]" >&2
    exit 2
    ;;
esac

# curl is the benchmark's yardstick; the set-up installs it with the rest.
"$root/scripts/setup.sh" curl

# Only what the benchmarks run: the preset's other targets are the test command's business.
build() { # preset, folder override, targets...
    local preset=$1 dir=$2
    shift 2
    if [ -z "$dir" ]; then
        cmake --preset "$preset" >/dev/null
        dir=$root/build/$preset
    fi
    cmake --build "$dir" -j2 --target "$@" >&2
    echo "$dir"
}
native=$(build native "${TOV_BENCH_NATIVE:-}" tov_bench_http tov_bench_scale)
win64=$(build win64 "${TOV_BENCH_WIN64:-}" Tov mcl tov_bench_refresh tov_bench_minimal \
    tov_bench_http tov_bench_winhttp tov_fetch tov_seal \
    tov_bench_probe tov_bench_scale tov_bench_frames)
win32=$(build win32 "${TOV_BENCH_WIN32:-}" Tov mcl)

work=$(mktemp -d /tmp/tov-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

out=$root/bench/RESULTS.md
args=()
case $mode in
quick) args=(--quick) ;;
smoke)
    args=(--smoke)
    out=$work/RESULTS.md
    ;;
esac
cmd="scripts/bench.sh${1:+ $1}"
# The driver makes its own Xvfb, prefix and servers through the e2e harness and ends them
# itself, also on a TERM, which is passed on to it (a background job ignores INT).
/usr/bin/python3 "$root/bench/run_bench.py" --native "$native" --win64 "$win64" \
    --win32 "$win32" --out "$out" --command "$cmd" "${args[@]}" &
driver=$!
trap 'kill -TERM "$driver" 2>/dev/null; wait "$driver"; exit 143' TERM INT
rc=0
wait "$driver" || rc=$?
trap - TERM INT
[ "$rc" -eq 0 ] || exit "$rc"
if [ "$mode" = smoke ]; then
    cat "$out"
    echo "bench: smoke run passed (every benchmark ran)"
else
    echo "bench: results in bench/RESULTS.md"
fi
