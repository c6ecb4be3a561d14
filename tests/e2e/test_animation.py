"""Animated and transparent pictures: with "animate" on a GIF's frames show in turn, each for its
delay, and with it off the first frame stays; with "transparent" on a picture with alpha is a
layered window through whose transparent part what lies behind shows, and with it off that part
is the grey it always was. One Xvfb screen of 1280 x 1024."""

import io
import time
import unittest

from PIL import Image

import harness

WS_EX_LAYERED = 0x00080000
RED, GREEN, BLUE = (230, 30, 30), (30, 200, 60), (30, 50, 220)
SIZE = (120, 80)
BEHIND = (250, 130, 20)


def animated_gif(colours, delay_ms=300, loop=0):
    frames = [Image.new("RGB", SIZE, colour) for colour in colours]
    out = io.BytesIO()
    frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], duration=delay_ms,
                   loop=loop, optimize=False)
    return out.getvalue()


def half_transparent_png():
    """The left half wholly transparent, the right half opaque blue."""
    image = Image.new("RGBA", SIZE, BLUE + (255,))
    image.paste((0, 0, 0, 0), (0, 0, SIZE[0] // 2, SIZE[1]))
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def solid_png(colour):
    out = io.BytesIO()
    Image.new("RGB", SIZE, colour).save(out, "PNG")
    return out.getvalue()


def near(seen, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(seen, colour))


class AnimationCase(harness.WidgetTestCase):

    def setUp(self):
        super().setUp()
        self.procs = []
        self.addCleanup(self.stop_all)

    def stop_all(self):
        for proc in self.procs:
            proc.kill()
        self.wine.wait_no_process()

    def start(self, data, left=100, top=100, identity=300, respond=None):
        server = self.serve(respond or (lambda request, index: harness.image_answer(data)))
        proc = self.wine.start_tov(server.url("/p.gif"), harness.PAGE_URL, "T", left, top,
                                   identity)
        self.procs.append(proc)
        self.server = server
        return proc

    def widget(self, pid=None, layered=None):
        """The visible widget of SIZE (of that process; layered or not), once there is one."""
        def probe():
            for w in self.wine.visible(harness.WIDGET_CLASS):
                if w["client"] != list(SIZE) or (pid is not None and w["pid"] != pid):
                    continue
                if layered is not None and bool(w["exstyle"] & WS_EX_LAYERED) != layered:
                    continue
                return w
            return None
        return harness.wait_until(probe, 30, 0.3, "the widget of %s (layered: %s)" % (
            SIZE, layered))

    def colour_at(self, point):
        return self.wine.grab((point[0], point[1], point[0] + 1, point[1] + 1)).getpixel((0, 0))

    def wait_colour(self, point, colour, timeout=10, interval=0.05):
        seen = []

        def probe():
            seen[:] = [self.colour_at(point)]
            return near(seen[0], colour)
        try:
            harness.wait_until(probe, timeout, interval, "%s at %s" % (colour, point))
        except harness.HarnessError:
            self.fail("%s shows %s, expected %s" % (point, seen, colour))


class AnimateTest(AnimationCase):

    def assert_stays(self, point, colour):
        # Five frames' delays: an animation would have shown its other frames by then.
        seen = set()
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            seen.add(self.colour_at(point))
            time.sleep(0.05)
        self.assertTrue(all(near(c, colour) for c in seen), seen)

    def test_with_animate_on_the_frames_show_in_turn_and_loop(self):
        self.wine.seal({"animate": "1"})
        self.start(animated_gif((RED, GREEN, BLUE)))
        widget = self.widget()
        self.wine.park_pointer()
        middle = (widget["rect"][0] + SIZE[0] // 2, widget["rect"][1] + SIZE[1] // 2)
        # Each colour in turn, and the loop (count 0: forever) back to the first, twice over.
        started = time.monotonic()
        for colour in (RED, GREEN, BLUE, RED, GREEN, BLUE, RED):
            self.wait_colour(middle, colour)
        # Six changes of 300 ms each: nothing near the 100 ms a delay of 0 or 1 would give.
        self.assertGreater(time.monotonic() - started, 6 * 0.3 * 0.8)
        # The download file goes once the frames are read.
        harness.wait_until(lambda: self.wine.work_files() == [], 10, 0.2, "no work files")

    def test_a_refresh_that_fails_keeps_it_playing_and_one_that_loads_replaces_it(self):
        self.wine.seal({"animate": "1"})
        self.start(None, respond=harness.in_turn(
            harness.image_answer(animated_gif((RED, GREEN, BLUE))),
            harness.http_answer("HTTP/1.1 404 Not Found", b"gone"),
            harness.image_answer(solid_png(BEHIND))))
        widget = self.widget()
        middle = (widget["rect"][0] + SIZE[0] // 2, widget["rect"][1] + SIZE[1] // 2)
        self.wait_colour(middle, GREEN)
        self.wine.choose(widget, "Refresh")
        self.server.wait_requests(2)
        self.wine.park_pointer()
        for colour in (RED, GREEN, BLUE):
            self.wait_colour(middle, colour)
        self.wine.choose(widget, "Refresh")
        self.server.wait_requests(3)
        self.wine.park_pointer()
        self.wait_colour(middle, BEHIND)
        # The new picture stays: the old animation's frames do not come back over it.
        self.assert_stays(middle, BEHIND)
        harness.wait_until(lambda: self.wine.work_files() == [], 10, 0.2, "no work files")

    def test_with_animate_off_only_the_first_frame_shows(self):
        self.wine.seal({"animate": "0"})
        self.start(animated_gif((RED, GREEN, BLUE)))
        widget = self.widget()
        self.wine.park_pointer()
        middle = (widget["rect"][0] + SIZE[0] // 2, widget["rect"][1] + SIZE[1] // 2)
        self.wait_colour(middle, RED)
        self.assert_stays(middle, RED)
        self.assertEqual(self.wine.work_files(), [])


class TransparentTest(AnimationCase):

    def start_behind(self):
        """A widget of a solid colour where the transparent one will stand."""
        self.start(solid_png(BEHIND), identity=301)
        behind = self.widget()
        self.wait_colour((behind["rect"][0] + 10, behind["rect"][1] + 10), BEHIND)
        return behind

    def test_with_transparent_on_the_transparent_half_shows_what_lies_behind(self):
        self.wine.seal({"transparent": "1"})
        behind = self.start_behind()
        self.start(half_transparent_png(), identity=302)
        widget = self.widget(layered=True)
        self.assertNotEqual(widget["pid"], behind["pid"])
        self.assertEqual(widget["rect"], behind["rect"])
        self.wine.park_pointer()
        left, top = widget["rect"][:2]
        self.wait_colour((left + SIZE[0] * 3 // 4, top + SIZE[1] // 2), BLUE)
        self.wait_colour((left + SIZE[0] // 4, top + SIZE[1] // 2), BEHIND)
        # The opaque half is the widget's own: its menu opens there.
        self.wine.open_menu(left + SIZE[0] * 3 // 4, top + SIZE[1] // 2)
        self.assertEqual([m["pid"] for m in self.wine.visible(harness.MENU_CLASS)],
                         [widget["pid"]])
        self.wine.xdotool("key", "Escape")
        self.wine.wait_menu_closed()
        # A click on the wholly transparent half goes to the widget behind, another process.
        self.wine.open_menu(left + SIZE[0] // 4, top + SIZE[1] // 2)
        self.assertEqual([m["pid"] for m in self.wine.visible(harness.MENU_CLASS)],
                         [behind["pid"]])
        self.wine.xdotool("key", "Escape")
        self.wine.wait_menu_closed()

    def test_with_transparent_off_the_transparent_half_is_grey_as_before(self):
        self.wine.seal({"transparent": "0"})
        self.start(half_transparent_png(), identity=302)
        widget = self.widget(layered=False)
        self.wine.park_pointer()
        left, top = widget["rect"][:2]
        self.wait_colour((left + SIZE[0] * 3 // 4, top + SIZE[1] // 2), BLUE)
        grey = self.colour_at((left + SIZE[0] // 4, top + SIZE[1] // 2))
        self.assertTrue(grey[0] == grey[1] == grey[2] and grey[0] > 150, grey)


if __name__ == "__main__":
    unittest.main()
