"""Servers and pictures: quadrant pictures and where to find their colours, and a scripted HTTP
server for answers of every kind, hostile ones included."""

import array
import fcntl
import io
import json
import os
import pwd
import socket
import struct
import subprocess
import termios
import threading
import time

from PIL import Image

from .base import SCREEN_SIZE, HarnessError, _die_with_parent, free_port

# --- pictures ------------------------------------------------------------------------

def quadrant_picture(size, colours, fmt="PNG"):
    """An image file of that size in four coloured quadrants (top left, top right, bottom
    left, bottom right): a picture shown shifted, scaled or mirrored shows wrong."""
    width, height = size
    image = Image.new("RGB", size)
    for (left, top), colour in zip(((0, 0), (1, 0), (0, 1), (1, 1)), colours):
        image.paste(colour, (left * width // 2, top * height // 2,
                             (left + 1) * width // 2, (top + 1) * height // 2))
    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


def quadrant_points(rect, colours):
    """(screen point, colour) at the middle of each quadrant of a window showing a
    quadrant_picture, for those points that lie on the screen."""
    left, top, right, bottom = rect
    width, height = right - left, bottom - top
    points = []
    for (qx, qy), colour in zip(((1, 1), (3, 1), (1, 3), (3, 3)), colours):
        x, y = left + qx * width // 4, top + qy * height // 4
        if 0 <= x < SCREEN_SIZE[0] and 0 <= y < SCREEN_SIZE[1]:
            points.append(((x, y), tuple(colour)))
    return points


def shows_colours(image, points, tolerance=3):
    """True when the screenshot has each colour at its point."""
    return all(max(abs(a - b) for a, b in zip(image.getpixel(point), colour)) <= tolerance
               for point, colour in points)


# --- a scripted HTTP server -----------------------------------------------------------

def http_answer(status_line, body=b"", headers=(), length=True):
    """The bytes of one answer, its status line exactly as given; a Content-Length that
    fits the body unless length is False or headers carry their own."""
    head = [status_line] + list(headers)
    if length:
        head.append("Content-Length: %d" % len(body))
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body


class ServedRequest:
    """One request as it arrived: its head's lines without line ends."""

    def __init__(self, lines):
        self.lines = lines
        self.arrived = time.monotonic()
        parts = lines[0].split(" ")
        self.target = parts[1] if len(parts) == 3 else None

    def headers(self, name):
        values = []
        for line in self.lines[1:]:
            key, sep, value = line.partition(":")
            if sep and key.lower() == name.lower():
                values.append(value.strip())
        return values

    def __repr__(self):
        return repr(self.lines)


class ScriptedServer:
    """An HTTP server on 127.0.0.1 for hostile answers. Every request's head is read and
    recorded; then respond(request, index) (an attribute, which a test may replace at any
    time) says what happens: bytes are sent and the connection closes; a callable gets
    (socket, server) and does anything (see the actions below), and the connection closes
    when it returns; None closes at once. Handlers that wait use server.stopping, so that
    close() ends them all."""

    def __init__(self, respond):
        self.respond = respond
        self.requests = []
        self.stopping = threading.Event()
        self._changed = threading.Condition()
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(64)
        self.port = self._sock.getsockname()[1]
        self._conns = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with self._lock:
                self._conns.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(30)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(65536)
                if not chunk or len(head) > 1 << 20:
                    return
                head += chunk
            lines = head.partition(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            request = ServedRequest(lines)
            with self._changed:
                self.requests.append(request)
                index = len(self.requests) - 1
                self._changed.notify_all()
            action = self.respond(request, index)
            if callable(action):
                action(conn, self)
            elif action is not None:
                conn.sendall(action)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass
            with self._lock:
                if conn in self._conns:
                    self._conns.remove(conn)

    def count(self):
        with self._changed:
            return len(self.requests)

    def wait_requests(self, count, timeout=30):
        """Waits until at least count requests arrived; returns them all."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self.requests) >= count, timeout):
                raise HarnessError("%d requests after %.0f s, waited for %d" %
                                   (len(self.requests), timeout, count))
            return list(self.requests)

    def close(self):
        self.stopping.set()
        self._sock.close()
        with self._lock:
            conns = list(self._conns)
        for conn in conns:
            try:
                conn.close()
            except OSError:
                pass


def wait_peer(conn, server, seconds=None):
    """Waits until the client closes, the server stops or seconds pass."""
    deadline = None if seconds is None else time.monotonic() + seconds
    conn.settimeout(0.25)
    while not server.stopping.is_set():
        if deadline is not None and time.monotonic() >= deadline:
            return
        try:
            if conn.recv(65536) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


def never_answer(conn, server):
    """Accepts, reads the request and says nothing until the client gives up."""
    wait_peer(conn, server)


def stall_after(data):
    """Sends data, then nothing more until the client gives up."""
    def action(conn, server):
        conn.sendall(data)
        wait_peer(conn, server)
    return action


def unacknowledged(conn):
    """Bytes sent on a TCP socket that the peer has not acknowledged yet (SIOCOUTQ)."""
    count = array.array("i", [0])
    fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, count)
    return count[0]


def reset_after(data):
    """Sends data, then resets the connection (RST instead of an orderly close) once the
    client's side has acknowledged all of it: a reset throws away what is still unsent or
    unacknowledged, and the data is to reach the client before the reset."""
    def action(conn, server):
        conn.sendall(data)
        deadline = time.monotonic() + 10
        while unacknowledged(conn) and time.monotonic() < deadline:
            if server.stopping.wait(0.005):
                return
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    return action


def endless(head, chunk=b"\0" * (1 << 20)):
    """Sends head, then chunk after chunk for as long as the client reads."""
    def action(conn, server):
        conn.settimeout(30)
        conn.sendall(head)
        while not server.stopping.is_set():
            conn.sendall(chunk)
    return action


def trickle(data, interval):
    """Sends data one byte every interval seconds, then waits for the client."""
    def action(conn, server):
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            if server.stopping.wait(interval):
                return
        wait_peer(conn, server)
    return action


# --- a file server ----------------------------------------------------------------------

class FileServer:
    """The files of a folder over HTTP/1.1 on 127.0.0.1, from a process of its own
    (file_server.py: keep-alive, sendfile), so that serving costs little next to the clients
    it serves; counts() says how often each path was asked for."""

    def __init__(self, root, work, timeout=15):
        port_file = os.path.join(work, "file-server.port")
        self._process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "file_server.py"), root, port_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        deadline = time.monotonic() + timeout
        while not os.path.exists(port_file):
            if self._process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise HarnessError("the file server did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def counts(self):
        """{path without its slash: requests so far}."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET /_stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                if body and b"Content-Length" in head:
                    length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
                    if len(body) >= length:
                        break
        counts = json.loads(data.partition(b"\r\n\r\n")[2])
        counts.pop("_stats", None)
        return counts

    def close(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(10)


# --- revalidation and a caching proxy -----------------------------------------------------

def revalidating(body, etag, last_modified=None, content_type="image/png"):
    """A respond function for ScriptedServer that serves body with its validators and answers
    304 to a request that names its ETag (If-None-Match) or, without one, its date
    (If-Modified-Since, compared as text: a client sends the date as received). The picture
    may be changed meanwhile through the returned function's .body, .etag, .last_modified."""

    def respond(request, index):
        headers = ["ETag: " + respond.etag]
        if respond.last_modified:
            headers.append("Last-Modified: " + respond.last_modified)
        tags = [tag.strip() for value in request.headers("If-None-Match")
                for tag in value.split(",")]
        if tags:
            unchanged = respond.etag in tags or "*" in tags
        else:
            unchanged = bool(respond.last_modified) and \
                respond.last_modified in request.headers("If-Modified-Since")
        if unchanged:
            return http_answer("HTTP/1.1 304 Not Modified", headers=headers, length=False)
        return http_answer("HTTP/1.1 200 OK", respond.body,
                           headers=headers + ["Content-Type: " + content_type])

    respond.body = body
    respond.etag = etag
    respond.last_modified = last_modified
    return respond


SQUID = "/usr/sbin/squid"

_SQUID_CONFIG = """\
# A caching proxy of this test's own: loopback only, memory only, files in its folder.
http_port 127.0.0.1:{port}
acl from_here src 127.0.0.1/32
acl to_here dst 127.0.0.1/32
http_access allow from_here to_here
http_access deny all
# Every answer is stored and taken as fresh for an hour, whatever the server says.
refresh_pattern . 60 100% 60 override-expire override-lastmod ignore-private ignore-no-store
cache_mem 32 MB
maximum_object_size_in_memory 16 MB
pid_filename {folder}/squid.pid
cache_log {folder}/cache.log
access_log stdio:{folder}/access.log
cache_store_log none
netdb_filename none
coredump_dir {folder}
cache_effective_user {user}
shutdown_lifetime 0 seconds
dns_v4_first on
"""


class CachingProxy:
    """Debian's squid on a free loopback port, with a config of its own in folder, caching
    every answer in memory for an hour; only 127.0.0.1 may use it, only for 127.0.0.1. Stop it
    with close() (a test's cleanup)."""

    def __init__(self, folder, timeout=30):
        self.folder = os.path.abspath(folder)
        os.makedirs(self.folder, exist_ok=True)
        self.port = free_port()
        # Run as root, squid drops to its user, who must write the logs here.
        user = pwd.getpwuid(os.getuid()).pw_name
        if os.getuid() == 0:
            user = "proxy"
            account = pwd.getpwnam(user)
            os.chown(self.folder, account.pw_uid, account.pw_gid)
        self.config = os.path.join(self.folder, "squid.conf")
        with open(self.config, "w") as out:
            out.write(_SQUID_CONFIG.format(port=self.port, folder=self.folder, user=user))
        self._process = subprocess.Popen(
            [SQUID, "-N", "-f", self.config], stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(self.folder, "squid.out"), "wb"),
            stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + timeout
        while True:
            if self._process.poll() is not None:
                raise HarnessError("squid ended at start (%s): %s" %
                                   (self._process.returncode, self.log()))
            try:
                with socket.create_connection(("127.0.0.1", self.port), 1):
                    break
            except OSError:
                if time.monotonic() >= deadline:
                    self.close()
                    raise HarnessError("squid did not listen in %d s: %s" % (timeout, self.log()))
                time.sleep(0.2)

    def log(self):
        """What squid wrote at start and since (for a failure's message)."""
        text = ""
        for name in ("squid.out", "cache.log"):
            try:
                with open(os.path.join(self.folder, name), errors="replace") as log:
                    text += log.read()
            except OSError:
                pass
        return text[-4000:]

    def close(self):
        """Stops squid (only the process this object started) and waits for it."""
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(15)
            except Exception:
                self._process.kill()
                self._process.wait(15)
