"""The picture refresh: real HTTP servers on 127.0.0.1, the picture on the screen, the window
fitted to it, the work files in the installation folder."""

import os
import unittest

import harness
from harness import (COLOURS, OTHER_COLOURS, PAGE_URL, WidgetTestCase, image_answer, in_turn,
                     picture)
from harness import http_answer as answer


class RefreshTest(WidgetTestCase):

    def test_picture_sizes_the_window_at_its_place_and_shows(self):
        server = self.serve(in_turn(image_answer(picture((640, 480)))))
        self.wine.park_pointer()
        # The second place lies partly below the screen: the window is not pushed back.
        for number, (left, top) in enumerate(((50, 60), (-100, 600))):
            with self.subTest(left=left, top=top):
                proc = self.wine.start_tov(server.url("/pics/a.png?size=big"), PAGE_URL, "T",
                                           left, top, 100 + number)
                try:
                    widget = self.wine.wait_widget()
                    self.assertEqual(widget["rect"][:2], [left, top])
                    self.assertEqual(widget["client"], [640, 480])
                    self.assert_shows(widget, (640, 480), COLOURS)
                    self.assert_no_work_files()
                finally:
                    self.wine.stop(proc)
        for request in server.wait_requests(2):
            self.assertEqual(request.lines[0], "GET /pics/a.png?size=big HTTP/1.1")
            self.assertEqual(request.headers("Referer"), [PAGE_URL])
        self.assertEqual(len(server.requests), 2)

    def test_redirects_on_the_first_refresh(self):
        image = image_answer(picture((320, 200)))
        far = self.serve(lambda request, index: image if request.target == "/img?x=1" else
                         answer("HTTP/1.0 302 Moved Temporarily", b"", ["Location: /img?x=1"]))

        def hop(location):
            return answer("HTTP/1.0 302 Found", b"<a>moved</a>", ["Location: " + location])

        def answer_near(request, index):
            if request.target.startswith("/loop"):
                # Endless: /loop, /loop1, /loop2, ...
                return hop("/loop%d" % (int(request.target[5:] or 0) + 1))
            return {
                "/start": hop("/second"),  # a path alone
                "/second": hop(far.url("/third")),  # another server
                "/again": answer("HTTP/1.1 302 Found", b"", ["Location: /never"]),
                "/moved": answer("HTTP/1.0 301 Moved Permanently", b"", ["Location: /never"]),
            }.get(request.target, image)
        near = self.serve(answer_near)

        # (first target, the targets the refresh asks for, on which server, shown size)
        cases = (
            ("/start", [("/start", near), ("/second", near), ("/third", far),
                        ("/img?x=1", far)], (320, 200)),
            # Endless: the first request and ten more, then the placeholder stays.
            ("/loop", [("/loop", near)] + [("/loop%d" % i, near) for i in range(1, 11)],
             (80, 32)),
            ("/again", [("/again", near)], (80, 32)),
            ("/moved", [("/moved", near)], (80, 32)),
        )
        for number, (start, expected, size) in enumerate(cases):
            with self.subTest(start=start):
                before = {near: len(near.requests), far: len(far.requests)}
                proc = self.wine.start_tov(near.url(start), PAGE_URL, "T", 40, 50, 200 + number)
                try:
                    widget = self.wine.wait_widget()
                    left, top, right, bottom = widget["rect"]
                    self.assertEqual((left, top, right - left, bottom - top), (40, 50) + size)
                    self.assert_no_work_files()
                finally:
                    self.wine.stop(proc)
                # The refresh ended before the window showed: nothing more comes.
                got = {s: s.requests[before[s]:] for s in (near, far)}
                for s in (near, far):
                    self.assertEqual([r.target for r in got[s]],
                                     [target for target, at in expected if at is s])
                for request in got[near] + got[far]:
                    self.assertEqual(request.headers("Referer"), [PAGE_URL], request)

    def test_later_failures_keep_the_picture_and_its_size(self):
        shown = picture((640, 480))
        other = picture((200, 150), OTHER_COLOURS)
        # Each refresh from the menu gets the next answer; none of them may show `other`.
        steps = (
            ("404 with an image body", answer("HTTP/1.1 404 Not Found", other,
                                              ["Content-Type: image/png"])),
            ("HTTP/1.1 302", answer("HTTP/1.1 302 Found", b"", ["Location: /other.png"])),
            ("HTTP/1.0 301", answer("HTTP/1.0 301 Moved Permanently", b"",
                                    ["Location: /other.png"])),
            ("HTML with 200", answer("HTTP/1.1 200 OK", b"<html><body>gone</body></html>",
                                     ["Content-Type: text/html"])),
            ("truncated image", image_answer(other[:len(other) // 2])),
            ("connection closed without an answer", None),
        )
        answers = [image_answer(shown)] + [a for _, a in steps] + [image_answer(other)]
        server = self.serve(lambda request, index: answers[min(index, len(answers) - 1)]
                            if request.target == "/pic.png" else image_answer(other))
        proc = self.wine.start_tov(server.url("/pic.png"), PAGE_URL, "T", 30, 40, 300)
        widget = self.wine.wait_widget()
        self.wine.park_pointer()
        self.assert_shows(widget, (640, 480), COLOURS)

        for number, (name, _) in enumerate(steps, start=2):
            with self.subTest(answer=name):
                self.wine.choose(widget, "Refresh")
                server.wait_requests(number)
                self.wine.wait_idle(widget)
                self.assertEqual(len(server.requests), number, server.requests)
                self.wine.park_pointer()
                now = self.widget_now()
                self.assertEqual(now["rect"], [30, 40, 670, 520])
                self.assert_shows(now, (640, 480), COLOURS)
                self.assert_no_work_files()

        # The menu's refresh does load a good picture: the steps above tested something.
        self.wine.choose(widget, "Refresh")
        server.wait_requests(len(steps) + 2)
        self.wine.wait_idle(widget)
        self.wine.park_pointer()
        now = self.widget_now()
        self.assertEqual(now["rect"][:2], [30, 40])
        self.assert_shows(now, (200, 150), OTHER_COLOURS)
        self.assertEqual([r.target for r in server.requests], ["/pic.png"] * (len(steps) + 2))
        self.assert_no_work_files()
        self.wine.stop(proc)

    def test_work_files_left_behind(self):
        left_behind = picture((120, 90), OTHER_COLOURS)
        old_bitmap = picture((50, 40), COLOURS, "BMP")
        fresh = image_answer(picture((160, 100)))
        not_found = answer("HTTP/1.1 404 Not Found", b"no", ["Content-Type: text/plain"])
        server = self.serve(lambda request, index: fresh if request.target == "/fresh.png"
                            else not_found)
        self.wine.park_pointer()
        # (instance, files there before the start, target, the picture that shows)
        cases = (
            # A download from a process that ended mid-refresh is converted and shown.
            ("401", {"401.bmp": left_behind}, "/gone.png", ((120, 90), OTHER_COLOURS)),
            # A new body with status 200 replaces it.
            ("402", {"402.bmp": left_behind}, "/fresh.png", ((160, 100), COLOURS)),
            # A bitmap converted before the end counts for nothing: the failed conversion
            # leaves nothing to load, and the placeholder stays.
            ("403", {"403_.bmp": old_bitmap}, "/gone.png", ((80, 32), None)),
        )
        for instance, files, target, (size, colours) in cases:
            with self.subTest(instance=instance):
                for name, data in files.items():
                    with open(self.install_path(name), "wb") as f:
                        f.write(data)
                proc = self.wine.start_tov(server.url(target), PAGE_URL, "T", 60, 70, instance)
                try:
                    widget = self.wine.wait_widget()
                    if colours:
                        self.assert_shows(widget, size, colours)
                    else:
                        left, top, right, bottom = widget["rect"]
                        self.assertEqual((right - left, bottom - top), size)
                    self.assert_no_work_files()
                finally:
                    self.wine.stop(proc)

    def test_converted_file_that_cannot_be_removed_is_never_shown(self):
        first = image_answer(picture((120, 90)))
        later = image_answer(picture((160, 100), OTHER_COLOURS))
        server = self.serve(in_turn(first, later))
        proc = self.wine.start_tov(server.url("/pic.png"), PAGE_URL, "T", 60, 70, 404)
        self.addCleanup(self.wine.stop, proc)
        widget = self.wine.wait_widget()
        self.wine.park_pointer()
        self.assert_shows(widget, (120, 90), COLOURS)

        # An earlier run's converted bitmap that the refresh cannot remove (read-only).
        stale = self.install_path("404_.bmp")
        with open(stale, "wb") as f:
            f.write(picture((50, 40), OTHER_COLOURS, "BMP"))
        os.chmod(stale, 0o444)
        self.addCleanup(lambda: os.path.exists(stale) and os.chmod(stale, 0o644))
        self.wine.choose(widget, "Refresh")
        server.wait_requests(2)
        self.wine.wait_idle(widget)
        self.wine.park_pointer()
        now = self.widget_now()
        self.assertEqual(now["rect"], [60, 70, 180, 160])
        self.assert_shows(now, (120, 90), COLOURS)
        self.assertEqual(self.wine.work_files(), ["404_.bmp"])

        # Once it can go, the same answer shows: the refresh above did have a picture to show.
        os.chmod(stale, 0o644)
        self.wine.choose(widget, "Refresh")
        server.wait_requests(3)
        self.wine.wait_idle(widget)
        self.wine.park_pointer()
        self.assert_shows(self.widget_now(), (160, 100), OTHER_COLOURS)
        self.assert_no_work_files()

    # An empty PageUrl (a request without a Referer line) cannot be reached from outside:
    # the command line never yields an empty argument ("" where an argument would begin
    # vanishes), and PageUrl comes only from there. The unit tests of the HTTP client
    # cover the request without Referer.

    def test_without_the_conversion_library_the_program_does_not_start(self):
        os.unlink(self.install_path("libmcl-2.2.5.dll"))
        server = self.serve(in_turn(image_answer(picture((64, 64)))))
        proc = self.wine.start_tov(server.url("/pic.png"), PAGE_URL, "T", 10, 10, "Add")
        # The loader refuses it: STATUS_DLL_NOT_FOUND, which Wine ends with status 53.
        self.assertEqual(proc.wait(30), 53)
        self.assertEqual(server.requests, [])
        self.assertEqual(self.wine.startup_links(), [])
        width, height = harness.SCREEN_SIZE
        self.assertEqual(self.wine.screenshot().getcolors(2), [(width * height, (0, 0, 0))],
                         "something shows on the screen")


if __name__ == "__main__":
    unittest.main()
