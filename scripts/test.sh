#!/usr/bin/env bash
# Sets up, builds every preset and runs every test: native unit tests, the
# Windows unit tests under Wine, and the end-to-end tests under Wine + Xvfb.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" native win64 win32

echo "== format"
"$root/scripts/check-format.sh"

echo "== layering of the include graph"
/usr/bin/python3 "$root/scripts/check-layers.py"

echo "== native unit tests"
ctest --preset native

echo "== fuzzing the parsers"
"$root/scripts/fuzz.sh"

echo "== browser extension"
node --test extension/test/

echo "== Windows unit and end-to-end tests under Wine"
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
work=$(mktemp -d /tmp/tov-test.XXXXXX)
cleanup() {
    # Best effort: what is already gone is no failure of the run.
    set +e
    tov_wine_kill_prefix "$work/template"
    tov_xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
tov_xvfb_start
export TOV_WINE_TEMPLATE=$work/template
tov_wine_template >/dev/null
ctest --preset win64 -j2

echo "== benchmarks still run (tiny sizes; no time is judged)"
"$root/scripts/bench.sh" --smoke
