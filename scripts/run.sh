#!/usr/bin/env bash
# Starts the widget under Wine, from the win64 build (build it first).
#   scripts/run.sh                      the built-in sample picture, served from 127.0.0.1
#   scripts/run.sh URL PAGE TEXT X Y ID the widget's six arguments, passed as given
# Uses the current DISPLAY when set, otherwise an Xvfb of its own. The widget lives in a
# prefix of its own (build/run-prefix), installed at C:\Tov as the installer would.
# Returns when the widget ends; Ctrl+C ends what this script started.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"

build=${TOV_BUILD_DIR:-$root/build/win64}
bin=$build/bin
if [ ! -f "$bin/Tov.Exe" ]; then
    echo "run: $bin/Tov.Exe is missing; build the win64 preset first" >&2
    exit 1
fi
prefix=${TOV_RUN_PREFIX:-$root/build/run-prefix}
logs=$prefix-logs
mkdir -p "$logs"

server_pid=
tov_pid=
ended=0
cleanup() {
    [ $ended = 1 ] && return
    ended=1
    [ -n "$tov_pid" ] && kill "$tov_pid" 2>/dev/null
    tov_wine_kill_prefix "$prefix"
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    tov_xvfb_stop
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
    tov_xvfb_start || exit 1
    echo "run: no DISPLAY; the widget runs on Xvfb $DISPLAY"
fi

if [ ! -f "$prefix/.tov-ready" ]; then
    echo "run: preparing the Wine prefix $prefix (once)"
    rm -rf "$prefix"
    tov_wine_make_prefix "$prefix" || exit 1
fi
export WINEPREFIX=$prefix
"$TOV_WINESERVER" -p </dev/null >/dev/null 2>&1

install_dir=$prefix/drive_c/Tov
mkdir -p "$install_dir"
cp "$bin/Tov.Exe" "$install_dir/Tov.Exe"
for dll in "$bin"/*.dll; do
    [ -e "$dll" ] && cp "$dll" "$install_dir/"
done
"$TOV_WINE64" reg add 'HKCU\Software\Corvane' /v dir /t REG_SZ /d 'C:\Tov' /f \
    </dev/null >"$logs/reg.log" 2>&1 || { echo "run: could not write the dir value" >&2; exit 1; }

if [ $# -eq 0 ]; then
    # The sample picture from a local server; a fixed identity, so that repeated runs
    # share one widget's files instead of adding new ones.
    : >"$logs/http.log"
    /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$root/assets" \
        </dev/null >"$logs/http.log" 2>&1 &
    server_pid=$!
    port=
    for _ in $(seq 1 100); do
        port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$logs/http.log" | head -n 1)
        [ -n "$port" ] && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "run: the sample server did not start (see $logs/http.log)" >&2
        exit 1
    fi
    base="http://127.0.0.1:$port"
    set -- "$base/sample.png" "$base/" tov 200 200 demo
    echo "run: serving the sample picture at $base/sample.png"
fi

echo "run: Tov.Exe $*"
"$TOV_WINE64" 'C:\Tov\Tov.Exe' "$@" </dev/null >"$logs/tov.out" 2>"$logs/tov.err" &
tov_pid=$!
wait "$tov_pid"
rc=$?
tov_pid=
exit $rc
