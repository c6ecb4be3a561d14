#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh prefix copied from the template, and exits
# with the program's exit code. CTest uses it as the cross-compiling emulator:
#   wine-run.sh prog.exe args...
# Output goes through files: Wine's services inherit the descriptors of the first Wine
# process, and a pipe they hold open would keep the caller waiting forever.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"

if [ $# -lt 1 ]; then
    echo "usage: wine-run.sh program.exe [args...]" >&2
    exit 2
fi

work=$(mktemp -d /tmp/tov-wine-run.XXXXXX)
prefix=$work/prefix
# An Xvfb of the caller's (test.sh exports TOV_XVFB_PID) is never this script's to stop.
own_xvfb=0
cleanup() {
    tov_wine_kill_prefix "$prefix"
    [ $own_xvfb = 1 ] && tov_xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
    unset TOV_XVFB_PID
    tov_xvfb_start || exit 1
    own_xvfb=1
fi
template=$(tov_wine_template) || exit 1
tov_wine_copy_prefix "$template" "$prefix" || { echo "wine-run: copy failed" >&2; exit 1; }

export WINEPREFIX=$prefix
# A server that outlives its last program by a minute only: nothing stays behind for
# long even when this script is killed before its clean-up.
"$TOV_WINESERVER" -p60 </dev/null >/dev/null 2>&1
timeout -k 10 "${TOV_WINE_RUN_TIMEOUT:-1500}" "$TOV_WINE64" "$@" \
    </dev/null >"$work/stdout" 2>"$work/stderr"
rc=$?
cat "$work/stdout"
cat "$work/stderr" >&2
exit $rc
