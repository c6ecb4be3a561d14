"""The Add window with real browsers on the test's display: Chromium and Firefox ESR show a
local page, the picture is copied from the browser's own menu ("Copy image address", "Copy
image") and pasted into TovAdd.exe with Ctrl+V, or dragged from the page onto it; TovAdd.exe is
the one TovSetup.exe installed, under Wine.

What reaches Wine (measured with tov_offer's "formats" and "catch", Wine 8.0):
- The X clipboard: for a copied address, CF_UNICODETEXT, CF_TEXT and CF_OEMTEXT with the
  address; for a copied picture, the image (PNG, and in Firefox JFIF, CF_DIB and more) and
  "HTML Format" that Wine makes of text/html, with its own header and no SourceURL, so the
  page's address does not arrive (Chromium's own "chromium/x-source-url" carries it, a format
  of Chromium on Linux only).
- A drag from Chromium: Wine's XDND bridge hands over "HTML Format" (again without SourceURL),
  text/x-moz-url and CF_UNICODETEXT with the picture's address, the PNG, and Chromium's own
  formats. A drag from Firefox ESR over a Wine window ends the Wine process under the pointer
  ("realloc(): invalid next size" in Wine's drag and drop), before any IDropTarget call: there
  is no test of it here, since it would only show Wine's fault.
"""

import os
import time

import browsers
import harness
import setup_helpers
from test_add import ADD_NAME, AddWindowChecks

# Keys that choose the entry once a picture's menu is open (from the top: Chromium names no
# access keys; Firefox's are "o" for Copy Image Link and "y" for Copy Image).
COPY_KEYS = {
    "chromium": {"address": ["Down"] * 4 + ["Return"], "picture": ["Down"] * 3 + ["Return"]},
    "firefox": {"address": ["o"], "picture": ["y"]},
}
AT_PICTURE = (0.3, 0.5)


class BrowserAddRuns(AddWindowChecks):
    browser = None

    def setUp(self):
        browsers.program(self.browser.program_name)
        super().setUp()
        self.folder = self.install()
        self.add = self.wine.spawn([self.folder + "\\" + ADD_NAME], "add")
        self.add_window()
        self.pages = browsers.PageServer()
        self.addCleanup(self.pages.stop)
        self.b = self.browser(self.wine.work, self.wine.display.name)
        self.addCleanup(self.b.stop)
        self.b.start(self.pages.url("/page.html"))
        self.pages.wait_seen("load /page.html", timeout=90)
        x, y, width, height = self.b.main_window()
        self.at = (x + int(width * AT_PICTURE[0]), y + int(height * AT_PICTURE[1]))
        self.image = self.pages.base + "/picture.png"

    def copy(self, what):
        """Right-clicks the picture and chooses the browser's own copy entry."""
        menu = "menu /page.html"
        for _ in range(4):
            before = self.pages.count(menu)
            windows = set(self.b.windows())
            self.b.focus()
            self.b.xdotool("mousemove", *self.at, "click", 3)
            try:
                self.pages.wait_seen(menu, before, 10)
            except harness.HarnessError:
                continue
            if harness.wait_until_or_none(lambda: set(self.b.windows()) - windows, 10):
                self.b.xdotool("key", *COPY_KEYS[self.b.name][what])
                harness.wait_until(lambda: set(self.b.windows()) <= windows, 10, 0.2,
                                   "the menu to close")
                return
            self.b.xdotool("key", "Escape")
        raise harness.HarnessError("the browser's menu did not open")

    def paste_copied(self, what):
        self.copy(what)
        # Now and then the keys of the first Ctrl+V after a browser's menu do not reach the
        # window (the status, the same address as before, cannot tell): once more then.
        for _ in range(2):
            self.press_ctrl_v()
            if harness.wait_until_or_none(lambda: self.wine.windows()[0], 15):
                break
        # The page does not come with the copy (see above): the picture is its own page.
        self.assert_added_beside("paste", self.image, self.image)

    def test_copied_address_and_picture_pasted(self):
        for what in ("address", "picture"):
            with self.subTest(what):
                self.paste_copied(what)


class ChromiumAddTest(BrowserAddRuns, setup_helpers.SetupTestCase):
    browser = browsers.Chromium

    def test_picture_dragged_onto_the_window(self):
        left, top = self.add_window()["rect"][:2]
        drop = (left + 60, top + 50)
        (x0, y0), (x1, y1) = self.at, drop
        # Slowly, as a hand does: a drag that jumps does not start in Chromium.
        self.b.focus()
        self.b.xdotool("mousemove", x0, y0, "mousedown", 1)
        for i in range(1, 21):
            self.b.xdotool("mousemove", x0 + (x1 - x0) * i // 20, y0 + (y1 - y0) * i // 20)
            time.sleep(0.1)
        time.sleep(0.5)
        self.b.xdotool("mousemove", x1, y1)
        time.sleep(0.5)
        self.b.xdotool("mouseup", 1)
        self.assert_added(drop, "drop", self.image, self.image)


class FirefoxAddTest(BrowserAddRuns, setup_helpers.SetupTestCase):
    browser = browsers.Firefox


if __name__ == "__main__":
    import unittest
    unittest.main()
