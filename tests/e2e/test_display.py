"""The widget on displays other than one 96-dpi screen: a widget placed off every screen comes
back onto it, and at 144 dpi the picture shows pixel for pixel and the settings dialog scales.
One Xvfb screen of 1280 x 1024; the DPI is the prefix's LogPixels."""

import os
import re
import unittest

import harness
from harness import http_answer as answer

WM_DISPLAYCHANGE = 0x7E
LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))


def on_screen(rect):
    left, top, right, bottom = rect
    return (left >= 0 and top >= 0 and right <= harness.SCREEN_SIZE[0]
            and bottom <= harness.SCREEN_SIZE[1])


class DisplayTestCase(harness.WineTestCase):

    def added_link(self):
        links = self.wine.startup_links()
        self.assertEqual(len(links), 1, links)
        self.assertRegex(links[0], LINK_NAME)
        return os.path.join(self.wine.startup_dir(), links[0])

    def link_place(self, path):
        """Arguments 4 and 5 of the shortcut: the place the widget comes back to."""
        return self.wine.read_lnk(path)["arguments"].split()[3:5]

    def wait_rect(self, accept, what):
        def probe():
            widgets = self.wine.visible(harness.WIDGET_CLASS)
            return widgets[0] if widgets and accept(widgets[0]["rect"]) else None
        return harness.wait_until(probe, 20, 0.3, what)


class OffScreenTest(DisplayTestCase):

    def test_widget_off_every_screen_comes_back_and_a_release_writes_its_place(self):
        width, height = harness.SCREEN_SIZE
        for left, top in (("-5000", "-5000"), (str(width + 100), "300"), ("300", "5000")):
            with self.subTest(left=left, top=top):
                proc = self.wine.start_tov("U", "P", "T", left, top, "Add")
                try:
                    widget = self.wine.wait_widget()
                    self.assertTrue(on_screen(widget["rect"]), widget["rect"])
                    link = self.added_link()
                    # The rescue moves the window only: docking the monitor again brings
                    # the widget home.
                    self.assertEqual(self.link_place(link), [left, top])
                    x0, y0, x1, y1 = widget["rect"]
                    self.wine.xdotool("mousemove", (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
                    harness.wait_until(lambda: self.link_place(link) == [str(x0), str(y0)],
                                       15, 0.3, "the release to write the place")
                finally:
                    self.wine.stop(proc)
                    for name in self.wine.startup_links():
                        os.unlink(os.path.join(self.wine.startup_dir(), name))

    def test_widget_left_off_screen_by_a_display_change_comes_back(self):
        proc = self.wine.start_tov("U", "P", "T", "100", "200", "Add")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wine.wait_widget()
        self.assertEqual(widget["rect"][:2], [100, 200])
        # A widget partly on the screen stays where it is.
        self.wine.move_window(widget["hwnd"], -40, 300)
        self.wine.post_message(widget["hwnd"], WM_DISPLAYCHANGE)
        self.wine.wait_idle(dict(widget, rect=[0, 300, 30, 330]))
        self.assertEqual(self.wine.visible(harness.WIDGET_CLASS)[0]["rect"][:2], [-40, 300])
        # Off it, as when its monitor went away: the change brings it to the nearest edge.
        self.wine.move_window(widget["hwnd"], -5000, 300)
        self.assertEqual(self.wine.visible(harness.WIDGET_CLASS)[0]["rect"][:2], [-5000, 300])
        self.wine.post_message(widget["hwnd"], WM_DISPLAYCHANGE)
        self.wait_rect(lambda r: r[:2] == [0, 300], "the widget at the screen's left edge")
        self.assertEqual(self.link_place(self.added_link()), ["100", "200"])


class HighDpiTest(DisplayTestCase):
    log_pixels = 144

    def test_picture_shows_pixel_for_pixel(self):
        size = (64, 48)
        server = harness.ScriptedServer(lambda request, index: answer(
            "HTTP/1.1 200 OK", harness.quadrant_picture(size, COLOURS),
            ["Content-Type: image/png"]))
        self.addCleanup(server.close)
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", "100", "200",
                                   "Add")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wait_rect(lambda r: (r[2] - r[0], r[3] - r[1]) == size,
                                "the widget sized to the picture")
        self.assertEqual(widget["rect"][:2], [100, 200])
        self.assertEqual(widget["client"], list(size))
        self.wine.park_pointer()
        # Each quadrant ends exactly at the picture's middle: a stretched picture would move
        # the edges and blur them.
        left, top = widget["rect"][:2]
        expect = [((left, top), COLOURS[0]), ((left + 31, top + 23), COLOURS[0]),
                  ((left + 32, top + 23), COLOURS[1]), ((left + 31, top + 24), COLOURS[2]),
                  ((left + 32, top + 24), COLOURS[3]), ((left + 63, top + 47), COLOURS[3])]
        harness.wait_until(lambda: harness.shows_colours(self.wine.grab(), expect), 15, 0.3,
                           "the picture unscaled")

    def test_settings_dialog_is_scaled(self):
        proc = self.wine.start_tov("U", "P", "T", "100", "200", "Add")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wine.wait_widget()
        self.wine.choose(widget, "Settings...")
        dialog = harness.wait_until(lambda: (self.wine.visible("TForm2") or [None])[0], 15, 0.3,
                                    "the settings dialog")
        # 382 x 190 at 96 dpi, and below that the switches' group, 20 a check box and 26
        # besides; wider where the prefix's faces need the room.
        rows = len([c for c in dialog["children"]
                    if c["class"].lower() == "button" and c["style"] & 0xF == 0x3])
        self.assertGreaterEqual(rows, 2)
        self.assertGreaterEqual(dialog["client"][0], 573)
        self.assertEqual(dialog["client"][1], (190 + 26 + 20 * rows) * 3 // 2)


if __name__ == "__main__":
    unittest.main()
