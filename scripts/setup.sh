#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#   scripts/setup.sh              everything the build, the tests and the benchmarks use
#   scripts/setup.sh PACKAGE...   only those (as other scripts need them)
set -euo pipefail

if [ $# -gt 0 ]; then
    packages=("$@")
else
    packages=(cmake make g++ googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
              fonts-wine xvfb xauth xdotool x11-utils imagemagick python3 python3-pil clang-format
              curl
              # The caching proxy that the e2e tests put between the widget and its server.
              squid
              # The browsers that the "Add to desktop" tests run for real, and a font for
              # their pages.
              chromium firefox-esr fonts-dejavu-core)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node runs the browser extension's tests; the machine's own is fine, Debian's otherwise.
if [ $# -eq 0 ] && ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
