"""TovAdd.exe under Wine: pictures dragged onto its window for real (an OLE drag from
tov_offer with the formats Chromium and Firefox put into one) and pasted from the clipboard
(Ctrl+V), and the widgets that start, looked at through their windows and shortcuts."""

import os
import re
import shutil
import threading
import unittest

import harness

ADD_NAME = "TovAdd.exe"
ADD_PATH = harness.INSTALL_DIR + "\\" + ADD_NAME
ADD_CLASS = "TovAddWindow"
ADD_CAPTION = "Add a picture - Tov"
OFFER_NAME = "tov_offer.exe"
LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)
STATUS_ID = 102
SOURCE_CLASS = "TovOfferSource"


def beside_tov(env_name, name):
    explicit = os.environ.get(env_name)
    if explicit:
        return explicit
    return os.path.join(os.path.dirname(harness.required_env("TOV_EXE")), name)


def cf_html(fragment, source_url, firefox=False):
    """"HTML Format" as each browser writes it: the offsets count bytes of UTF-8."""
    if firefox:
        start, end = "<html><body>\r\n<!--StartFragment-->", "<!--EndFragment-->\r\n</body>\r\n</html>"
    else:
        start, end = "<html>\r\n<body>\r\n<!--StartFragment-->", "<!--EndFragment-->\r\n</body>\r\n</html>"
    names = ["StartHTML", "EndHTML", "StartFragment", "EndFragment"]
    if firefox:
        names += ["StartSelection", "EndSelection"]
    header_size = len("Version:0.9\r\n") + sum(len(n) + 13 for n in names)
    source = ("SourceURL:%s\r\n" % source_url).encode()
    start_html = header_size + len(source)
    start_fragment = start_html + len(start)
    end_fragment = start_fragment + len(fragment.encode())
    offsets = {"StartHTML": start_html, "EndHTML": end_fragment + len(end),
               "StartFragment": start_fragment, "EndFragment": end_fragment,
               "StartSelection": start_fragment, "EndSelection": end_fragment}
    header = "Version:0.9\r\n" + "".join("%s:%010d\r\n" % (n, offsets[n]) for n in names)
    return header.encode() + source + (start + fragment + end).encode() + b"\0"


def wide(text):
    return text.encode("utf-16-le") + b"\0\0"


def chromium_drag(image, page, link):
    """What Chromium offers for a picture dragged out of a link."""
    return [("HTML Format", cf_html('<img src="%s" alt="A picture">' % image, page)),
            ("UniformResourceLocatorW", wide(link)),
            ("UniformResourceLocator", link.encode() + b"\0"),
            ("CF_UNICODETEXT", wide(link))]


def firefox_drag(image, page, link):
    """What Firefox offers for the same drag."""
    fragment = '<a href="%s"><img src="%s" alt="A picture"></a>' % (link, image)
    return [("text/x-moz-url", (link + "\n" + "A picture").encode("utf-16-le")),
            ("UniformResourceLocatorW", wide(link)),
            ("HTML Format", cf_html(fragment, page, firefox=True)),
            ("CF_UNICODETEXT", wide(link))]


