"""Soak: a widget refreshing every second against a server that alternates good pictures,
failures and redirects, while it is dragged and refreshed from its menu; its GDI objects,
handles, windows, threads and private bytes stay flat after warm-up. And ten widgets side by side, each with its
own identity, keep to their own pictures, work files and shortcuts.

TOV_SOAK_SECONDS sets the soak's length (120 by default); TOV_SOAK_REPORT names a Markdown
file that receives the samples (scripts/soak.sh writes bench/soak-results.md)."""

import os
import statistics
import time
import unittest

import harness
from harness import DIALOG_CLASS, WIDGET_CLASS, dialog_texts, http_answer

PAGE_URL = "http://127.0.0.1/page.html"
SAMPLE_EVERY = 3.0
WARM_UP_SHARE = 0.25
# Allowed growth from the first half of the samples after warm-up to the second half.
PRIVATE_SLACK = 2 << 20
VIRTUAL_SLACK = 16 << 20
HANDLE_SLACK = 4
# The pictures' sizes: each bitmap takes some 300 KiB, so that one leaked per refresh (about
# one refresh in three loads a picture) grows private bytes well past PRIVATE_SLACK between
# the halves, besides the GDI objects that count it directly.
GOOD_SIZES = [(400, 300), (360, 260)]
MOVED_SIZE = (380, 280)

COLOURS = [(230, 30, 30), (30, 200, 40), (40, 60, 230), (240, 220, 30), (240, 120, 20),
           (20, 210, 210), (160, 40, 180), (120, 120, 120), (250, 160, 200), (100, 60, 20),
           (0, 120, 90), (200, 200, 120)]


def picture(k, size):
    return harness.quadrant_picture(size, (COLOURS[k % 12], COLOURS[(k + 1) % 12],
                                           (250, 250, 250), (10, 10, 10)))


def image_answer(data, headers=()):
    return http_answer("HTTP/1.1 200 OK", data, ["Content-Type: image/png"] + list(headers))


