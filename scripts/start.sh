#!/usr/bin/env bash
# Sets up, builds the x86_64 program and starts one widget (see scripts/run.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win64
exec "$root/scripts/run.sh" "$@"