class AddWindowChecks:
    """The Add window and the widgets it starts, looked at from outside (self.wine)."""

    def add_window(self):
        def accept(wins):
            shown = [w for w in wins if w["class"] == ADD_CLASS and w["visible"]]
            return shown[0] if len(shown) == 1 else None
        return self.wine.wait_windows(accept, what="the Add window", exe=ADD_NAME)

    def status(self):
        for child in self.add_window()["children"]:
            if child["id"] == STATUS_ID:
                return child["text"]
        raise AssertionError("no status line")

    def wait_status(self, accept, what):
        last = []

        def probe():
            last[:] = [self.status()]
            return accept(last[0])
        try:
            return harness.wait_until(probe, 30, 0.3, what)
        except harness.HarnessError:
            raise AssertionError("%s; the status says %r" % (what, last))

    def widget(self):
        """The one widget window that started, and the arguments of its shortcut."""
        def accept(wins):
            shown = [w for w in wins if w["visible"] and w["class"] == harness.WIDGET_CLASS]
            return shown[0] if len(shown) == 1 else None
        win = self.wine.wait_windows(accept, what="the widget window")

        def link():
            names = [n for n in self.wine.startup_links() if LINK_NAME.match(n)]
            return names[0] if len(names) == 1 else None
        name = harness.wait_until(link, 30, 0.3, "the widget's shortcut")
        args = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), name))["arguments"]
        return win, args.split(" "), LINK_NAME.match(name).group(1)

    def press_ctrl_v(self):
        """Ctrl+V into the Add window. With no window manager a browser's X window may lie
        above it and keep the keyboard: the Add window is raised and given the focus first,
        then clicked on its text."""
        left, top = self.add_window()["rect"][:2]
        found = self.wine.xdotool("search", "--name", "^" + ADD_CAPTION + "$").split()
        for wid in found:
            self.wine.xdotool("windowraise", wid, "windowfocus", "--sync", wid)
        self.wine.xdotool("mousemove", left + 40, top + 40, "click", 1, "key", "ctrl+v")

    def end_widgets(self):
        pids, _ = self.wine.windows()
        for pid in pids:
            self.wine.inspect("kill", pid)
        self.wine.wait_no_process()
        for name in self.wine.startup_links():
            os.remove(os.path.join(self.wine.startup_dir(), name))

    def assert_added(self, place, how, image, page):
        self.wait_status(lambda s: s.startswith("Added: "), "the status to say Added")
        self.assertEqual(self.status(), "Added: " + image)
        win, args, instance_id = self.widget()
        self.assertEqual(win["rect"][:2], list(place), "the widget's place")
        self.assertEqual(args, [image, page, how, str(place[0]), str(place[1]), instance_id])
        self.end_widgets()

    def wait_widgets(self, count, size):
        """The rectangles of count widgets once each shows its picture at size."""
        def accept(wins):
            rects = [w["rect"] for w in wins if w["visible"] and w["class"] == harness.WIDGET_CLASS]
            sized = [r for r in rects if (r[2] - r[0], r[3] - r[1]) == size]
            return sized if len(rects) == count and len(sized) == count else None
        return self.wine.wait_windows(accept, what="%d widgets of %r" % (count, size))

    def assert_on_screen(self, rect):
        width, height = harness.SCREEN_SIZE
        self.assertTrue(rect[0] >= 0 and rect[1] >= 0 and rect[2] <= width and rect[3] <= height,
                        rect)

    def assert_added_beside(self, how, image, page):
        """A widget added as a paste: beside the Add window, once its picture has come."""
        window = self.add_window()["rect"]
        self.wait_status(lambda s: s.startswith("Added: "), "the status to say Added")
        self.assertEqual(self.status(), "Added: " + image)
        win, args, _ = self.widget()
        self.assertEqual(args[:3], [image, page, how])

        def apart():
            rects = [w["rect"] for w in self.wine.windows()[1]
                     if w["visible"] and w["class"] == harness.WIDGET_CLASS]
            return rects if rects and not overlaps(rects[0], window) else None
        self.assertTrue(harness.wait_until_or_none(apart, 30), (win["rect"], window))
        self.end_widgets()

    def assert_refused(self, says):
        self.wait_status(lambda s: says in s, "the status to say %r" % says)
        self.assertEqual(self.wine.windows()[0], [])
        self.assertEqual([n for n in self.wine.startup_links() if LINK_NAME.match(n)], [])


PAGE = b"<!DOCTYPE html>\n<html><body><img src=\"picture.png\"></body></html>\n"
# What the test's server gives for each path (the size of the picture, or the answer).
SERVED = {"/picture.png": (60, 40), "/wide.png": (600, 400), "/huge.png": (4000, 3000),
          "/page.html": harness.http_answer("HTTP/1.1 200 OK", PAGE,
                                            ["Content-Type: text/html"])}


