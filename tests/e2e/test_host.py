"""TovHost.exe, the browser extension's native messaging host, under Wine: fed frames on its
standard input as a browser writes them, answers read from its standard output, and the
widgets it starts looked at through their shortcuts and windows."""

import array
import fcntl
import http.server
import json
import os
import re
import select
import shutil
import struct
import subprocess
import termios
import threading
import time
import unittest
import urllib.request

import harness

HOST_NAME = "TovHost.exe"
HOST_PATH = harness.INSTALL_DIR + "\\" + HOST_NAME
# What Chromium passes its host: the caller's origin.
ORIGIN = "chrome-extension://hiblgaplleamdnmfjlloihdodanihgel/"
LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)
MAX_REQUEST = 64 * 1024
EXTENSION_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "extension")
CHROMIUM = shutil.which("chromium")
NODE = shutil.which("node")


def host_exe():
    explicit = os.environ.get("TOV_HOST")
    if explicit:
        return explicit
    return os.path.join(os.path.dirname(harness.required_env("TOV_EXE")), HOST_NAME)


def frame(message):
    body = message if isinstance(message, bytes) else json.dumps(message).encode("utf-8")
    return struct.pack("<I", len(body)) + body


def answers_of(data):
    answers = []
    while data:
        if len(data) < 4:
            raise AssertionError("answer cut inside its length: %r" % data)
        (length,) = struct.unpack("<I", data[:4])
        if len(data) < 4 + length:
            raise AssertionError("answer cut short: %r" % data)
        answers.append(json.loads(data[4:4 + length].decode("utf-8")))
        data = data[4 + length:]
    return answers


def pipe_pending(pipe):
    """Bytes written into a pipe that its reader has not taken yet (FIONREAD, which Linux
    answers on either end)."""
    count = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return count[0]


def request(image_url, page_url="http://127.0.0.1/page.html", left=100, top=200, **extra):
    return dict(imageUrl=image_url, pageUrl=page_url, left=left, top=top, **extra)


