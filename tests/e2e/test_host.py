"""TovHost.exe, the browser extension's native messaging host, under Wine: fed frames on its
standard input as a browser writes them, answers read from its standard output, and the
widgets it starts looked at through their shortcuts and windows."""

import array
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import termios
import time
import unittest

import harness

HOST_NAME = "TovHost.exe"
HOST_PATH = harness.INSTALL_DIR + "\\" + HOST_NAME
# What Chromium passes its host: the caller's origin.
ORIGIN = "chrome-extension://hiblgaplleamdnmfjlloihdodanihgel/"
LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)
MAX_REQUEST = 64 * 1024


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


if __name__ == "__main__":
    unittest.main()