def serve_pictures(test):
    """A server of the test's own for the Add window's check and the widgets' fetches."""
    answers = {}

    def respond(request, index):
        answer = SERVED.get(request.target)
        if isinstance(answer, tuple):
            if request.target not in answers:
                answers[request.target] = harness.image_answer(harness.picture(answer))
            return answers[request.target]
        return answer or harness.http_answer("HTTP/1.1 404 Not Found")
    server = harness.ScriptedServer(respond)
    test.addCleanup(server.close)
    return server


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class AddTest(AddWindowChecks, harness.WineTestCase):
    def setUp(self):
        super().setUp()
        shutil.copy2(beside_tov("TOV_ADD", ADD_NAME),
                     os.path.join(self.wine.drive_c(), "Tov", ADD_NAME))
        shutil.copy2(beside_tov("TOV_OFFER", OFFER_NAME), os.path.join(self.wine.work, OFFER_NAME))
        self.server = serve_pictures(self)
        self.image = self.server.url("/picture.png")
        self.page = self.server.url("/page.html")
        self.add = self.wine.spawn([ADD_PATH], "add")
        self.window = self.add_window()

    def offer_file(self, records):
        path = os.path.join(self.wine.work, "offer-%d.bin" % len(os.listdir(self.wine.work)))
        with open(path, "wb") as out:
            for name, data in records:
                out.write(("%s %d\n" % (name, len(data))).encode() + data + b"\n")
        return harness.unix_to_wine(path)

    def drag_onto(self, records, point):
        """A real OLE drag of these formats from tov_offer's window, released at point."""
        source_at = (40, 700)
        proc = self.wine.spawn([harness.unix_to_wine(os.path.join(self.wine.work, OFFER_NAME)),
                                "drag", self.offer_file(records)] + [str(v) for v in source_at], "offer")
        harness.wait_until(lambda: self.wine.visible(SOURCE_CLASS, OFFER_NAME), 30, 0.3,
                           "the drag's source window")
        start = (source_at[0] + 60, source_at[1] + 40)
        self.wine.drag(start, point, steps=10)
        rc = proc.wait(30)
        out, err = proc.output()
        self.assertEqual(rc, 0, "tov_offer: %r %r" % (out, err))
        return out

    def paste(self, records):
        rc, out, err = self.wine.run(
            [harness.unix_to_wine(os.path.join(self.wine.work, OFFER_NAME)), "clip",
             self.offer_file(records)], stem="clip")
        self.assertEqual(rc, 0, "tov_offer: %r %r" % (out, err))
        self.press_ctrl_v()

    def test_window_is_one_per_session_on_top_and_ends_with_escape(self):
        self.assertEqual(self.window["text"], ADD_CAPTION)
        self.assertTrue(self.window["exstyle"] & harness.WS_EX_TOPMOST)
        texts = [c["text"] for c in self.window["children"]]
        self.assertIn("&Paste", texts)
        self.assertTrue(any("Ctrl+V" in t and "Drag a picture" in t for t in texts), texts)
        self.assertEqual(self.status(), "Nothing added yet.")

        # A second start ends at once and leaves the one window.
        second = self.wine.spawn([ADD_PATH], "add2")
        self.assertEqual(second.wait(30), 0)
        pids, wins = self.wine.windows(ADD_NAME)
        self.assertEqual(len(pids), 1)
        self.assertEqual(len([w for w in wins if w["class"] == ADD_CLASS]), 1)

        left, top = self.window["rect"][:2]
        self.wine.xdotool("mousemove", left + 40, top + 40, "click", 1, "key", "Escape")
        self.assertEqual(self.add.wait(30), 0)

    def test_drops_as_chromium_and_firefox_write_them(self):
        left, top = self.window["rect"][:2]
        link = "http://127.0.0.1/link.html"
        for name, records, point in (
                ("chromium", chromium_drag(self.image, self.page, link), (left + 30, top + 40)),
                ("firefox", firefox_drag(self.image, self.page, link), (left + 200, top + 60))):
            with self.subTest(name):
                self.drag_onto(records, point)
                self.assert_added(point, "drop", self.image, self.page)

    def test_refused_drops_start_nothing_and_say_why(self):
        left, top = self.window["rect"][:2]
        point = (left + 100, top + 50)
        cases = (
            ([("HTML Format", cf_html('<img src="data:image/png;base64,iVBORw0KGgo=">',
                                       self.page)),
              ("UniformResourceLocatorW", wide("http://127.0.0.1/link.html"))],
             "(a data: address)"),
            ([("CF_UNICODETEXT", wide("just some words"))], "is plain text, not a web address"),
            ([("PNG", harness.picture((8, 8)))], "This picture came without its web address"),
            ([("CF_UNICODETEXT", wide("c:\\pictures\\p.png"))],
             "This is a file of this computer (a c: path), and files cannot be added"),
            ([("UniformResourceLocatorW", wide("file:///C:/pictures/p.png"))],
             "a file on this computer"),
            ([("HTML Format", b"Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:00000")],
             "no header that marks its fragment"),
            ([("HTML Format", cf_html("<p>no picture</p>", self.page)[:-60])],
             "outside its data"),
        )
        for records, says in cases:
            with self.subTest(says):
                self.drag_onto(records, point)
                self.assert_refused(says)

    def test_paste_adds_beside_the_window(self):
        # "Copy image address": the address alone.
        self.paste([("CF_UNICODETEXT", wide(self.image)), ("CF_TEXT", self.image.encode() + b"\0")])
        self.assert_added_beside("paste", self.image, self.image)
        # "Copy image" in Chromium: the picture's markup with its page.
        self.paste(chromium_drag(self.image, self.page, self.image)[:1])
        self.assert_added_beside("paste", self.image, self.page)
        self.paste([("CF_UNICODETEXT", wide("blob:http://127.0.0.1/5f1e"))])
        self.assert_refused("(a blob: address)")

    def test_two_pastes_open_whole_beside_the_window_and_apart(self):
        window = self.window["rect"]
        # The window opens at the screen's right edge, where a widget at its corner would
        # hang off the screen.
        self.assertGreater(window[0] + 600, harness.SCREEN_SIZE[0])
        wide_picture = self.server.url("/wide.png")
        for count in (1, 2):
            self.paste([("CF_UNICODETEXT", wide(wide_picture))])
            self.wait_status(lambda s: s == "Added: " + wide_picture, "the status to say Added")
            rects = self.wait_widgets(count, (600, 400))
        for rect in rects:
            self.assert_on_screen(rect)
            self.assertFalse(overlaps(rect, window), (rect, window))
        self.assertNotEqual(rects[0][:2], rects[1][:2])

    def test_a_fitted_picture_opens_whole_on_the_screen(self):
        self.wine.seal({"fit": "1"})
        huge = self.server.url("/huge.png")
        self.paste([("CF_UNICODETEXT", wide(huge))])
        self.wait_status(lambda s: s == "Added: " + huge, "the status to say Added")
        # 4000 x 3000 fitted to the 1280 x 1024 screen.
        self.assert_on_screen(self.wait_widgets(1, (1280, 960))[0])

    def test_a_page_address_is_refused_with_what_it_gives(self):
        self.paste([("CF_UNICODETEXT", wide(self.page))])
        self.assert_refused("That address gives a web page, not a picture: right-click the "
                            "picture itself and copy it.")
        self.assertEqual([r.target for r in self.server.requests], ["/page.html"])

    def test_the_window_answers_while_it_checks(self):
        released = threading.Event()
        answer = harness.image_answer(harness.picture((60, 40)))

        def slow(conn, server):
            # The check's answer waits for the test; the widget's own fetch comes after it.
            while not released.is_set() and not server.stopping.is_set():
                released.wait(0.25)
            conn.sendall(answer)
        self.server.respond = lambda request, index: slow if index == 0 else answer
        slow_picture = self.server.url("/slow.png")
        self.paste([("CF_UNICODETEXT", wide(slow_picture))])
        self.wait_status(lambda s: s == "Checking " + slow_picture + " ...", "the Checking line")
        # A second paste meanwhile is heard, and waits for the first.
        self.paste([("CF_UNICODETEXT", wide(self.image))])
        self.wait_status(lambda s: s.startswith("Wait a moment: the last address is still being "
                                                "checked"), "the window to answer the paste")
        self.assertEqual(self.wine.windows()[0], [])
        released.set()
        self.wait_status(lambda s: s == "Added: " + slow_picture, "the status to say Added")
        self.assertEqual(self.widget()[1][:3], [slow_picture, slow_picture, "paste"])

    def test_a_server_that_does_not_answer_is_said_and_can_be_added_anyway(self):
        silent = "http://127.0.0.1:%d/picture.png" % harness.free_port()
        self.paste([("CF_UNICODETEXT", wide(silent))])
        self.assert_refused("The server does not answer (")
        button = [c for c in self.add_window()["children"] if c["text"] == "&Add anyway"]
        self.assertTrue(button and button[0]["visible"], self.add_window()["children"])
        self.wine.click(self.add_window()["hwnd"], "&Add anyway")
        self.wait_status(lambda s: s == "Added: " + silent, "the status to say Added")
        self.assertEqual(self.widget()[1][:3], [silent, silent, "paste"])


