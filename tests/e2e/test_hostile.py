"""Hostile servers against the real widget: malformed, endless, stalled and redirecting answers,
pictures that claim absurd sizes, and a corpus of damaged JPEG, PNG and GIF files. In every
case the widget lives, shows no box, keeps its picture and size, leaves no work file, and
shows the next good picture it is given.

The widget refreshes every second (sealed "period" 1). A lockstep server holds each refresh's
first request until the test has looked at the widget, so every look falls between two
refreshes."""

import io
import os
import queue
import random
import struct
import threading
import time
import unittest
import zlib

from PIL import Image

import harness
from harness import DIALOG_CLASS, WIDGET_CLASS, dialog_texts, http_answer

PAGE_URL = "http://127.0.0.1/page.html"
PICTURE_PATH = "/pic"
# Good pictures in turn: each differs from the last in size and colours.
GOOD = (((120, 90), ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))),
        ((100, 70), ((250, 130, 20), (20, 200, 200), (150, 40, 170), (90, 90, 90))))
# What a hostile answer carries where a body goes: had it been taken, it would show.
BAD_PNG = harness.quadrant_picture((130, 50), ((255, 0, 255),) * 4)
HEAD_200 = b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
MEMORY_SLACK = 48 << 20


def good_answer(picture):
    size, colours = picture
    return http_answer("HTTP/1.1 200 OK", harness.quadrant_picture(size, colours),
                       ["Content-Type: image/png"])


def chunked(*lines, tail=b""):
    return HEAD_200 + b"Transfer-Encoding: chunked\r\n\r\n" + b"".join(lines) + tail


# --- pictures that claim to be huge --------------------------------------------------

def small_image(fmt):
    out = io.BytesIO()
    Image.new("RGB", (8, 8), (255, 0, 255)).save(out, fmt)
    return out.getvalue()


def huge_png():
    data = bytearray(small_image("PNG"))
    # IHDR is the first chunk: length, type, width, height, ..., CRC over type and data.
    struct.pack_into(">II", data, 16, 100000, 100000)
    struct.pack_into(">I", data, 29, zlib.crc32(bytes(data[12:29])))
    return bytes(data)


def huge_gif():
    data = bytearray(small_image("GIF"))
    struct.pack_into("<HH", data, 6, 65535, 65535)  # the logical screen
    descriptor = data.index(b"\x2c", 13)  # the image descriptor, after the colour table
    struct.pack_into("<HH", data, descriptor + 5, 65535, 65535)
    return bytes(data)


def huge_jpeg(width, height):
    data = bytearray(small_image("JPEG"))
    frame = data.index(b"\xff\xc0")  # baseline frame header: length, precision, height, width
    struct.pack_into(">HH", data, frame + 5, height, width)
    return bytes(data)


def huge_bmp():
    data = bytearray(small_image("BMP"))
    struct.pack_into("<ii", data, 18, 100000, 100000)
    return bytes(data)


def image_answer(data, kind="png"):
    return http_answer("HTTP/1.1 200 OK", data, ["Content-Type: image/" + kind])


# --- the damaged corpus ---------------------------------------------------------------

