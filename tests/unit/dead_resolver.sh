#!/usr/bin/env bash
# Runs the unit tests' dead-resolver case in a network namespace of its own, where the one
# name server takes queries and never answers. Exits 77 (skipped) where no namespace can be
# made.
#   dead_resolver.sh <tov_unit_tests>
set -euo pipefail
tests=$1
if ! unshare -rnm true 2>/dev/null; then
    echo "dead_resolver: no user and network namespaces here; skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
echo "options timeout:30 attempts:1" >>"$work/resolv.conf"
cat >"$work/inner.sh" <<'INNER'
set -eu
work=$1 tests=$2
ip link set lo up
mount --bind "$work/resolv.conf" /etc/resolv.conf
# A name server that reads every query and answers none.
/usr/bin/python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
open(sys.argv[1], "w").close()
while True:
    s.recv(4096)
' "$work/ready" &
server=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
status=0
TOV_DEAD_RESOLVER_HOST=widget.dead-resolver.test \
    "$tests" --gtest_filter=NameLookup.DeadSystemResolverMeetsTheConnectLimit || status=$?
kill "$server"
exit $status
INNER
unshare -rnm bash "$work/inner.sh" "$work" "$tests"