def soak_answers():
    """What the soak's server answers in turn: good pictures of two sizes, failures of every
    kind, redirects that are followed and one that is not. Every answer sets a cookie of a new
    name, so the client's cookie store fills to its bound and must stay there."""
    good = [picture(0, GOOD_SIZES[0]), picture(4, GOOD_SIZES[1])]
    head = b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n\r\n"
    return [
        lambda n: image_answer(good[0], ["Set-Cookie: c%d=%d; Path=/" % (n, n)]),
        lambda n: http_answer("HTTP/1.1 404 Not Found", b"gone",
                              ["Set-Cookie: c%d=%d" % (n, n)]),
        lambda n: http_answer("HTTP/1.0 302 Found", b"", ["Location: /moved/%d" % n,
                                                          "Set-Cookie: c%d=%d" % (n, n)]),
        lambda n: harness.reset_after(head % len(good[1]) + good[1][:200]),
        lambda n: image_answer(good[1], ["Set-Cookie: c%d=%d" % (n, n)]),
        lambda n: http_answer("GARBAGE", b""),
        lambda n: http_answer("HTTP/1.1 302 Found", b"", ["Location: /never"]),
        lambda n: http_answer("HTTP/1.1 200 OK", b"<html>not a picture</html>",
                              ["Content-Type: text/html"]),
        lambda n: image_answer(b"\x89PNG\r\n\x1a\n" + good[0][8:len(good[0]) // 2]),
    ]


def write_report(path, title, samples, verdict):
    """The samples as a Markdown table, with the verdict on top."""
    lines = ["# " + title, "", verdict, "",
             "| time (s) | private bytes | virtual bytes | working set | handles | windows | "
             "threads | GDI objects | user objects | requests |",
             "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in samples:
        lines.append("| %.0f | %d | %s | %d | %s | %d | %d | %s | %s | %d |" % (
            s["time"], s["private_bytes"], s["virtual_bytes"], s["working_set"], s["handles"],
            s["windows"],
            s["threads"], "n/a" if s["gdi_objects"] is None else s["gdi_objects"],
            "n/a" if s["user_objects"] is None else s["user_objects"], s["requests"]))
    lines += ["", "User objects read n/a where the system does not report them (Wine does "
              "not); GDI objects then come from the process's GDI handle table, handles from "
              "the system's handle table, and private bytes from the process's commit charge "
              "(PagefileUsage)."]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class SoakTest(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.wine.seal({"period": "1"})

    def assert_no_box(self, wins):
        boxes = [dialog_texts(w) for w in wins if w["class"] == DIALOG_CLASS and w["visible"]]
        self.assertEqual(boxes, [], "a message box")

    def test_resources_stay_flat(self):
        seconds = float(os.environ.get("TOV_SOAK_SECONDS") or 120)
        answers = soak_answers()
        moved = picture(8, MOVED_SIZE)
        unwanted = []

        def respond(request, index):
            if request.target.startswith("/moved/"):
                return image_answer(moved)
            if request.target != "/pic":
                unwanted.append(request.target)  # an HTTP/1.1 302 was followed
                return None
            return answers[index % len(answers)](index)
        server = harness.ScriptedServer(respond)
        self.addCleanup(server.close)

        proc = self.wine.start_tov(server.url("/pic"), PAGE_URL, "T", 300, 200, "Add")
        self.wine.wait_widget()
        started = time.monotonic()
        samples = []
        step = 0
        while time.monotonic() - started < seconds:
            self.assertTrue(proc.running(), "the widget ended after %.0f s" %
                            (time.monotonic() - started))
            _, wins = self.wine.windows()
            self.assert_no_box(wins)
            widget = [w for w in wins if w["class"] == WIDGET_CLASS and w["visible"]][0]
            left, top = widget["rect"][:2]
            # Drags (which rewrite the shortcut) and menu refreshes, in turn.
            if step % 2 == 0:
                target = (300 + 40 * (step % 5), 200 + 30 * (step % 3))
                self.wine.drag((left + 10, top + 10),
                               (target[0] + 10, target[1] + 10))
            else:
                self.wine.choose(widget, "Refresh", at=(10, 10))
            self.wine.park_pointer()
            step += 1
            sample = self.wine.resources()[0]
            sample["time"] = time.monotonic() - started
            sample["requests"] = server.count()
            samples.append(sample)
            # The pace of the samples, not a wait for anything: the widget refreshes by
            # itself in between.
            time.sleep(max(0.0, SAMPLE_EVERY - (time.monotonic() - started - sample["time"])))

        steady = [s for s in samples if s["time"] >= seconds * WARM_UP_SHARE]
        half = len(steady) // 2
        first, second = steady[:half], steady[half:]
        self.assertGreaterEqual(half, 3, "too few samples")
        # GDI objects by the median: a sample taken inside a refresh sees the new bitmap
        # beside the old one for a moment; a leak moves the whole second half.
        growth = {
            "GDI objects": statistics.median(s["gdi_objects"] for s in second) -
            statistics.median(s["gdi_objects"] for s in first),
            "private bytes": statistics.median(s["private_bytes"] for s in second) -
            statistics.median(s["private_bytes"] for s in first),
            "virtual bytes": statistics.median(s["virtual_bytes"] for s in second) -
            statistics.median(s["virtual_bytes"] for s in first),
            "handles": max(s["handles"] for s in second) - max(s["handles"] for s in first),
            "windows": max(s["windows"] for s in second) - max(s["windows"] for s in first),
            "threads": max(s["threads"] for s in second) - max(s["threads"] for s in first),
        }
        requests = samples[-1]["requests"] - samples[0]["requests"]
        verdict = ("%.0f s, %d requests, %d drags and menu refreshes; second half against the "
                   "first after %.0f s of warm-up: %s" % (
                       seconds, requests, step, seconds * WARM_UP_SHARE,
                       ", ".join("%s %+d" % item for item in growth.items())))
        report = os.environ.get("TOV_SOAK_REPORT")
        if report:
            write_report(report, "Soak: one widget, %.0f s" % seconds, samples, verdict)
        print(verdict)
        self.assertEqual(unwanted, [])
        self.assertNotIn(None, [s["gdi_objects"] for s in samples], "no GDI figure")
        # About one refresh a second, timer and menu together.
        self.assertGreater(requests, seconds * 0.6, verdict)
        self.assertLessEqual(growth["GDI objects"], 0, verdict)
        self.assertLessEqual(growth["private bytes"], PRIVATE_SLACK, verdict)
        self.assertLessEqual(growth["virtual bytes"], VIRTUAL_SLACK, verdict)
        self.assertLessEqual(growth["handles"], HANDLE_SLACK, verdict)
        self.assertLessEqual(growth["windows"], 0, verdict)
        self.assertLessEqual(growth["threads"], 0, verdict)

    def test_ten_widgets_keep_to_their_own(self):
        servers = []
        procs = []
        places = [(30 + 250 * (k % 5), 60 + 300 * (k // 5)) for k in range(10)]
        sizes = [(100 + 4 * k, 60 + 3 * k) for k in range(10)]
        answers = {}
        for k in range(10):
            answers[k] = image_answer(picture(k, sizes[k]))
            server = harness.ScriptedServer(lambda request, index, k=k: answers[k])
            self.addCleanup(server.close)
            servers.append(server)
        for k, server in enumerate(servers):
            before = set(self.wine.startup_links())
            procs.append(self.wine.start_tov(server.url("/w%d.png" % k), PAGE_URL, "T%d" % k,
                                             places[k][0], places[k][1], "Add"))
            # One at a time: an identity is the tick count at start-up.
            harness.wait_until(lambda: set(self.wine.startup_links()) - before, 30, 0.3,
                               "widget %d's shortcut" % k)
        self.wine.park_pointer()

        def widgets():
            _, wins = self.wine.windows()
            self.assert_no_box(wins)
            return {tuple(w["rect"][:2]): w for w in wins
                    if w["class"] == WIDGET_CLASS and w["visible"]}

        shown = harness.wait_until(lambda: (lambda w: w if len(w) == 10 else None)(widgets()),
                                   30, 0.5, "ten widgets")
        for k in range(10):
            rect = shown[places[k]]["rect"]
            self.assertEqual(rect, [places[k][0], places[k][1], places[k][0] + sizes[k][0],
                                    places[k][1] + sizes[k][1]], "widget %d" % k)
            self.wine.wait_colours(rect, (COLOURS[k], COLOURS[(k + 1) % 12],
                                          (250, 250, 250), (10, 10, 10)))

        links = {}
        for name in self.wine.startup_links():
            path = os.path.join(self.wine.startup_dir(), name)
            fields = self.wine.read_lnk(path)
            with open(path, "rb") as f:
                links[name] = (fields, f.read())
        self.assertEqual(len(links), 10, sorted(links))
        for k, server in enumerate(servers):
            mine = [name for name, (fields, _) in links.items()
                    if fields["arguments"].startswith(server.url("/w%d.png" % k) + " ")]
            self.assertEqual(len(mine), 1, "widget %d's shortcuts: %s" % (k, mine))
            fields = links[mine[0]][0]
            identity = fields["arguments"].rsplit(" ", 1)[1]
            self.assertEqual(mine[0].lower(), ("tov_%s.lnk" % identity).lower())
            self.assertIn(" T%d %d %d " % (k, places[k][0], places[k][1]), fields["arguments"])

        # One widget dragged: its shortcut follows, every other stays as it was.
        moved = 3
        left, top = places[moved]
        self.wine.drag((left + 10, top + 10), (left + 10 + 60, top + 10 + 40))
        self.wine.park_pointer()
        target = [name for name, (fields, _) in links.items()
                  if fields["arguments"].startswith(servers[moved].url("/w%d.png" % moved))][0]
        def moved_place():
            # The widget is told apart by its picture's size.
            for w in self.wine.visible(WIDGET_CLASS):
                x, y, right, bottom = w["rect"]
                if (right - x, bottom - y) == sizes[moved] and (x, y) != (left, top):
                    return x, y
            return None
        harness.wait_until(moved_place, 15, 0.3, "the dragged widget to move")

        def rewritten():
            # The place is read again each time: the first one seen may be a step of the drag.
            place = moved_place()
            fields = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), target))
            return place is not None and " T%d %d %d " % (moved, place[0], place[1]) in \
                fields["arguments"]
        harness.wait_until(rewritten, 15, 0.5, "the dragged widget's shortcut")
        for name, (_, content) in links.items():
            if name != target:
                with open(os.path.join(self.wine.startup_dir(), name), "rb") as f:
                    self.assertEqual(f.read(), content, "%s changed" % name)

        # Every widget kept fetching its own picture, from its own server only.
        counts = [s.count() for s in servers]
        harness.wait_until(lambda: all(s.count() >= c + 2 for s, c in zip(servers, counts)),
                           30, 0.5, "every widget to go on refreshing")
        for k, server in enumerate(servers):
            self.assertEqual({r.target for r in server.requests}, {"/w%d.png" % k})
        for proc in procs:
            self.assertTrue(proc.running())

        # Failures from here on: no work file is written any more, none may be left.
        for k in range(10):
            answers[k] = http_answer("HTTP/1.1 404 Not Found", b"")
        counts = [s.count() for s in servers]
        harness.wait_until(lambda: all(s.count() >= c + 2 for s, c in zip(servers, counts)),
                           30, 0.5, "a failed refresh in every widget")
        self.assertEqual(self.wine.work_files(), [])


if __name__ == "__main__":
    unittest.main()