def corpus():
    """(name, bytes): truncated and bit-flipped JPEG (baseline and progressive), PNG (true
    colour and palette) and GIF files, the same on every run."""
    rng = random.Random(8)
    image = Image.new("RGB", (64, 48))
    image.putdata([(rng.randrange(256), (x * 4) % 256, (y * 5) % 256)
                   for y in range(48) for x in range(64)])
    bases = []
    for name, fmt, options, mode in (("jpeg", "JPEG", {"quality": 85}, "RGB"),
                                     ("progressive jpeg", "JPEG", {"progressive": True}, "RGB"),
                                     ("png", "PNG", {}, "RGB"),
                                     ("palette png", "PNG", {}, "P"),
                                     ("gif", "GIF", {}, "P")):
        out = io.BytesIO()
        image.convert(mode).save(out, fmt, **options)
        bases.append((name, out.getvalue()))
    items = []
    for name, data in bases:
        n = len(data)
        cuts = sorted({0, 1, 2, 4, 8, 16, 24, 33, 64, 100, n - 1, n - 2} |
                      {n * k // 24 for k in range(1, 24)})
        items += [("%s cut to %d bytes" % (name, cut), data[:cut]) for cut in cuts if cut < n]
        for count in range(30):
            damaged = bytearray(data)
            # Half of them in the first 200 bytes, where the headers and sizes are.
            for _ in range(1 + count % 3):
                place = rng.randrange(min(n, 200) if count % 2 else n)
                damaged[place] ^= 1 << rng.randrange(8)
            items.append(("%s with bits flipped (%d)" % (name, count), bytes(damaged)))
    return items


# --- a server in lockstep with the test ---------------------------------------------

class Held:
    """A request for the picture, waiting for the test's answer."""

    def __init__(self, request, index):
        self.request = request
        self.index = index
        self.arrived = time.monotonic()
        self._answer = None
        self._ready = threading.Event()

    def release(self, answer):
        self._answer = answer
        self._ready.set()

    def serve(self, conn, server):
        while not self._ready.wait(0.25):
            if server.stopping.is_set():
                return
        answer = self._answer
        if callable(answer):
            answer(conn, server)
        elif answer:
            conn.sendall(answer)


class LockstepServer(harness.ScriptedServer):
    """Every request for the picture is held until the test releases it with an answer;
    requests for other paths (redirect targets) get follow(request, index)."""

    def __init__(self):
        self.held = queue.Queue()
        self.follow = lambda request, index: None
        self.followed = []
        super().__init__(self._respond)

    def _respond(self, request, index):
        if request.target != PICTURE_PATH:
            self.followed.append(request.target)
            return self.follow(request, index)
        held = Held(request, index)
        self.held.put(held)
        return held.serve

    def next_refresh(self, timeout=30):
        try:
            return self.held.get(timeout=timeout)
        except queue.Empty:
            raise harness.HarnessError("no refresh within %.0f s" % timeout)


class HostileCase(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.wine.seal({"period": "1"})
        self.wine.park_pointer()

    def assert_unharmed(self, proc, rect, colours, case):
        """Alive, no box, one widget at rect showing the colours, no work file."""
        self.assertTrue(proc.running(), "%s: the widget ended" % case)
        _, wins = self.wine.windows()
        boxes = [dialog_texts(w) for w in wins if w["class"] == DIALOG_CLASS and w["visible"]]
        self.assertEqual(boxes, [], "%s: a message box" % case)
        widgets = [w for w in wins if w["class"] == WIDGET_CLASS and w["visible"]]
        self.assertEqual([w["rect"] for w in widgets], [list(rect)], case)
        try:
            self.wine.wait_colours(rect, colours, timeout=5)
        except harness.HarnessError as error:
            self.fail("%s: %s" % (case, error))
        self.assertEqual(self.wine.work_files(), [], "%s: work files left" % case)


class HostileTest(HostileCase):

    def test_malformed_answers_fail_quietly(self):
        server = LockstepServer()
        self.addCleanup(server.close)
        left, top = 40, 40

        def rect(picture):
            (width, height), _ = picture
            return (left, top, left + width, top + height)

        half = len(BAD_PNG) // 2
        redirects = ["/loop/%d" % n for n in range(1, 1001)]
        cases = [
            ("garbage status line", http_answer("SPAM SPAM SPAM", BAD_PNG)),
            ("binary status line", b"\x00\xff\xfe\x80\x01junk\r\n\r\n" + BAD_PNG),
            ("four-digit status code", http_answer("HTTP/1.1 2000 OK", BAD_PNG)),
            ("no answer at all", b""),
            ("status line over the limit", http_answer("HTTP/1.1 200 " + "O" * 20000, BAD_PNG)),
            ("header line over the limit",
             http_answer("HTTP/1.1 200 OK", BAD_PNG, ["X-Filler: " + "x" * 20000])),
            ("header of more than 1 MiB",
             http_answer("HTTP/1.1 200 OK", BAD_PNG,
                         ["X-Filler-%d: %s" % (n, "x" * 1000) for n in range(1100)])),
            ("endless interim answers", harness.endless(
                b"", b"HTTP/1.1 100 Continue\r\nX-Filler: xxxxxxxx\r\n\r\n" * 1000)),
            ("negative Content-Length",
             http_answer("HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: -5"], length=False)),
            ("huge Content-Length", http_answer(
                "HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: 99999999999999999999999"],
                length=False)),
            ("Content-Length above the body", http_answer(
                "HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: %d" % (len(BAD_PNG) + 1000)],
                length=False)),
            ("Content-Length of 255 MiB, then a few bytes", http_answer(
                "HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: %d" % (255 << 20)], length=False)),
            ("non-numeric Content-Length",
             http_answer("HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: abc"], length=False)),
            ("two different Content-Lengths", http_answer(
                "HTTP/1.1 200 OK", BAD_PNG, ["Content-Length: 10"])),
            ("chunk size not hexadecimal", chunked(b"zz\r\n", BAD_PNG, b"\r\n0\r\n\r\n")),
            ("negative chunk size", chunked(b"-10\r\n", BAD_PNG, b"\r\n0\r\n\r\n")),
            ("chunk size past 64 bits", chunked(b"F" * 20 + b"\r\n", BAD_PNG)),
            ("chunk longer than what comes",
             chunked(b"%x\r\n" % (len(BAD_PNG) + 1000), BAD_PNG)),
            ("chunk without its line end",
             chunked(b"%x\r\n" % len(BAD_PNG), BAD_PNG, b"XX0\r\n\r\n")),
            ("reset mid-body", harness.reset_after(
                HEAD_200 + b"Content-Length: %d\r\n\r\n" % len(BAD_PNG) + BAD_PNG[:half])),
            ("endless body", harness.endless(HEAD_200 + b"\r\n" + BAD_PNG)),
            ("endless chunked body", harness.endless(
                HEAD_200 + b"Transfer-Encoding: chunked\r\n\r\n",
                b"100000\r\n" + b"\0" * 0x100000 + b"\r\n")),
            ("1000 HTTP/1.0 302 answers", http_answer(
                "HTTP/1.0 302 Found", b"", ["Location: " + redirects[0]])),
            ("HTTP/1.0 302 to an unusable Location", http_answer(
                "HTTP/1.0 302 Found", b"", ["Location: http://[::1"])),
            ("HTTP/1.0 302 to a port past 65535", http_answer(
                "HTTP/1.0 302 Found", b"", ["Location: http://127.0.0.1:99999/x"])),
            ("HTTP/1.0 302 to another scheme", http_answer(
                "HTTP/1.0 302 Found", b"", ["Location: javascript:alert(1)"])),
            ("HTTP/1.0 302 to a long Location", http_answer(
                "HTTP/1.0 302 Found", b"", ["Location: /" + "a" * 16000])),
            ("an HTML page", http_answer("HTTP/1.1 200 OK", b"<html><body>no</body></html>",
                                         ["Content-Type: text/html"])),
            ("an empty picture", image_answer(b"")),
            ("PNG claiming 100000 x 100000", image_answer(huge_png())),
            ("GIF claiming 65535 x 65535", image_answer(huge_gif(), "gif")),
            # Wider than the side limit, but small enough for Wine's decoder (see the long run).
            ("JPEG claiming 40000 x 1000", image_answer(huge_jpeg(40000, 1000), "jpeg")),
            ("BMP claiming 100000 x 100000", image_answer(huge_bmp(), "bmp")),
        ]

        followed_by = {"1000 HTTP/1.0 302 answers": redirects[:10],
                       "HTTP/1.0 302 to a long Location": ["/" + "a" * 16000]}

        def follow(request, index):
            # Redirect n leads on to n + 1, a thousand of them.
            if request.target in redirects:
                n = redirects.index(request.target)
                if n + 1 < len(redirects):
                    return http_answer("HTTP/1.0 302 Found", b"",
                                       ["Location: " + redirects[n + 1]])
            return http_answer("HTTP/1.1 404 Not Found", b"")
        server.follow = follow

        proc = self.wine.start_tov(server.url(PICTURE_PATH), PAGE_URL, "T", left, top, "31")
        shown = GOOD[0]
        server.next_refresh().release(good_answer(shown))
        held = server.next_refresh()
        self.assert_unharmed(proc, rect(shown), shown[1], "start-up")
        baseline = self.wine.resources()[0]["private_bytes"]
        for number, (case, answer) in enumerate(cases):
            followed = len(server.followed)
            held.release(answer)
            # The next refresh starts once this one is over, however it ended.
            try:
                held = server.next_refresh(timeout=90)
            except harness.HarnessError as error:
                self.fail("%s: %s" % (case, error))
            self.assert_unharmed(proc, rect(shown), shown[1], case)
            # "HTTP/1.0 302" is followed ten times at most: eleven requests in all.
            self.assertEqual(server.followed[followed:], followed_by.get(case, []), case)
            shown = GOOD[(number + 1) % 2]
            held.release(good_answer(shown))
            held = server.next_refresh()
            self.assert_unharmed(proc, rect(shown), shown[1], "good picture after " + case)
            if "endless" in case or "MiB" in case:
                # Memory follows what arrived, and the next attempt released it.
                private = self.wine.resources()[0]["private_bytes"]
                self.assertLess(private, baseline + MEMORY_SLACK,
                                "%s: %d bytes more than at the start" % (case, private - baseline))
        held.release(good_answer(shown))

    def test_damaged_pictures_and_stalled_servers(self):
        """Two groups side by side, since both take a minute: widgets that are fed the damaged
        corpus one file a refresh, and widgets whose server stalls (never answers, stops
        mid-header, stops mid-body) until the client's one-minute read limit ends the attempt.
        Each ends with a good picture that must show."""
        items = corpus()
        width = 6
        shares = [items[k::width] for k in range(width)]
        palette = [(230, 30, 30), (30, 200, 40), (40, 60, 230), (240, 220, 30), (240, 120, 20),
                   (20, 210, 210), (160, 40, 180), (120, 120, 120), (250, 160, 200),
                   (100, 60, 20), (0, 120, 90), (200, 200, 120)]

        def picture(k, size=(96, 64)):
            return size, (palette[k], palette[k + 1], (250, 250, 250), (10, 10, 10))

        def feeder(first, answers, last):
            def respond(request, index):
                if index == 0:
                    return good_answer(first)
                if index <= len(answers):
                    return answers[index - 1]
                if index == len(answers) + 1:
                    return good_answer(last)
                return http_answer("HTTP/1.1 404 Not Found", b"")
            return respond

        head = HEAD_200 + b"Content-Length: %d\r\n\r\n" % len(BAD_PNG)
        stalls = [("never answers", harness.never_answer),
                  ("stops mid-header", harness.stall_after(b"HTTP/1.1 200 OK\r\nContent-")),
                  ("stops mid-body", harness.stall_after(head + BAD_PNG[:100]))]
        # (name, server, last picture, place, requests until the last picture's refresh ended)
        widgets = []
        for k, share in enumerate(shares):
            answers = [image_answer(data) for _, data in share]
            server = harness.ScriptedServer(feeder(picture(k), answers, picture(k + 1, (90, 60))))
            widgets.append(("corpus share %d" % k, server, picture(k + 1, (90, 60)), k,
                            len(share) + 3))
        for k, (name, stall) in enumerate(stalls):
            last = picture(k + 4, (90, 60))
            server = harness.ScriptedServer(feeder(picture(k + 3), [stall], last))
            widgets.append(("server that " + name, server, last, width + k, 4))
        for _, server, *_ in widgets:
            self.addCleanup(server.close)

        def place(k):
            return 20 + 420 * (k % 3), 20 + 330 * (k // 3)

        procs = []
        for name, server, _, k, _ in widgets:
            x, y = place(k)
            procs.append(self.wine.start_tov(server.url(PICTURE_PATH), PAGE_URL, "T", x, y,
                                             str(200 + k)))
        deadline = time.monotonic() + 150
        while True:
            for proc, (name, *_) in zip(procs, widgets):
                self.assertTrue(proc.running(), "the widget fed by the %s ended" % name)
            _, wins = self.wine.windows()
            boxes = [dialog_texts(w) for w in wins if w["class"] == DIALOG_CLASS and w["visible"]]
            self.assertEqual(boxes, [], "a message box")
            waiting = []
            for name, server, _, k, expected in widgets:
                count = server.count()
                if count < expected:
                    # Request n (from 0) carried corpus file n - 1.
                    busy = shares[k][count - 2][0] if k < width and 2 <= count <= \
                        len(shares[k]) + 1 else "-"
                    waiting.append("%s at request %d of %d (busy with: %s)" % (
                        name, count, expected, busy))
            if not waiting:
                break
            if time.monotonic() > deadline:
                self.fail("refreshes stopped: " + "; ".join(waiting))
            time.sleep(2)  # between two looks at the servers' counts and the windows

        for name, server, _, k, _ in widgets[width:]:
            # Ended by the one-minute read limit, not sooner and not much later.
            stalled, after = server.requests[1:3]
            self.assertTrue(55 < after.arrived - stalled.arrived < 90,
                            "%s: the stall lasted %.0f s" % (name, after.arrived - stalled.arrived))
        _, wins = self.wine.windows()
        shown = {tuple(w["rect"][:2]): w for w in wins
                 if w["class"] == WIDGET_CLASS and w["visible"]}
        for name, _, last, k, _ in widgets:
            size, colours = last
            x, y = place(k)
            with self.subTest(widget=name):
                self.assertIn((x, y), shown)
                self.assertEqual(shown[(x, y)]["rect"], [x, y, x + size[0], y + size[1]])
                self.wine.wait_colours(shown[(x, y)]["rect"], colours)
        self.assertEqual(self.wine.work_files(), [])


    def test_jpeg_claiming_65500_square_is_refused_before_decoding(self):
        """Wine's JPEG decoder decodes the whole picture when it is created, before the
        converter can ask for its size: a JPEG that claims 65500 x 65500 pixels once made it
        allocate 4 GB and hang the widget for good. The converter refuses such a file from
        its header, before decoding."""
        server = LockstepServer()
        self.addCleanup(server.close)
        proc = self.wine.start_tov(server.url(PICTURE_PATH), PAGE_URL, "T", 40, 40, "72")
        server.next_refresh().release(good_answer(GOOD[0]))
        rect = (40, 40, 40 + GOOD[0][0][0], 40 + GOOD[0][0][1])
        held = server.next_refresh()
        self.assert_unharmed(proc, rect, GOOD[0][1], "start-up")
        held.release(image_answer(huge_jpeg(65500, 65500), "jpeg"))
        try:
            held = server.next_refresh(timeout=30)
        except harness.HarnessError:
            self.fail("the widget is still decoding after 30 s")
        self.assert_unharmed(proc, rect, GOOD[0][1], "JPEG claiming 65500 x 65500")
        held.release(good_answer(GOOD[1]))

@unittest.skipUnless(os.environ.get("TOV_E2E_LONG") == "1",
                     "minutes long: run by scripts/soak.sh (TOV_E2E_LONG=1)")
class LongHostileTest(HostileCase):
    """Servers that would hold the widget far longer than a test run may take."""

    def test_trickling_server_cannot_hold_the_widget(self):
        """The read limit is per wait: a server that sends a byte every few seconds, in the
        header or in an endless body, would hold the refresh (and so the whole widget) for as
        long as it liked without the limit on a whole attempt."""
        trickles = [("head", harness.trickle(b"HTTP/1.1 200 OK\r\nX-Filler: " + b"x" * 1000, 5)),
                    ("body", harness.trickle(HEAD_200 + b"\r\n" + b"\0" * 1000, 2))]
        servers = []
        for k, (name, trickle) in enumerate(trickles):
            first, last = GOOD[0], GOOD[1]

            def respond(request, index, first=first, last=last, trickle=trickle):
                return (good_answer(first) if index == 0 else trickle if index == 1 else
                        good_answer(last))
            server = harness.ScriptedServer(respond)
            self.addCleanup(server.close)
            servers.append(server)
            self.wine.start_tov(server.url(PICTURE_PATH), PAGE_URL, "T", 40 + 300 * k, 40,
                                str(70 + k))
        for (name, _), server in zip(trickles, servers):
            requests = server.wait_requests(2)
            # Two minutes in all for an attempt would be generous.
            try:
                server.wait_requests(3, timeout=max(1, 180 - (time.monotonic() -
                                                                requests[1].arrived)))
            except harness.HarnessError:
                self.fail("a server trickling its %s held the widget for 3 minutes" % name)


if __name__ == "__main__":
    unittest.main()
