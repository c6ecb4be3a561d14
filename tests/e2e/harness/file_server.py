"""A plain HTTP/1.1 file server on 127.0.0.1, a process of its own (servers.FileServer starts
it; the benchmark serves its inputs with it).

    file_server.py DIR PORTFILE

Serves the files of DIR with a Content-Length through sendfile (the kernel copies, so the
server costs little next to the clients it serves), keeps connections alive, and answers
/_stats with the number of requests per path so far (to check that nothing fetched while the
idle cost was being measured). Writes its port to PORTFILE once it listens.
"""

import json
import os
import socket
import socketserver
import sys
import threading

ROOT = None
COUNTS = {}
LOCK = threading.Lock()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pending = b""
        while True:
            while b"\r\n\r\n" not in pending:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                pending += chunk
            head, _, pending = pending.partition(b"\r\n\r\n")
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = request_line.split()
            path = parts[1] if len(parts) >= 2 else "/"
            if path.startswith("http://"):  # through a proxy
                path = "/" + path.split("/", 3)[-1]
            name = path.split("?", 1)[0].lstrip("/")
            with LOCK:
                COUNTS[name] = COUNTS.get(name, 0) + 1
            if name == "_stats":
                with LOCK:
                    body = json.dumps(COUNTS).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\n\r\n" % len(body) + body)
                continue
            file_path = os.path.join(ROOT, os.path.basename(name))
            if not name or not os.path.isfile(file_path):
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                continue
            size = os.path.getsize(file_path)
            # A page for the browser to show, not to save; the rest as before.
            kind = b"text/html" if name.endswith(".html") else b"application/octet-stream"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\n"
                         b"Content-Length: %d\r\n\r\n" % (kind, size))
            with open(file_path, "rb") as f:
                conn.sendfile(f)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ROOT
    ROOT = sys.argv[1]
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, sys.argv[2])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
