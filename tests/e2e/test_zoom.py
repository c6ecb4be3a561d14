"""Sizing a widget: the fit switch fits a picture larger than the work area; Ctrl + wheel zooms
through the steps and the zoom is kept per widget until Exit. One Xvfb screen of 1280 x 1024."""

import os
import re
import unittest

import harness
from harness import http_answer as answer

ZOOM_KEY = harness.SETTINGS_KEY + "\\zoom"
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))
SEALED = re.compile(r"^[0-9A-F]{32,}$")


class ZoomTestCase(harness.WineTestCase):

    def serve(self, size):
        picture = harness.quadrant_picture(size, COLOURS)
        server = harness.ScriptedServer(lambda request, index: answer(
            "HTTP/1.1 200 OK", picture, ["Content-Type: image/png"]))
        self.addCleanup(server.close)
        return server

    def wait_client(self, size, what=None):
        """The visible widget once its client area is of that size."""
        def probe():
            widgets = self.wine.visible(harness.WIDGET_CLASS)
            return widgets[0] if widgets and widgets[0]["client"] == list(size) else None
        try:
            return harness.wait_until(probe, 30, 0.3, what or "the widget at %s" % (size,))
        except harness.HarnessError:
            raise harness.HarnessError("widget windows %s, expected client %s" % (
                [(w["rect"], w["client"]) for w in self.wine.visible(harness.WIDGET_CLASS)],
                size))

    def wheel(self, widget, *buttons, ctrl=True):
        """Wheel notches over the widget's middle: 4 away from the user, 5 towards."""
        left, top, right, bottom = widget["rect"]
        x, y = (left + min(right, harness.SCREEN_SIZE[0])) // 2, (
            top + min(bottom, harness.SCREEN_SIZE[1])) // 2
        args = ["mousemove", x, y]
        if ctrl:
            args += ["keydown", "ctrl"]
        for button in buttons:
            args += ["click", button]
        if ctrl:
            args += ["keyup", "ctrl"]
        self.wine.xdotool(*args)


class FitTest(ZoomTestCase):

    def work_area(self):
        left, top, right, bottom = self.wine.inspect("workarea")["work"]
        return right - left, bottom - top

    def test_a_large_picture_fits_the_work_area_and_a_notch_steps_from_there(self):
        self.wine.seal({"fit": "1"})
        server = self.serve((4000, 3000))
        work_width, work_height = self.work_area()
        # Width decides on this screen: 4000 x 3000 to the work area's width, in proportion.
        self.assertLessEqual(work_width * 3, work_height * 4)
        fitted = (work_width, round(3000 * work_width / 4000))
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", "0", "0", "Add")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wait_client(fitted, "the picture fitted to the work area")
        self.assertEqual(widget["rect"][:2], [0, 0])
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)
        # A fit is no zoom of the user's: nothing is kept.
        self.assertIsNone(self.wine.reg_values(ZOOM_KEY))

        # The first notch towards the user: from the fitted 32 % to the step below, 25 %.
        self.wheel(widget, 5)
        widget = self.wait_client((1000, 750))
        self.assertEqual(widget["rect"][:2], [0, 0])
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)
        self.assertRegex(self.wine.reg_query(ZOOM_KEY, self.identity())[1], SEALED)
        # A refresh loads the picture again and keeps the zoom.
        requests = server.count()
        self.wine.choose(widget, "Refresh")
        server.wait_requests(requests + 1)
        self.wine.wait_idle(widget)
        self.assertEqual(self.wait_client((1000, 750))["rect"][:2], [0, 0])

    def test_with_fit_off_the_picture_shows_at_its_own_size(self):
        self.wine.seal({"fit": "0"})
        server = self.serve((4000, 3000))
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", "0", "0", "Add")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wait_client((4000, 3000), "the picture at its own size")
        self.wine.park_pointer()
        # Only the top-left quadrant's middle lies on the screen.
        self.wine.wait_colours(widget["rect"], COLOURS)


class WheelTest(ZoomTestCase):

    def test_ctrl_wheel_zooms_by_the_steps_keeps_the_zoom_and_exit_removes_it(self):
        server = self.serve((400, 300))
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", "100", "80",
                                   "Add")
        widget = self.wait_client((400, 300))
        identity = self.identity()

        # Without Ctrl the wheel does nothing: the one notch with it is one step from 100 %.
        self.wheel(widget, 4, 4, ctrl=False)
        self.wheel(widget, 4)
        widget = self.wait_client((440, 330), "110 %")
        self.wheel(widget, 4, 4)
        widget = self.wait_client((600, 450), "150 %")
        self.assertEqual(widget["rect"][:2], [100, 80])
        self.wheel(widget, 5, 5, 5, 5, 5, 5)
        widget = self.wait_client((300, 225), "75 %")
        self.assertEqual(widget["rect"][:2], [100, 80])
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)
        self.assertRegex(self.wine.reg_query(ZOOM_KEY, identity)[1], SEALED)

        # As at the next logon: the widget starts again from its shortcut at its zoom.
        self.wine.stop(proc)
        link = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), self.link()))
        self.wine.start_tov_line(link["arguments"], link["working_dir"])
        widget = self.wait_client((300, 225), "75 % after the restart")
        self.assertEqual(widget["rect"][:2], [100, 80])

        # The menu's point and the drag follow the zoomed size: the menu opens near the
        # bottom-right corner of the smaller window.
        self.wine.choose(widget, "Exit", at=(290, 215))
        self.wine.wait_no_process()
        self.assertEqual(self.wine.startup_links(), [])
        self.assertIsNone(self.wine.reg_query(ZOOM_KEY, identity))


if __name__ == "__main__":
    unittest.main()
