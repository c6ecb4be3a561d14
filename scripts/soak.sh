#!/usr/bin/env bash
# The long soak and the long hostile-server cases, on demand (the test command runs a two-minute
# soak). One widget refreshes every second for TOV_SOAK_SECONDS (600 by default) against a server
# that alternates good pictures, failures and redirects, while it is dragged and refreshed from
# its menu; its handles, windows, threads and memory over time go to TOV_SOAK_REPORT
# (bench/soak-results.md by default). Then the servers that trickle or send absurd pictures,
# which hold a widget for minutes (test_hostile.LongHostileTest).
#
#   scripts/soak.sh                     from the win64 build (built here when needed)
#   TOV_SOAK_SECONDS=3600 scripts/soak.sh
#
# Uses an Xvfb and Wine prefixes of its own; ends only what it started.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOV_BUILD_DIR:-$root/build/win64}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset win64 >/dev/null
fi
cmake --build "$build" -j2 --target Tov tov_inspect tov_seal >/dev/null

bin=$build/bin
export TOV_EXE=$bin/Tov.Exe TOV_BIN_DIR=$bin TOV_INSPECT=$bin/tov_inspect.exe \
    TOV_SEAL=$bin/tov_seal.exe TOV_SCRIPTS=$root/scripts PYTHONDONTWRITEBYTECODE=1
export TOV_SOAK_SECONDS=${TOV_SOAK_SECONDS:-600}
export TOV_SOAK_REPORT=${TOV_SOAK_REPORT:-$root/bench/soak-results.md}
# Each test makes its own display; none of the caller's is used.
unset DISPLAY

cd "$root/tests/e2e"
status=0
echo "soak: ${TOV_SOAK_SECONDS} s; samples to $TOV_SOAK_REPORT"
/usr/bin/python3 -m unittest -v test_soak.SoakTest.test_resources_stay_flat || status=1
echo "soak: the long hostile-server cases"
TOV_E2E_LONG=1 /usr/bin/python3 -m unittest -v test_hostile.LongHostileTest || status=1
exit $status
