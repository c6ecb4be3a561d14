"""The test cases' bases: a prefix of the test's own with Tov installed, and the widget seen
from outside with servers of the test's own."""

import os
import re
import unittest

from .base import SCREEN_SIZE, HarnessError, wait_until
from .prefix import Prefix
from .screen import WIDGET_CLASS
from .servers import ScriptedServer, http_answer, quadrant_picture, quadrant_points, shows_colours

PAGE_URL = "http://127.0.0.1/gallery/page.html"
# Quadrant colours of the served pictures.
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))
OTHER_COLOURS = ((250, 130, 20), (20, 200, 200), (150, 40, 170), (90, 90, 90))
# A widget's startup shortcut, named by its identity.
LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)


def picture(size, colours=COLOURS, fmt="PNG"):
    return quadrant_picture(size, colours, fmt)


def image_answer(data):
    return http_answer("HTTP/1.1 200 OK", data, ["Content-Type: image/png"])


def in_turn(*answers):
    """respond() giving the answers in turn, the last one for every later request."""
    return lambda request, index: answers[min(index, len(answers) - 1)]


class WineTestCase(unittest.TestCase):
    """A test with its own prefix (self.wine) and Tov installed in it."""

    install_dir_value = True
    # The screen's DPI for the test's prefix; None keeps the template's (96).
    log_pixels = None

    def setUp(self):
        self.wine = Prefix(self.id().rsplit(".", 1)[-1], self.log_pixels)
        self.addCleanup(self.wine.close)
        self.wine.install(self.install_dir_value)

    def link(self):
        """The one widget's startup shortcut, by its file name."""
        links = self.wine.startup_links()
        self.assertEqual(len(links), 1, links)
        self.assertRegex(links[0], LINK_NAME)
        return links[0]

    def identity(self):
        return LINK_NAME.match(self.link()).group(1)


class WidgetTestCase(WineTestCase):
    """Servers of the test's own and the widget seen from outside."""

    def serve(self, respond):
        server = ScriptedServer(respond)
        self.addCleanup(server.close)
        return server

    def install_path(self, name=""):
        return os.path.join(self.wine.drive_c(), "Tov", name)

    def assert_no_work_files(self):
        # Neither <id>.bmp nor <id>_.bmp outlives a refresh.
        self.assertEqual(self.wine.work_files(), [])

    def widget_now(self):
        widgets = self.wine.visible(WIDGET_CLASS)
        self.assertEqual(len(widgets), 1, widgets)
        return widgets[0]

    def assert_shows(self, widget, size, colours):
        """The widget is sized to the picture, which shows unscaled from the window's
        corner: the quadrants' middles and the picture's own corners, where on the screen."""
        left, top, right, bottom = widget["rect"]
        self.assertEqual((right - left, bottom - top), size, widget["rect"])
        corners = [((left, top), colours[0]), ((right - 1, bottom - 1), colours[3])]
        points = quadrant_points(widget["rect"], colours) + [
            (p, c) for p, c in corners
            if 0 <= p[0] < SCREEN_SIZE[0] and 0 <= p[1] < SCREEN_SIZE[1]]
        seen = []

        def probe():
            shot = self.wine.grab()
            seen[:] = [shot.getpixel(p) for p, _ in points]
            return shows_colours(shot, points)
        try:
            wait_until(probe, 10, 0.3, "the picture on the screen")
        except HarnessError:
            self.fail("screen at %s shows %s, expected %s" %
                      ([p for p, _ in points], seen, [c for _, c in points]))
