"""https over the system's TLS: local TLS servers on 127.0.0.1 (Python's ssl), certificates
made with the openssl tool for each run, a test authority among the trusted roots of each
test's own prefix. The client's messages come from tov_fetch (the widget's own HTTP client);
the widget is looked at as in test_refresh."""

import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

import harness
from harness import COLOURS, PAGE_URL, WidgetTestCase, image_answer, in_turn, picture

OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
LEAF_EXTENSIONS = ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n")
PLACEHOLDER_SIZE = (80, 32)
CERTS = None


def openssl(*args, cwd):
    subprocess.run([OPENSSL] + list(args), cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


class Certificates:
    """A trusted test authority and a server certificate for each way one can fail."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = self._authority("ca", "Tov Test Authority")
        self._authority("other_ca", "Authority Nobody Trusts")
        self.good = self._leaf("good", "ca", "localhost")
        self.expired = self._leaf("expired", "ca", "localhost",
                                  dates=("20200101000000Z", "20210101000000Z"))
        self.wrong_name = self._leaf("wrong_name", "ca", "other.test")
        self.unknown_root = self._leaf("unknown_root", "other_ca", "localhost")
        self.self_signed = self._self_signed("self_signed", "localhost")
        # For https://127.0.0.1/: an address entry, and DNS entries that must not stand for one.
        self.address = self._leaf("address", "ca", "127.0.0.1", san="IP:127.0.0.1")
        self.address_wildcard = self._leaf("address_wildcard", "ca", "127.0.0.1",
                                           san="DNS:*.0.0.1")
        self.address_as_name = self._leaf("address_as_name", "ca", "127.0.0.1",
                                          san="DNS:127.0.0.1")

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _authority(self, name, subject):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                "-out", name + ".pem", "-subj", "/CN=" + subject, "-days", "30",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.folder)
        return self._path(name + ".pem")

    def _leaf(self, name, ca, host, dates=None, san=None):
        san = san or "DNS:" + host
        with open(self._path(name + ".ext"), "w") as ext:
            ext.write("[leaf]\n" + LEAF_EXTENSIONS % san)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                name + ".csr", "-subj", "/CN=" + host, cwd=self.folder)
        if dates is None:
            openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
                    ca + ".key", "-CAcreateserial", "-out", name + ".pem", "-days", "30",
                    "-extfile", name + ".ext", "-extensions", "leaf", cwd=self.folder)
        else:
            # Dates in the past take the ca command and its small database.
            db = self._path(name + "-db")
            os.makedirs(db)
            open(os.path.join(db, "index.txt"), "w").close()
            with open(os.path.join(db, "serial"), "w") as serial:
                serial.write("1000\n")
            with open(self._path(name + ".cnf"), "w") as cnf:
                cnf.write("[ca]\ndefault_ca = test\n[test]\ndatabase = %s/index.txt\n"
                          "new_certs_dir = %s\nserial = %s/serial\ndefault_md = sha256\n"
                          "policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n"
                          "[leaf]\n%s" % (db, db, db, LEAF_EXTENSIONS % san))
            openssl("ca", "-batch", "-config", name + ".cnf", "-cert", ca + ".pem", "-keyfile",
                    ca + ".key", "-in", name + ".csr", "-out", name + ".pem", "-notext",
                    "-startdate", dates[0], "-enddate", dates[1], "-extensions", "leaf",
                    cwd=self.folder)
        return self._path(name + ".pem"), self._path(name + ".key")

    def _self_signed(self, name, host):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                "-out", name + ".pem", "-subj", "/CN=" + host, "-days", "30",
                "-addext", "subjectAltName=DNS:" + host, cwd=self.folder)
        return self._path(name + ".pem"), self._path(name + ".key")


def setUpModule():
    global CERTS
    folder = tempfile.mkdtemp(prefix="tov-https-")
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    CERTS = Certificates(folder)


class LoopbackServer:
    """A listener on 127.0.0.1 that serves each connection on a thread of its own."""

    def __init__(self):
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            self._accepted()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _accepted(self):
        pass

    def _serve(self, conn):
        raise NotImplementedError

    def close(self):
        self._sock.close()


class TlsServer(LoopbackServer):
    """HTTP/1.1 over TLS on 127.0.0.1 with keep-alive: every request gets answer(target)."""

    def __init__(self, certificate, answer, close_after_answer=False, cut_after_answer=False):
        self.answer = answer
        self.close_after_answer = close_after_answer
        self.cut_after_answer = cut_after_answer
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(*certificate)
        self.connections = 0
        self.handshakes = 0
        self.requests = []
        self._lock = threading.Lock()
        self._stopping = False
        super().__init__()

    def url(self, path, host="localhost"):
        return "https://%s:%d%s" % (host, self.port, path)

    def _accepted(self):
        with self._lock:
            self.connections += 1

    def _serve(self, conn):
        conn.settimeout(30)
        try:
            with self.context.wrap_socket(conn, server_side=True) as tls:
                with self._lock:
                    self.handshakes += 1
                buffered = b""
                while not self._stopping:
                    while b"\r\n\r\n" not in buffered:
                        chunk = tls.recv(65536)
                        if not chunk:
                            return
                        buffered += chunk
                    head, _, buffered = buffered.partition(b"\r\n\r\n")
                    lines = head.decode("latin-1").split("\r\n")
                    with self._lock:
                        self.requests.append(lines)
                    tls.sendall(self.answer(lines[0].split(" ")[1]))
                    if self.close_after_answer:
                        tls.unwrap()  # close_notify, unannounced in the answer
                        return
                    if self.cut_after_answer:
                        return  # TCP closes, TLS does not (no close_notify)
        except (OSError, ssl.SSLError, IndexError):
            pass
        finally:
            conn.close()

    def targets(self):
        with self._lock:
            return [lines[0] for lines in self.requests]

    def close(self):
        self._stopping = True
        super().close()


class ConnectProxy(LoopbackServer):
    """An HTTP proxy for CONNECT only: a tunnel to 127.0.0.1 at the asked port, or, with a
    refusal given, that answer and the end."""

    def __init__(self, refusal=None):
        self.refusal = refusal
        self.requests = []
        super().__init__()

    def _serve(self, conn):
        conn.settimeout(30)
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                head += chunk
            lines = head.partition(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            self.requests.append(lines)
            if self.refusal is not None:
                conn.sendall(self.refusal)
                return
            port = int(lines[0].split(" ")[1].rpartition(":")[2])
            with socket.create_connection(("127.0.0.1", port), timeout=30) as far:
                conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                ends = [conn, far]
                while True:
                    ready, _, _ = select.select(ends, [], [], 30)
                    if not ready:
                        return
                    for end in ready:
                        data = end.recv(65536)
                        if not data:
                            return
                        (far if end is conn else conn).sendall(data)
        except (OSError, ValueError, IndexError):
            pass
        finally:
            conn.close()


class PlainTalker(LoopbackServer):
    """A server that speaks plain HTTP at once, as a plain server on an https port would
    answer a TLS hello."""

    def _serve(self, conn):
        with conn:
            try:
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                conn.settimeout(10)
                conn.recv(65536)
            except OSError:
                pass


class RenegotiatingServer:
    """openssl s_server speaking TLS 1.2 that, once a request has come, asks the client for a
    new handshake (its "r" command) and then answers with a length-framed body."""

    def __init__(self, certificate, folder):
        self.port = harness.free_port()
        self.log = os.path.join(folder, "s_server-%d.log" % self.port)
        self._log = open(self.log, "wb")
        self.proc = subprocess.Popen(
            [OPENSSL, "s_server", "-accept", "127.0.0.1:%d" % self.port, "-tls1_2", "-naccept",
             "1", "-cert", certificate[0], "-key", certificate[1]],
            stdin=subprocess.PIPE, stdout=self._log, stderr=subprocess.STDOUT)
        threading.Thread(target=self._answer, daemon=True).start()
        # Listening once its log says so.
        harness.wait_until(lambda: b"ACCEPT" in self._read(), 30, what="s_server to listen")

    def _read(self):
        with open(self.log, "rb") as log:
            return log.read()

    def _answer(self):
        try:
            harness.wait_until(lambda: b"GET /" in self._read(), 60, what="a request")
            self.proc.stdin.write(b"r\n")
            self.proc.stdin.flush()
            body = b"x" * 1000
            self.proc.stdin.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
                                  + body)
            self.proc.stdin.flush()
        except (OSError, harness.HarnessError):
            pass

    def url(self, path):
        return "https://localhost:%d%s" % (self.port, path)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self._log.close()


def picture_answer(target):
    return image_answer(picture((120, 90)))


class HttpsTestCase(WidgetTestCase):

    def setUp(self):
        super().setUp()
        out = self.fetch("trust", harness.unix_to_wine(CERTS.ca))
        self.assertEqual(out, [{"ok": True}])

    def tls_server(self, certificate, answer=picture_answer, close_after_answer=False,
                   cut_after_answer=False):
        server = TlsServer(certificate, answer, close_after_answer, cut_after_answer)
        self.addCleanup(server.close)
        return server

    def fetch(self, *args):
        """tov_fetch's JSON lines."""
        rc, out, err = self.wine.run_answering([harness.required_env("TOV_FETCH")] + list(args),
                                               120, "fetch")
        return [json.loads(line) for line in out.splitlines() if line.strip()]


class HttpsClientTest(HttpsTestCase):
    """The client's own messages, read from tov_fetch."""

    def test_certificates_are_verified_and_a_failure_says_why(self):
        good = self.tls_server(CERTS.good)
        bad = [(self.tls_server(CERTS.unknown_root), "unknown authority"),
               (self.tls_server(CERTS.expired), "expired"),
               (self.tls_server(CERTS.wrong_name), "another host name"),
               (self.tls_server(CERTS.self_signed), "self-signed")]
        urls = [good.url("/a.png"), good.url("/b.png")] + [s.url("/a.png") for s, _ in bad]
        results = self.fetch("get", *urls)
        self.assertEqual(len(results), len(urls), results)
        # Two GETs over one kept TLS connection.
        for result in results[:2]:
            self.assertEqual((result["ok"], result["code"]), (True, 200), result)
            self.assertGreater(result["size"], 0)
        self.assertEqual(good.targets(), ["GET /a.png HTTP/1.1", "GET /b.png HTTP/1.1"])
        self.assertEqual((good.connections, good.handshakes), (1, 1))
        for (server, why), result in zip(bad, results[2:]):
            with self.subTest(why=why):
                self.assertFalse(result["ok"])
                self.assertIn("The certificate of localhost is not trusted: ", result["error"])
                self.assertIn(why, result["error"])
                # Nothing was asked of a server that failed.
                self.assertEqual(server.targets(), [])

    def test_a_kept_connection_the_server_closed_is_not_reused(self):
        closing = self.tls_server(CERTS.good, close_after_answer=True)
        results = self.fetch("get", closing.url("/a.png"), closing.url("/b.png"))
        self.assertEqual([r["ok"] for r in results], [True, True], results)
        self.assertEqual(closing.targets(), ["GET /a.png HTTP/1.1", "GET /b.png HTTP/1.1"])
        self.assertEqual(closing.handshakes, 2)

    def test_an_answer_that_runs_to_the_close_is_cut_by_a_tcp_close_alone(self):
        # No length and no chunks: a TCP close without TLS's close_notify can come from anyone
        # on the path, so the body is not whole. A framed answer needs no close_notify.
        unframed = lambda target: (b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                   b"Connection: close\r\n\r\n" + b"x" * 1000)
        cut = self.tls_server(CERTS.good, unframed, cut_after_answer=True)
        framed = self.tls_server(CERTS.good, cut_after_answer=True)
        cut_off, whole = self.fetch("get", cut.url("/a.png"), framed.url("/a.png"))
        self.assertFalse(cut_off["ok"], cut_off)
        self.assertIn("without ending TLS (close_notify)", cut_off["error"])
        self.assertEqual(cut.targets(), ["GET /a.png HTTP/1.1"])
        self.assertEqual((whole["ok"], whole["code"]), (True, 200), whole)

    def test_an_address_is_named_only_by_the_certificates_address_entries(self):
        cases = (("IP:127.0.0.1", CERTS.address, None),
                 ("DNS:*.0.0.1", CERTS.address_wildcard, "it was issued for another host name"),
                 ("DNS:127.0.0.1", CERTS.address_as_name, "it was issued for another host name"))
        servers = [self.tls_server(certificate) for _, certificate, _ in cases]
        results = self.fetch("get", *[s.url("/a.png", host="127.0.0.1") for s in servers])
        self.assertEqual(len(results), len(cases), results)
        for (names, _, why), server, result in zip(cases, servers, results):
            with self.subTest(names=names):
                if why is None:
                    self.assertEqual((result["ok"], result["code"]), (True, 200), result)
                    self.assertEqual(server.targets(), ["GET /a.png HTTP/1.1"])
                else:
                    self.assertFalse(result["ok"], result)
                    self.assertIn("The certificate of 127.0.0.1 is not trusted: " + why,
                                  result["error"])
                    self.assertEqual(server.targets(), [])

    def test_a_renegotiation_the_server_asks_for_is_refused(self):
        # Before TLS 1.3 a new handshake could bring another certificate under the checked name.
        folder = tempfile.mkdtemp(prefix="tov-reneg-")
        self.addCleanup(shutil.rmtree, folder, True)
        server = RenegotiatingServer(CERTS.good, folder)
        self.addCleanup(server.close)
        result = self.fetch("get", server.url("/a.png"))[0]
        self.assertFalse(result["ok"], result)
        self.assertIn("asked to renegotiate the secure connection, which is refused",
                      result["error"])

    def test_switched_off_or_not_tls_fails_as_before(self):
        good = self.tls_server(CERTS.good)
        plain = PlainTalker()
        self.addCleanup(plain.close)
        url = good.url("/a.png")
        self.assertEqual(self.fetch("get", "--off", url),
                         [{"ok": False, "code": 0,
                           "error": "Secure connections (https) are not supported: " + url}])
        self.assertEqual(good.connections, 0)
        result = self.fetch("get", "https://127.0.0.1:%d/a.png" % plain.port)[0]
        self.assertEqual(result["error"], "The server did not answer in TLS")

    def test_through_a_proxy_that_tunnels_or_refuses(self):
        good = self.tls_server(CERTS.good)
        tunnel = ConnectProxy()
        refusing = ConnectProxy(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                b"Proxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n")
        self.addCleanup(tunnel.close)
        self.addCleanup(refusing.close)
        authority = "localhost:%d" % good.port

        results = self.fetch("get", "--proxy", "127.0.0.1", str(tunnel.port), "user", "pass",
                             good.url("/a.png"), good.url("/b.png"))
        self.assertEqual([r["ok"] for r in results], [True, True], results)
        self.assertEqual(tunnel.requests, [[
            "CONNECT %s HTTP/1.1" % authority, "Host: " + authority,
            "User-Agent: Mozilla/3.0 (compatible; Quillon)",
            "Proxy-Authorization: Basic dXNlcjpwYXNz"]])
        # Inside the tunnel the request names the path alone, and the one tunnel is kept.
        self.assertEqual(good.targets(), ["GET /a.png HTTP/1.1", "GET /b.png HTTP/1.1"])
        self.assertEqual(good.connections, 1)
        self.assertNotIn("Proxy-Authorization: Basic dXNlcjpwYXNz", good.requests[0])

        result = self.fetch("get", "--proxy", "127.0.0.1", str(refusing.port),
                            good.url("/a.png"))[0]
        self.assertEqual(result["error"], "The proxy refused the tunnel to %s: HTTP/1.1 407 "
                                          "Proxy Authentication Required" % authority)
        self.assertEqual(good.connections, 1)


class HttpsWidgetTest(HttpsTestCase):
    """The widget with the switch on, off and absent."""

    def test_good_certificate_shows_and_bad_ones_keep_the_placeholder(self):
        self.wine.seal({"https": "1"})
        self.wine.park_pointer()
        cases = (("good", CERTS.good, (120, 90)),
                 ("unknown root", CERTS.unknown_root, PLACEHOLDER_SIZE),
                 ("expired", CERTS.expired, PLACEHOLDER_SIZE),
                 ("wrong host name", CERTS.wrong_name, PLACEHOLDER_SIZE),
                 ("self-signed", CERTS.self_signed, PLACEHOLDER_SIZE))
        for number, (name, certificate, size) in enumerate(cases):
            with self.subTest(certificate=name):
                server = self.tls_server(certificate)
                proc = self.wine.start_tov(server.url("/pics/a.png"), PAGE_URL,
                                           "T", 40, 50, 300 + number)
                try:
                    widget = self.wine.wait_widget()
                    if size == PLACEHOLDER_SIZE:
                        left, top, right, bottom = widget["rect"]
                        self.assertEqual((right - left, bottom - top), size)
                        self.assertEqual(server.targets(), [])
                    else:
                        self.assert_shows(widget, size, COLOURS)
                        self.assertEqual(server.targets(), ["GET /pics/a.png HTTP/1.1"])
                    self.assert_no_work_files()
                finally:
                    self.wine.stop(proc)

    def test_without_the_switch_https_keeps_the_placeholder(self):
        server = self.tls_server(CERTS.good)
        for stored in (None, "0", "", "yes"):
            with self.subTest(https=stored):
                if stored is not None:
                    self.wine.seal({"https": stored})
                proc = self.wine.start_tov(server.url("/a.png"), PAGE_URL, "T",
                                           40, 50, 400)
                try:
                    widget = self.wine.wait_widget()
                    left, top, right, bottom = widget["rect"]
                    self.assertEqual((right - left, bottom - top), PLACEHOLDER_SIZE)
                finally:
                    self.wine.stop(proc)
        self.assertEqual(server.connections, 0)

    def test_http_redirect_to_https_shows_the_picture(self):
        self.wine.seal({"https": "1"})
        server = self.tls_server(CERTS.good)
        plain = self.serve(in_turn(harness.http_answer(
            "HTTP/1.1 301 Moved Permanently", b"", ["Location: " + server.url("/pics/a.png")])))
        self.wine.park_pointer()
        proc = self.wine.start_tov(plain.url("/start"), PAGE_URL, "T", 40, 50, 500)
        try:
            widget = self.wine.wait_widget()
            self.assert_shows(widget, (120, 90), COLOURS)
            self.assertEqual(server.targets(), ["GET /pics/a.png HTTP/1.1"])
        finally:
            self.wine.stop(proc)


if __name__ == "__main__":
    unittest.main()