class HostTest(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        # Beside Tov.Exe, as the installer puts it.
        shutil.copy2(host_exe(), os.path.join(self.wine.drive_c(), "Tov", HOST_NAME))
        # The desktop and Wine's services come up now, with descriptors on files: a service
        # started later by the host would hold the host's pipes open.
        self.wine.windows()
        self.image_url = "http://127.0.0.1:%d/picture.png" % harness.free_port()

    def run_host(self, pieces, timeout=60):
        """Feeds the host these byte strings one write at a time, each once the host has
        read the one before, then closes its input; returns (answers, exit code) once its
        output has ended."""
        err_path = os.path.join(self.wine.work, "host-%d.err" % time.monotonic_ns())
        with open(err_path, "wb") as err:
            host = subprocess.Popen([harness.WINE64, HOST_PATH, ORIGIN], env=self.wine.env,
                                    cwd=self.wine.work, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=err)
        self.addCleanup(self.end_host, host)
        try:
            for piece in pieces:
                host.stdin.write(piece)
                host.stdin.flush()
                # Read on its own: the pipe is empty once the host has taken the piece
                # (a host that has ended reads no more).
                harness.wait_until(
                    lambda: host.poll() is not None or pipe_pending(host.stdin) == 0, timeout,
                    0.01, "the host to read its input")
        except BrokenPipeError:
            pass  # the host stopped reading: what it answered tells why
        try:
            host.stdin.close()
        except BrokenPipeError:
            pass
        # The output ends when the host does, unless a widget it started holds the pipe.
        out = b""
        deadline = time.monotonic() + timeout
        fd = host.stdout.fileno()
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise harness.HarnessError("the host's output did not end; got %r" % out)
            ready, _, _ = select.select([fd], [], [], remaining)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                out += chunk
        rc = host.wait(timeout)
        return answers_of(out), rc

    @staticmethod
    def end_host(host):
        if host.poll() is None:
            host.kill()
            host.wait(10)
        for pipe in (host.stdin, host.stdout):
            try:
                pipe.close()
            except BrokenPipeError:
                pass

    def widgets(self, count):
        """The visible widget windows, once there are exactly `count`, by position."""
        def accept(wins):
            shown = [w for w in wins
                     if w["visible"] and w["class"] not in harness.SYSTEM_CLASSES]
            return sorted(shown, key=lambda w: w["rect"][:2]) if len(shown) == count else None
        return self.wine.wait_windows(accept, what="%d widget windows" % count)

    def links(self):
        """{position text: (InstanceId, arguments)} of the shortcuts written."""
        found = {}
        for name in self.wine.startup_links():
            match = LINK_NAME.match(name)
            self.assertIsNotNone(match, name)
            args = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), name))["arguments"]
            found[args] = match.group(1)
        return found

    def test_requests_in_pieces_start_widgets_with_the_six_arguments(self):
        # A page address with a quote and a character outside ASCII: each arrives whole,
        # percent-encoded as the browser itself would request it.
        page = 'http://127.0.0.1/caf\u00e9?q="x"&r=1'
        page_on_line = "http://127.0.0.1/caf%C3%A9?q=%22x%22&r=1"
        first = frame(request(self.image_url, page, 150, 250, frameId=3))
        second = frame(request(self.image_url, "https://127.0.0.1/", -40, 10))
        # The first frame in pieces that split its length and its body; the second whole.
        pieces = [first[:1], first[1:3], first[3:9], first[9:], second]
        answers, rc = self.run_host(pieces)
        self.assertEqual(answers, [{"ok": True}, {"ok": True}])
        self.assertEqual(rc, 0)

        # The widgets outlive the host, which has ended.
        left, right = self.widgets(2)
        self.assertEqual(left["rect"][:2], [-40, 10])
        self.assertEqual(right["rect"][:2], [150, 250])
        links = harness.wait_until(lambda: len(self.links()) == 2 and self.links(), 30,
                                   what="two shortcuts")
        expected = {
            "%s %s web 150 250" % (self.image_url, page_on_line),
            "%s https://127.0.0.1/ web -40 10" % self.image_url,
        }
        self.assertEqual({args.rsplit(" ", 1)[0] for args in links}, expected)
        for args, instance_id in links.items():
            self.assertEqual(args.rsplit(" ", 1)[1], instance_id)

    def test_an_https_picture_while_https_is_off_starts_with_a_notice(self):
        https_url = self.image_url.replace("http://", "https://", 1)
        answers, rc = self.run_host([frame(request(https_url)), frame(request(self.image_url))])
        self.assertEqual(rc, 0)
        self.assertEqual(len(answers), 2, answers)
        self.assertEqual(set(answers[0]), {"ok", "notice"})
        self.assertIs(answers[0]["ok"], True)
        self.assertIn("TovSetup.exe /set https 1", answers[0]["notice"])
        self.assertEqual(answers[1], {"ok": True})
        # Read at each start: once the switch is on, the same picture comes without one.
        self.wine.seal({"https": "1"})
        answers, rc = self.run_host([frame(request(https_url, left=300))])
        self.assertEqual((answers, rc), ([{"ok": True}], 0))
        self.assertEqual(len(self.widgets(3)), 3)

    def test_faulty_requests_start_nothing_and_get_an_error(self):
        url = self.image_url
        faulty = [
            (b"not json", "Invalid JSON"),
            (b"", "Invalid JSON"),
            (b'{"imageUrl":"' + url.encode() + b'","imageUrl":"x","pageUrl":"http://h/",'
             b'"left":1,"top":2}', "repeated member name"),
            (b"[" * 30000 + b"]" * 30000, "nested too deeply"),
            (json.dumps([request(url)]).encode(), "not a JSON object"),
            (request("javascript:alert(1)"), "'imageUrl' is not an http or https URL"),
            (request("file:///C:/Windows/win.ini"), "'imageUrl' is not an http or https URL"),
            (request(url, "javascript:alert(1)"), "'pageUrl' is not an http or https URL"),
            (request(url, "file:///C:/Windows/notepad.exe"),
             "'pageUrl' is not an http or https URL"),
            (request(url + '" "x" "y" 1 2 Add'), "blank or a control character"),
            (request(url + "\r\nx"), "blank or a control character"),
            (request(url + "/" + "a" * 3000), "too long"),
            (request(url, left=1.5), "'left' must be an integer"),
            (request(url, top=2 ** 31), "'top' is out of range"),
            (request(url, left="100"), "'left' must be a number"),
            ({"imageUrl": url, "pageUrl": url, "left": 1}, "'top' is missing"),
        ]
        pieces = [frame(message) for message, _ in faulty]
        # Last, a length over the bound: answered, and nothing after it is read.
        pieces.append(struct.pack("<I", MAX_REQUEST + 1) + b"{" * 100)
        pieces.append(frame(request(url)))
        answers, rc = self.run_host(pieces)
        self.assertEqual(rc, 1)
        self.assertEqual(len(answers), len(faulty) + 1, answers)
        for answer, (message, reason) in zip(answers, faulty):
            self.assertIs(answer["ok"], False, repr(message)[:80])
            self.assertIn(reason, answer["error"], repr(message)[:80])
        self.assertEqual(answers[-1]["ok"], False)
        self.assertIn("too long", answers[-1]["error"])

        # The host has ended, so every CreateProcess it made has returned, and Wine returns
        # from one only once the new process runs: a widget started by mistake is listed.
        pids, _ = self.wine.windows()
        self.assertEqual(pids, [], "Tov.Exe was started")
        self.assertEqual(self.wine.startup_links(), [])

    def test_missing_installation_is_an_error_answer(self):
        key = harness.SETTINGS_KEY
        cases = [
            ("C:\\Nowhere", "Cannot start C:\\Nowhere\\Tov.Exe"),
            ("Tov", "is not an absolute path"),
            (None, "Tov is not installed for this user"),
        ]
        for value, reason in cases:
            with self.subTest(value=value):
                if value is None:
                    self.wine.reg_delete(key, "dir")
                else:
                    self.wine.reg_add(key, "dir", value)
                answers, rc = self.run_host([frame(request(self.image_url))])
                self.assertEqual(rc, 0)
                self.assertEqual(len(answers), 1)
                self.assertIs(answers[0]["ok"], False)
                self.assertIn(reason, answers[0]["error"])
        self.assertEqual(self.wine.windows()[0], [])