class ScaledAddTest(AddWindowChecks, harness.WineTestCase):
    log_pixels = 144

    def test_window_scales_and_a_paste_lands_beside_it(self):
        shutil.copy2(beside_tov("TOV_ADD", ADD_NAME),
                     os.path.join(self.wine.drive_c(), "Tov", ADD_NAME))
        shutil.copy2(beside_tov("TOV_OFFER", OFFER_NAME), os.path.join(self.wine.work, OFFER_NAME))
        self.wine.spawn([ADD_PATH], "add")
        window = self.add_window()
        # 300 pixels wide at 96 dpi, and its texts in a font half as large again.
        self.assertEqual(window["client"][0], 450)
        self.assertGreater(window["client"][1], 124 * 1.4)
        image = serve_pictures(self).url("/picture.png")
        path = os.path.join(self.wine.work, "offer.bin")
        with open(path, "wb") as out:
            data = wide(image)
            out.write(("CF_UNICODETEXT %d\n" % len(data)).encode() + data + b"\n")
        rc, out, err = self.wine.run([harness.unix_to_wine(os.path.join(self.wine.work,
                                                                        OFFER_NAME)),
                                      "clip", harness.unix_to_wine(path)], stem="clip")
        self.assertEqual(rc, 0, (out, err))
        self.press_ctrl_v()
        self.assert_added_beside("paste", image, image)


if __name__ == "__main__":
    unittest.main()
