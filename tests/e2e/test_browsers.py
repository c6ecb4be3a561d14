""""Add to desktop" in real browsers: Chromium and Firefox ESR with the extension, a right
click on a picture of a local page and the entry chosen from the browser's own menu, and
then, from outside, the widget that TovHost.exe (installed by TovSetup.exe, under Wine)
started: where it is, what it shows, its startup shortcut. One browser start per test."""

import os

import browsers
import harness
import setup_helpers

# How far the widget may be from the click, in screen pixels: the browsers round the
# point to whole CSS pixels before it is scaled.
SLACK = 2
# Points in the browser window, as fractions of its size: on the page's picture, in the
# frame, and for the cases that start nothing; apart, so that a widget never covers the next.
AT_PAGE = (0.3, 0.45)
AT_FRAME = (0.6, 0.7)
AT_ZOOMED = (0.62, 0.5)
AT_NOTHING = (0.35, 0.82)
# What the extension says where a browser shows the entry on such a picture anyway.
ONLY_WEB_PICTURES = "Only pictures with an http or https address can be added to the desktop."


class BrowserRuns:
    """The cases, for the browser class in `browser`; each browser's test class names them
    (one CTest entry per test, found by name in this file)."""

    browser = None

    def setUp(self):
        # A browser that is missing fails the test, before anything else is done.
        browsers.program(self.browser.program_name)
        browsers.program("node")
        super().setUp()
        self.folder = self.install()
        # What the installer wrote for the browser, the ids it allows included.
        self.installed_manifest = os.path.join(self.unix(self.folder),
                                               self.browser.installed_manifest)
        self.host_runs = os.path.join(self.wine.work, "host-runs")
        self.wrapper = browsers.host_wrapper(self.wine, self.folder + "\\TovHost.exe",
                                             self.host_runs)
        self.pages = browsers.PageServer()
        self.addCleanup(self.pages.stop)

    def start_browser(self, scale=1.0):
        self.b = self.browser(self.wine.work, self.wine.display.name, scale)
        self.b.register_host(browsers.linux_manifest(self.installed_manifest, self.wrapper))
        self.addCleanup(self.b.stop)
        self.b.start(self.pages.url("/page.html"))
        self.pages.wait_seen("load /page.html", timeout=90)
        self.window = self.b.main_window()

    def point(self, at):
        x, y, width, height = self.window
        return x + int(width * at[0]), y + int(height * at[1])

    # What the test looks at.

    def runs(self):
        if not os.path.exists(self.host_runs):
            return 0
        with open(self.host_runs) as f:
            return len(f.read().splitlines())

    def state(self):
        """(widget windows, startup shortcuts, host runs, notices) as they are now."""
        widgets = {w["hwnd"] for w in self.wine.windows()[1] if w["class"] == harness.WIDGET_CLASS}
        return widgets, set(self.wine.startup_links()), self.runs(), len(self.b.notices())

    def choose_entry(self, framed_path, at, host_runs=False):
        """Right-clicks at the screen point and chooses the entry. The menu opens once the
        page has had its contextmenu event and the browser shows a new window. With
        host_runs, a choice that starts no host within a few seconds is taken for a menu
        without the entry yet (the extension still starting) and made again."""
        x, y = self.point(at)
        what = "menu " + framed_path
        for _ in range(4):
            before = self.pages.count(what)
            windows = set(self.b.windows())
            runs = self.runs()
            self.b.focus()
            self.b.xdotool("mousemove", x, y, "click", 3)
            try:
                self.pages.wait_seen(what, before, 10)
            except harness.HarnessError:
                continue
            if not harness.wait_until_or_none(lambda: set(self.b.windows()) - windows, 10):
                self.b.xdotool("key", "Escape")
                continue
            self.b.xdotool("key", *self.b.menu_keys)
            if not host_runs or harness.wait_until_or_none(lambda: self.runs() > runs, 10):
                return x, y
            self.b.xdotool("key", "Escape", "Escape")
        raise harness.HarnessError("the entry could not be chosen at %d, %d" % (x, y))

    def added(self, before, point, image_url, page_url):
        """Checks the widget the entry started: at the point, showing the picture, with its
        shortcut of six items."""
        widgets, links, runs, notices = before

        def accept(wins):
            new = [w for w in wins if w["class"] == harness.WIDGET_CLASS and w["visible"]
                   and w["hwnd"] not in widgets]
            return new[0] if len(new) == 1 else None
        widget = self.wine.wait_windows(accept, 60, "the new widget")
        left, top = widget["rect"][:2]
        self.assertLessEqual(abs(left - point[0]), SLACK, (widget["rect"], point))
        self.assertLessEqual(abs(top - point[1]), SLACK, (widget["rect"], point))
        self.wine.wait_colours(widget["rect"], browsers.PICTURE_COLOURS, timeout=30)

        new_links = harness.wait_until(lambda: set(self.wine.startup_links()) - links, 30,
                                       what="the new shortcut")
        self.assertEqual(len(new_links), 1, new_links)
        name = new_links.pop()
        items = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), name))[
            "arguments"].split(" ")
        self.assertEqual(items[:3], [image_url, page_url, "web"])
        self.assertEqual([int(items[3]), int(items[4])], [left, top])
        self.assertEqual(len(items), 6, items)
        self.assertEqual(name.lower(), "tov_%s.lnk" % items[5])
        self.assertEqual(self.b.notices()[notices:], [])

    def refused(self, before, notice, host_ran, reason=""):
        """Checks that nothing started and, where a notice is due, that it said this."""
        widgets, links, runs, notices = before
        if notice:
            shown = harness.wait_until(lambda: self.b.notices()[notices:], 60,
                                       what="the notification")
            self.assertEqual(len(shown), 1, shown)
            self.assertTrue(shown[0].startswith(notice), shown)
            self.assertIn(reason, shown[0])
        self.assertEqual(self.runs() - runs, 1 if host_ran else 0)
        # The host has answered (or never ran): a widget it started would be listed now.
        now = self.state()
        self.assertEqual(now[0], widgets, "a widget started")
        self.assertEqual(now[1], links, "a shortcut was written")
        for text in self.b.notices():
            self.assertNotIn(browsers.NOTICE_FAILED, text)

    # The cases.

    def pictures_of_pages_and_frames_and_what_starts_nothing(self):
        self.start_browser()
        base = self.pages.base
        with self.subTest("a picture of the page"):
            before = self.state()
            point = self.choose_entry("/page.html", AT_PAGE, host_runs=True)
            self.added(before, point, base + "/picture.png", base + "/page.html")

        with self.subTest("a picture in a frame from another origin"):
            self.pages.go("/framed.html")
            self.pages.wait_seen("load /frame.html")
            before = self.state()
            point = self.choose_entry("/frame.html", AT_FRAME)
            frame_base = base.replace("127.0.0.1", "localhost")
            self.added(before, point, frame_base + "/picture.png", base + "/framed.html")

        with self.subTest("an address the host refuses"):
            self.pages.go("/long.html")
            before = self.state()
            self.choose_entry("/long.html", AT_NOTHING)
            self.refused(before, "Tov did not add the picture: ", True, "too long")

        for path in ("/data.html", "/blob.html"):
            with self.subTest("a picture made by the page", page=path):
                self.pages.go(path)
                if path == "/blob.html":
                    self.pages.wait_seen("blob " + path)
                before = self.state()
                self.choose_entry(path, AT_NOTHING)
                # Without the entry the keys chose one of the browser's own (a submenu or a
                # bubble at most, which this closes).
                self.b.xdotool("key", "Escape")
                self.refused(before, None, False)
                self.assertIn(self.b.notices()[before[3]:], ([], [ONLY_WEB_PICTURES]))

        with self.subTest("the host missing"):
            os.unlink(self.b.host_manifest)
            self.pages.go("/page.html")
            before = self.state()
            self.choose_entry("/page.html", AT_NOTHING)
            self.refused(before, "Tov cannot be reached. Is Tov installed for this user?",
                         False)

    def scaled_display_and_zoomed_page(self):
        self.start_browser(1.5)
        base = self.pages.base
        with self.subTest("a display at 150 %"):
            before = self.state()
            point = self.choose_entry("/page.html", AT_PAGE, host_runs=True)
            self.added(before, point, base + "/picture.png", base + "/page.html")

        with self.subTest("the page zoomed in"):
            resized = self.pages.count("resize /page.html")
            self.b.focus()
            self.b.xdotool("key", "ctrl+plus", "ctrl+plus")
            self.pages.wait_seen("resize /page.html", resized)
            before = self.state()
            point = self.choose_entry("/page.html", AT_ZOOMED)
            self.added(before, point, base + "/picture.png", base + "/page.html")


class ChromiumTest(BrowserRuns, setup_helpers.SetupTestCase):
    browser = browsers.Chromium

    def test_pictures_of_pages_and_frames_and_what_starts_nothing(self):
        self.pictures_of_pages_and_frames_and_what_starts_nothing()

    def test_scaled_display_and_zoomed_page(self):
        self.scaled_display_and_zoomed_page()


class FirefoxTest(BrowserRuns, setup_helpers.SetupTestCase):
    browser = browsers.Firefox

    def test_pictures_of_pages_and_frames_and_what_starts_nothing(self):
        self.pictures_of_pages_and_frames_and_what_starts_nothing()

    def test_scaled_display_and_zoomed_page(self):
        self.scaled_display_and_zoomed_page()


if __name__ == "__main__":
    import unittest
    unittest.main()
