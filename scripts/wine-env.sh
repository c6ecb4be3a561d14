# shellcheck shell=bash
# Wine + Xvfb helpers for running the Windows build on Linux. Source this file (bash).
#
#   tov_xvfb_start            start an Xvfb on a free display; exports DISPLAY, TOV_XVFB_PID
#   tov_wine_make_prefix DIR  build a ready prefix in DIR (DISPLAY must be set)
#   tov_wine_template         echo the template prefix, building it once under a lock
#   tov_wine_copy_prefix SRC DST
#   tov_wine_kill_prefix DIR  end the wineserver (and its programs) of that prefix
#   tov_xvfb_stop             stop the Xvfb that tov_xvfb_start started
#
# Only what these functions started is ever stopped: Xvfb by its pid, Wine by
# `wineserver -k` with the prefix it belongs to.

export TOV_WINE64=/usr/lib/wine/wine64
TOV_WINE_FONTS=/usr/share/wine/fonts
export WINEDEBUG=-all
# The locale sets Wine's code pages and the language of reg.exe's answers, which the tests
# read: the same on every machine, from a locale that every machine has.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
# No Mono/Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
TOV_WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export TOV_WINESERVER

tov_xvfb_start() {
    local fdfile n
    fdfile=$(mktemp)
    # -displayfd lets the server pick a free number itself (no race with other runs);
    # it writes the number once it accepts connections. With setpriv the server also
    # ends when this shell is killed before it can clean up.
    local guard=()
    if setpriv --help 2>/dev/null | grep -q pdeathsig; then
        guard=(setpriv --pdeathsig TERM)
    fi
    "${guard[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$fdfile" </dev/null >/dev/null 2>&1 &
    TOV_XVFB_PID=$!
    for n in $(seq 1 200); do
        if [ -s "$fdfile" ] && grep -q . "$fdfile"; then
            break
        fi
        if ! kill -0 "$TOV_XVFB_PID" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    n=$(tr -dc 0-9 <"$fdfile")
    rm -f "$fdfile"
    if [ -z "$n" ]; then
        echo "wine-env: Xvfb did not start" >&2
        kill "$TOV_XVFB_PID" 2>/dev/null
        unset TOV_XVFB_PID
        return 1
    fi
    export DISPLAY=":$n" TOV_XVFB_PID
}

tov_xvfb_stop() {
    if [ -n "${TOV_XVFB_PID:-}" ]; then
        kill "$TOV_XVFB_PID" 2>/dev/null
        wait "$TOV_XVFB_PID" 2>/dev/null
        unset TOV_XVFB_PID
    fi
}

# Ends every Wine process of the prefix and waits (bounded) for its server to go.
tov_wine_kill_prefix() {
    local prefix=$1
    [ -d "$prefix" ] || return 0
    WINEPREFIX=$prefix timeout 20 "$TOV_WINESERVER" -k </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix timeout 20 "$TOV_WINESERVER" -w </dev/null >/dev/null 2>&1
    return 0
}

tov_wine_make_prefix() {
    local prefix=$1
    if [ -z "${DISPLAY:-}" ]; then
        echo "wine-env: DISPLAY must be set before the first Wine process of a prefix" >&2
        return 1
    fi
    mkdir -p "$prefix" || return 1
    (
        export WINEPREFIX=$prefix
        # A persistent server started here, with our descriptors on /dev/null, is the
        # one Wine's services attach to; they never hold a caller's pipes open.
        "$TOV_WINESERVER" -p </dev/null >/dev/null 2>&1
        timeout 300 "$TOV_WINE64" wineboot </dev/null >/dev/null 2>&1
        # Without a window manager, managed windows stall ~2 s on every destroy.
        timeout 60 "$TOV_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ \
            /d N /f </dev/null >/dev/null 2>&1
        rc=$?
        # Ending the server flushes the registry to disk; the prefix is then complete.
        "$TOV_WINESERVER" -k </dev/null >/dev/null 2>&1
        timeout 60 "$TOV_WINESERVER" -w </dev/null >/dev/null 2>&1
        exit $rc
    ) || { echo "wine-env: could not set up the prefix $prefix" >&2; return 1; }
    grep -q '"Managed"="N"' "$prefix/user.reg" ||
        { echo "wine-env: prefix $prefix lacks its X11 settings" >&2; return 1; }
    # Wine's own Windows fonts (MS Sans Serif, Tahoma, Marlett for the caption buttons), from
    # the fonts-wine package: this Wine reads the prefix's Fonts folder, not the package's.
    if compgen -G "$TOV_WINE_FONTS/*.ttf" >/dev/null; then
        cp -p "$TOV_WINE_FONTS"/*.ttf "$prefix/drive_c/windows/Fonts/" ||
            { echo "wine-env: could not copy Wine's fonts into $prefix" >&2; return 1; }
    fi
    touch "$prefix/.tov-ready"
}

# Copies a ready prefix. The large binaries (DLLs, programs, fonts, NLS tables) are hard
# links: Wine only reads them, and a copy of 700 MB per test costs seconds. Everything else
# (registry, ini files, user folders) is a real copy, so nothing a test writes reaches the
# template.
tov_wine_copy_prefix() {
    local src=$1 dst=$2 f
    rm -rf "$dst"
    mkdir -p "$(dirname "$dst")" || return 1
    if ! cp -al "$src" "$dst" 2>/dev/null; then
        # Another file system: no hard links there, a plain copy does.
        rm -rf "$dst"
        cp -a "$src" "$dst"
        return
    fi
    (cd "$src" && find . -type f ! -iregex "$TOV_WINE_SHARED_FILES" -print0) |
        while IFS= read -r -d '' f; do
            cp -p --remove-destination "$src/$f" "$dst/$f" || exit 1
        done
}
TOV_WINE_SHARED_FILES='.*\.\(dll\|exe\|nls\|sys\|drv\|acm\|cpl\|ocx\|tlb\|ttf\|fon\|ds\|msstyles\)'

# The template this run uses: TOV_WINE_TEMPLATE if set (built there when not ready), else one
# shared per user and Wine version under /tmp, built once under a lock.
tov_wine_template() {
    if [ -n "${TOV_WINE_TEMPLATE:-}" ]; then
        if [ ! -f "$TOV_WINE_TEMPLATE/.tov-ready" ]; then
            tov_wine_build_template "$TOV_WINE_TEMPLATE" || return 1
        fi
        echo "$TOV_WINE_TEMPLATE"
        return 0
    fi
    local version
    version=$("$TOV_WINE64" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')
    local template
    # The number changes whenever tov_wine_make_prefix makes a different prefix.
    template="/tmp/tov-wine-template-$(id -u)-$version-2"
    tov_wine_build_template "$template" || return 1
    echo "$template"
}

# Builds the template once: the lock makes parallel callers wait for the first.
tov_wine_build_template() {
    local template=$1
    mkdir -p "$(dirname "$template")" || return 1
    (
        flock -w 600 9 || { echo "wine-env: template lock timed out" >&2; exit 1; }
        [ -f "$template/.tov-ready" ] && exit 0
        rm -rf "$template"
        own_xvfb=0
        if [ -z "${DISPLAY:-}" ]; then
            tov_xvfb_start || exit 1
            own_xvfb=1
        fi
        tov_wine_make_prefix "$template"
        rc=$?
        [ $own_xvfb = 1 ] && tov_xvfb_stop
        [ $rc = 0 ] || rm -rf "$template"
        exit $rc
    ) 9>"$template.lock" >&2
}
