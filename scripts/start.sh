#!/usr/bin/env bash
# Sets up, builds what the widget needs (the x86_64 Tov.Exe and its library) and starts one
# widget (see scripts/run.sh). The test command (scripts/test.sh) builds the rest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
# TOV_BUILD_DIR as run.sh takes it; the preset's own folder without it.
build=${TOV_BUILD_DIR:-$root/build/win64}
cmake --preset win64 -B "$build" >/dev/null
# Tov.Exe links its library, so the one target builds both.
cmake --build "$build" --target Tov -j"$(nproc)"
export TOV_BUILD_DIR=$build
exec "$root/scripts/run.sh" "$@"
