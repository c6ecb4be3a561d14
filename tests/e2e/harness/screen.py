"""Windows, input and screen: what tov_inspect lists, xdotool's pointer and keys, screenshots,
and what message boxes show."""

import os
import subprocess
import time

from PIL import Image, ImageGrab

from .base import EXE_NAME, HarnessError, wait_until, wait_until_or_none
from .servers import quadrant_points, shows_colours

# Window styles the tests read.
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_POPUP = 0x80000000
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000
DIALOG_CLASS = "#32770"
# The registered class names of the widget, its settings dialog and the hidden
# application window.
WIDGET_CLASS = "TForm1"
SETTINGS_CLASS = "TForm2"
APPLICATION_CLASS = "TApplication"
MENU_CLASS = "#32768"
# Keyboard steps from the context menu's opening to each item; the separator takes none.
MENU_STEPS = {"Refresh": 1, "Open home page": 2, "Settings...": 3, "Exit": 4}
# Top-level windows the system makes for a program: dialogs, menus, tooltips, IME.
SYSTEM_CLASSES = (DIALOG_CLASS, "#32768", "tooltips_class32", "IME")


class ScreenPart:
    """Prefix's windows, input and screen: needs the prefix's inspect, display, processes and
    work."""

    # Windows.

    def windows(self, exe=EXE_NAME):
        """(Windows pids, top-level windows) of the processes with that image name."""
        result = self.inspect("windows", exe)
        return result["pids"], result["windows"]

    def wait_windows(self, accept, timeout=30, what="windows", exe=EXE_NAME):
        """Polls the window list until accept(windows) gives something truthy; returns it."""
        last = []

        def probe():
            last[:] = self.windows(exe)
            return accept(last[1])
        try:
            return wait_until(probe, timeout, 0.3, what)
        except HarnessError as error:
            # What was there instead, and which of the programs started from here ended.
            ended = ["%s: exit code %d" % (p.out_path.rsplit("/", 1)[-1].rsplit(".", 1)[0],
                                           p.popen.returncode)
                     for p in self.processes if not p.running()]
            raise HarnessError("%s; %s pids %s, windows %s; ended: %s" % (
                error, exe, last[0] if last else "?",
                [(w["class"], w["visible"], w["rect"]) for w in last[1]] if last else "?",
                ended or "none"))

    def wait_dialog(self, timeout=30):
        """The first visible dialog (message box) of Tov.Exe."""
        def accept(wins):
            for w in wins:
                if w["class"] == DIALOG_CLASS and w["visible"]:
                    return w
            return None
        return self.wait_windows(accept, timeout, "a message box")

    def wait_widget(self, timeout=30):
        """The visible widget window: the one visible top-level window of Tov.Exe that is
        no dialog, menu or tooltip, once no dialog is up (start-up's boxes come first)."""
        def accept(wins):
            if any(w["class"] == DIALOG_CLASS and w["visible"] for w in wins):
                return None
            shown = [w for w in wins if w["visible"] and w["class"] not in SYSTEM_CLASSES]
            return shown[0] if len(shown) == 1 else None
        return self.wait_windows(accept, timeout, "the widget window")

    def click(self, hwnd, button_text):
        self.inspect("click", hwnd, button_text)

    def close_window(self, hwnd):
        self.inspect("close", hwnd)

    def move_window(self, hwnd, x, y):
        self.inspect("move", hwnd, x, y)

    def post_message(self, hwnd, msg, wparam=0, lparam=0):
        self.inspect("post", hwnd, msg, wparam, lparam)

    def dismiss(self, box, button="OK", timeout=15):
        """Clicks the box's button and waits until the box is gone. A click that races
        the box's own end (or an inspection run that fails) is tried again."""
        def gone():
            return not any(w["hwnd"] == box["hwnd"] and w["visible"]
                           for w in self.windows()[1])
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.click(box["hwnd"], button)
            except HarnessError:
                if time.monotonic() >= deadline:
                    raise
            if wait_until_or_none(gone, 3):
                return
            if time.monotonic() >= deadline:
                raise HarnessError("the box %r stays after clicking %s" % (box["text"], button))

    # Screen and input.

    def screenshot(self, rect=None):
        """The screen (or the rectangle left, top, right, bottom of it) as a PIL image."""
        out_path = os.path.join(self.work, "screen-%d.png" % time.monotonic_ns())
        subprocess.run(["/usr/bin/import", "-display", self.display.name, "-window", "root",
                        out_path], check=True, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with Image.open(out_path) as image:
            image = image.convert("RGB")
        os.unlink(out_path)
        if rect is not None:
            image = image.crop(tuple(rect))
        return image

    def grab(self, rect=None):
        """As screenshot, through the X server directly: a quarter of the time."""
        image = ImageGrab.grab(bbox=tuple(rect) if rect else None, xdisplay=self.display.name)
        return image.convert("RGB")

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=dict(os.environ, DISPLAY=self.display.name),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout, text=True)
        if result.returncode != 0:
            raise HarnessError("xdotool %s: %s" % (args, result.stderr.strip()))
        return result.stdout

    # The widget from outside: its windows, its menu, what it shows.

    def visible(self, cls, exe=EXE_NAME):
        """The visible top-level windows of that class."""
        return [w for w in self.windows(exe)[1] if w["class"] == cls and w["visible"]]

    def park_pointer(self):
        """The pointer to the screen's corner, away from every widget and its hint."""
        self.xdotool("mousemove", self.display.size[0] - 1, self.display.size[1] - 1)

    def open_menu(self, x, y):
        """Right-click at the screen point; returns the menu window once it shows."""
        self.xdotool("mousemove", x, y, "click", 3)
        return wait_until(lambda: (self.visible(MENU_CLASS) or [None])[0], 15, 0.2,
                          "the context menu")

    def wait_menu_closed(self):
        wait_until(lambda: not self.visible(MENU_CLASS), 15, 0.2, "the context menu to close")

    def choose(self, widget, item, at=(5, 5)):
        """Opens the widget's menu and chooses the item with the keyboard."""
        left, top = widget["rect"][:2]
        self.open_menu(left + at[0], top + at[1])
        self.xdotool("key", *(["Down"] * MENU_STEPS[item] + ["Return"]))
        self.wait_menu_closed()

    def wait_idle(self, widget, at=(5, 5)):
        """Returns once the widget handles input again: a refresh blocks its thread, so a
        menu that opens and closes shows that the refresh before it has ended."""
        left, top = widget["rect"][:2]
        self.open_menu(left + at[0], top + at[1])
        self.xdotool("key", "Escape")
        self.wait_menu_closed()

    def drag(self, start, end, steps=5):
        """Left button down at start, moved in steps to end, released there."""
        (x0, y0), (x1, y1) = start, end
        path = []
        for i in range(1, steps + 1):
            path += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps]
        self.xdotool("mousemove", x0, y0, "mousedown", 1, *path, "mouseup", 1)

    def wait_colours(self, rect, colours, timeout=10):
        """Waits until a window at rect shows the quadrant_picture of these colours."""
        points = quadrant_points(rect, colours)
        if not points:
            raise HarnessError("no part of %s lies on the screen" % (rect,))
        last = []

        def probe():
            shot = self.grab()
            last[:] = [shot.getpixel(p) for p, _ in points]
            return shows_colours(shot, points)
        try:
            wait_until(probe, timeout, 0.3, "the picture on the screen")
        except HarnessError:
            raise HarnessError("screen at %s shows %s, expected %s" %
                               ([p for p, _ in points], last, [c for _, c in points]))


# --- helpers for looking at what inspect reports --------------------------------------

def dialog_texts(dialog):
    """The message of a message box: its static texts, in order."""
    return [c["text"] for c in dialog["children"]
            if c["class"].lower() == "static" and c["text"]]


def dialog_buttons(dialog):
    return [c["text"].replace("&", "") for c in dialog["children"]
            if c["class"].lower() == "button" and c["visible"]]


def dialog_has_icon(dialog):
    return any(c.get("icon") and c["visible"] for c in dialog["children"])


def pixel_share(image, accept):
    """Share of an image's pixels for which accept((r, g, b)) holds."""
    pixels = list(image.getdata())
    return sum(1 for p in pixels if accept(p)) / max(1, len(pixels))
