"""The https row: a body of 64 MiB over loopback TLS, our client (HttpClient over Schannel,
under Wine, timed inside its process by tov_fetch) against curl on the same server and body,
interleaved round by round; reported as a ratio of times (curl / ours: above 1 is faster).

    source scripts/wine-env.sh; tov_xvfb_start
    export WINEPREFIX=/tmp/tov-https-bench
    tov_wine_copy_prefix "$TOV_WINE_TEMPLATE" "$WINEPREFIX"
    /usr/bin/python3 bench/https_bench.py --win64 build/win64 [--mib 64] [--rounds 5]

Each fetch is a new connection and handshake on both sides. The server is Python's ssl (the
same for both); the certificate's authority is made with openssl for the run and trusted in
the given prefix only (curl takes it with --cacert).
"""

import argparse
import json
import os
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading

WINE64 = "/usr/lib/wine/wine64"


def openssl(folder, *args):
    subprocess.run(["openssl"] + list(args), cwd=folder, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def make_certificates(folder):
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
            "-out", "ca.pem", "-subj", "/CN=Tov Bench Authority", "-days", "2",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(os.path.join(folder, "leaf.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=DNS:localhost\n")
    openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out",
            "leaf.csr", "-subj", "/CN=localhost")
    openssl(folder, "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext")
    return [os.path.join(folder, n) for n in ("ca.pem", "leaf.pem", "leaf.key")]


def serve(certificate, key, body):
    """A keep-alive TLS server that answers every request with body; returns its port."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificate, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
    head += b"Content-Length: %d\r\n\r\n" % len(body)
    view = memoryview(body)

    def one(conn):
        try:
            with context.wrap_socket(conn, server_side=True) as tls:
                pending = b""
                while True:
                    while b"\r\n\r\n" not in pending:
                        chunk = tls.recv(65536)
                        if not chunk:
                            return
                        pending += chunk
                    pending = pending.partition(b"\r\n\r\n")[2]
                    tls.sendall(head)
                    for at in range(0, len(view), 1 << 20):
                        tls.sendall(view[at:at + (1 << 20)])
        except (OSError, ssl.SSLError):
            pass

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=one, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fetch(env, tool, *args):
    out = subprocess.run([WINE64, tool] + list(args), env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600).stdout
    return [json.loads(line) for line in out.decode().splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win64", required=True)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        sys.exit("https_bench: WINEPREFIX (a prefix of its own) and DISPLAY must be set")
    env = dict(os.environ, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    tool = os.path.join(args.win64, "bin", "tov_fetch.exe")
    folder = tempfile.mkdtemp(prefix="tov-https-bench-")
    try:
        ca, leaf, key = make_certificates(folder)
        size = args.mib << 20
        port = serve(leaf, key, os.urandom(size))
        url = "https://localhost:%d/body.bin" % port
        if fetch(env, tool, "trust", wine_path(ca)) != [{"ok": True}]:
            sys.exit("https_bench: the authority could not be trusted in the prefix")
        ours, curl = [], []
        for round_number in range(args.rounds + 1):
            result = fetch(env, tool, "get", url)
            if not result or not result[0].get("ok") or result[0]["size"] != size:
                sys.exit("https_bench: our client failed: %r" % result)
            seconds = subprocess.run(
                ["curl", "-s", "-S", "--cacert", ca, "-o", "/dev/null", "-w", "%{time_total}",
                 url], stdout=subprocess.PIPE, check=True, timeout=600).stdout
            if round_number == 0:
                continue  # a warm-up: the first Wine start of the prefix pays for more
            ours.append(result[0]["ms"] / 1000)
            curl.append(float(seconds))
        t_ours, t_curl = statistics.median(ours), statistics.median(curl)
        mib = size / (1 << 20)
        print("| Client | Time | Throughput | Ratio to curl |")
        print("|---|---|---|---|")
        print("| curl -o /dev/null (https) | %.3f s | %.0f MiB/s | 1.00 |"
              % (t_curl, mib / t_curl))
        print("| HttpClient over Schannel (Wine) | %.3f s | %.0f MiB/s | %.2f |"
              % (t_ours, mib / t_ours, t_curl / t_ours))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