# Sends DevTools commands to one target, one after the other, and prints their results as
# a JSON array (Node's own WebSocket). A command whose evaluation throws fails the run.
CDP_RUN = r"""
const [url, commands] = [process.argv[1], JSON.parse(process.argv[2])];
const ws = new WebSocket(url);
const results = [];
const next = () => {
  if (results.length === commands.length) {
    console.log(JSON.stringify(results));
    process.exit(0);
  }
  const [method, params] = commands[results.length];
  ws.send(JSON.stringify({ id: results.length + 1, method, params }));
};
ws.onerror = (e) => { console.error(String(e.message || e)); process.exit(1); };
ws.onopen = next;
ws.onmessage = (m) => {
  const reply = JSON.parse(m.data);
  if (reply.id !== results.length + 1) return;
  if (reply.error || (reply.result && reply.result.exceptionDetails)) {
    console.error(JSON.stringify(reply));
    process.exit(1);
  }
  results.push(reply.result.result ? reply.result.result.value : reply.result);
  next();
};
"""


def evaluation(expression):
    return ["Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                 "returnByValue": True}]


# In the extension's service worker: ask the page's frame where its context menu opened,
# then send the request to the host as the menu entry does, and return both. (The menu
# itself cannot be chosen in a headless browser; the click's handling is the Node tests'.)
IN_WORKER = r"""(async () => {
  const [tab] = await chrome.tabs.query({ active: true });
  const position = await chrome.tabs.sendMessage(
      tab.id, { type: "tov-context-menu-position" }, { frameId: 0 });
  const answer = await chrome.runtime.sendNativeMessage("com.corvane.tov", {
      imageUrl: %(image)s, pageUrl: %(page)s,
      left: Math.round(position.screenX), top: Math.round(position.screenY) });
  return { position, answer };
})()"""


class PageServer:
    """A page with one picture on 127.0.0.1; the picture itself is never served."""

    def __init__(self):
        page = (b'<!doctype html><body style="margin:0">'
                b'<img src="/picture.png" width="200" height="100"></body>')

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = page if self.path == "/page.html" else b""
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(CHROMIUM and NODE, "needs Debian's chromium and node")
class ChromiumHostTest(harness.WineTestCase):
    """Headless Chromium with the unpacked extension reaches TovHost.exe under Wine, through
    a host manifest whose program is a shim that starts the host in the test's prefix."""

    def setUp(self):
        super().setUp()
        shutil.copy2(host_exe(), os.path.join(self.wine.drive_c(), "Tov", HOST_NAME))
        self.wine.windows()
        self.pages = PageServer()
        self.addCleanup(self.pages.stop)
        self.profile = os.path.join(self.wine.work, "chromium")
        hosts = os.path.join(self.profile, "NativeMessagingHosts")
        os.makedirs(hosts)
        shim = os.path.join(self.wine.work, "tov-host-shim")
        env = " ".join("%s='%s'" % (k, self.wine.env[k]) for k in
                       ("WINEPREFIX", "DISPLAY") + tuple(harness.WINE_ENV))
        with open(shim, "w") as f:
            f.write("#!/bin/sh\nexec env %s %s '%s' \"$@\" 2>>'%s.err'\n"
                    % (env, harness.WINE64, HOST_PATH, shim))
        os.chmod(shim, 0o755)
        manifest = {"name": "com.corvane.tov", "description": "Tov under Wine",
                    "path": shim, "type": "stdio", "allowed_origins": [ORIGIN]}
        with open(os.path.join(hosts, "com.corvane.tov.json"), "w") as f:
            json.dump(manifest, f)

    def start_chromium(self, url):
        log = open(os.path.join(self.wine.work, "chromium.log"), "wb")
        self.addCleanup(log.close)
        # The flags that keep Chromium off the network and quiet on these machines.
        browser = subprocess.Popen(
            [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + self.profile,
             "--load-extension=" + os.path.abspath(EXTENSION_DIR),
             "--disable-features=DisableLoadExtensionCommandLineSwitch",
             "--remote-debugging-port=0", "--remote-allow-origins=*", "--window-size=800,600",
             url], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=harness._die_with_parent, start_new_session=True)

        def stop():
            if browser.poll() is None:
                os.killpg(browser.pid, 15)
                try:
                    browser.wait(15)
                except subprocess.TimeoutExpired:
                    os.killpg(browser.pid, 9)
                    browser.wait(10)
        self.addCleanup(stop)
        port_file = os.path.join(self.profile, "DevToolsActivePort")

        def port():
            if not os.path.exists(port_file):
                return None
            with open(port_file) as f:
                return f.read().split()[:1]
        self.devtools = "http://127.0.0.1:%s" % harness.wait_until(
            port, 30, what="Chromium's DevTools port")[0]

    def target(self, accept, what):
        def probe():
            with urllib.request.urlopen(self.devtools + "/json/list", timeout=10) as r:
                targets = json.load(r)
            return next((t for t in targets if accept(t)), None)
        return harness.wait_until(probe, 30, 0.3, what)["webSocketDebuggerUrl"]

    def devtools_run(self, target, commands, timeout=60):
        result = subprocess.run([NODE, "--experimental-websocket", "--no-warnings",
                                 "--input-type=module", "-e", CDP_RUN, target,
                                 json.dumps(commands)],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=timeout)
        if result.returncode != 0:
            raise harness.HarnessError("DevTools commands failed: " + result.stderr.strip())
        return json.loads(result.stdout)

    def evaluate(self, target, expression):
        return self.devtools_run(target, [evaluation(expression)])[0]

    def right_click(self, page, x, y):
        """Presses the right button at x, y of the page; returns the screen point of the
        contextmenu event that the page saw."""
        at = {"x": x, "y": y, "button": "right", "buttons": 2, "clickCount": 1}
        results = self.devtools_run(page, [
            evaluation("window.menuSeen = new Promise(r => addEventListener('contextmenu', "
                       "e => r([e.screenX, e.screenY]), {once: true})); true"),
            ["Input.dispatchMouseEvent", dict(at, type="mousePressed")],
            ["Input.dispatchMouseEvent", dict(at, type="mouseReleased", buttons=0)],
            evaluation("window.menuSeen"),
        ])
        return results[-1]

    def test_extension_reaches_the_host_and_a_widget_starts(self):
        page_url = self.pages.base + "/page.html"
        image_url = self.pages.base + "/picture.png"
        self.start_chromium(page_url)
        # Chromium gives the unpacked extension the id of its key: the one the host allows.
        worker = self.target(lambda t: t["type"] == "service_worker" and
                             t["url"] == ORIGIN + "background.js", "the extension's worker")
        page = self.target(lambda t: t["type"] == "page" and t["url"] == page_url, "the page")
        self.assertEqual(self.evaluate(page, "document.readyState === 'complete' || "
                                       "new Promise(r => addEventListener('load', () => r(true)))"),
                         True)
        screen = self.right_click(page, 50, 40)

        result = self.evaluate(worker, IN_WORKER % {"page": json.dumps(page_url),
                                                    "image": json.dumps(image_url)})
        self.assertEqual(result["answer"], {"ok": True}, result)
        self.assertEqual([result["position"]["screenX"], result["position"]["screenY"]], screen)

        widget = self.wine.wait_widget(timeout=60)
        self.assertEqual(widget["rect"][:2], [round(v) for v in screen])
        links = self.wine.startup_links()
        self.assertEqual(len(links), 1)
        args = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), links[0]))["arguments"]
        self.assertEqual(args.rsplit(" ", 3)[0], "%s %s web" % (image_url, page_url))


if __name__ == "__main__":
    unittest.main()
