"""The widget's manners on the desktop, each behind its sealed switch: stepping aside for a
full-screen program ("fullscreen") and resting while nobody can see the screen ("pause").

What Wine 8 delivers (measured with `tov_front events` and `probe`): a WinEvent hook of another
process hears only EVENT_OBJECT_CREATE, never EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_SHOW/HIDE/
DESTROY or EVENT_OBJECT_LOCATIONCHANGE, and its shell never sends an application bar
ABN_FULLSCREENAPP; SHQueryUserNotificationState always says QUNS_ACCEPTS_NOTIFICATIONS. Session
(WM_WTSSESSION_CHANGE), power (WM_POWERBROADCAST) and display-state messages never come, though
their registrations succeed. So the tests send the widget what Windows would: the shell's
ABN_FULLSCREENAPP to its application bar message when a full-screen window opens or closes (the
widget then looks at the real window in front itself), and the session, resume and display
messages, each sent (not posted) so that the widget has handled it when the call returns.
"""

import json
import time

from harness import (COLOURS, PAGE_URL, WIDGET_CLASS, WS_EX_TOPMOST, HarnessError,
                     WidgetTestCase, image_answer, in_turn, picture, required_env, wait_until)

WM_APP = 0x8000
APP_BAR_MESSAGE = WM_APP + 30  # the widget's application bar callback message
ABN_FULLSCREENAPP = 2
WM_WTSSESSION_CHANGE = 0x02B1
WTS_SESSION_LOCK = 7
WTS_SESSION_UNLOCK = 8
WM_POWERBROADCAST = 0x0218
PBT_APMSUSPEND = 4
PBT_APMRESUMEAUTOMATIC = 0x12

FRONT_COLOUR = (16, 32, 48)
PICTURE_SIZE = (200, 100)
PLACE = (100, 100)


class DeskTestCase(WidgetTestCase):

    def front_tool(self, *args):
        rc, out, err = self.wine.run_answering([required_env("TOV_FRONT")] + [str(a) for a in args],
                                               60, "front")
        if rc != 0:
            raise HarnessError("tov_front %s: %s %s" % (args, out, err))
        return json.loads(out)

    def send(self, hwnd, msg, wparam=0, lparam=0):
        self.front_tool("send", hwnd, msg, wparam, lparam)

    def start_widget(self, settings):
        self.wine.seal(settings)
        self.server = self.serve(in_turn(image_answer(picture(PICTURE_SIZE))))
        self.wine.park_pointer()
        self.proc = self.wine.start_tov(self.server.url("/a.png"), PAGE_URL, "T", PLACE[0],
                                        PLACE[1], 29)
        self.addCleanup(self.wine.stop, self.proc)
        widget = self.wine.wait_widget()
        self.assert_shows(widget, PICTURE_SIZE, COLOURS)
        return widget


class StepAsideTest(DeskTestCase):

    def open_front(self, kind):
        """tov_front's window of one colour in front: "full" (borderless over the monitor) or
        "maximised"; returns its window once Windows has it in front."""
        proc = self.wine.spawn([required_env("TOV_FRONT"), "window", "%02x%02x%02x" % FRONT_COLOUR,
                                kind], "front-window")
        self.addCleanup(proc.kill)

        def shown():
            fronts = [w for w in self.wine.windows("tov_front.exe")[1]
                      if w["class"] == "TovFront" and w["visible"]]
            if fronts and self.front_tool("zorder")["foreground"] == fronts[0]["hwnd"]:
                return fronts[0]
            return None
        return wait_until(shown, 30, 0.3, "the %s window in front" % kind)

    def widget_state(self, widget, front):
        """(topmost, above the front window) of the widget as Windows orders them."""
        widget_now = [w for w in self.wine.windows()[1] if w["hwnd"] == widget["hwnd"]][0]
        order = [hwnd for hwnd, _ in self.front_tool("zorder")["windows"]]
        above = front is None or (widget["hwnd"] in order and front["hwnd"] in order and
                                  order.index(widget["hwnd"]) < order.index(front["hwnd"]))
        return bool(widget_now["exstyle"] & WS_EX_TOPMOST), above

    def shell_says(self, widget, opened):
        # What the Windows shell sends an application bar; Wine's never does.
        self.send(widget["hwnd"], APP_BAR_MESSAGE, ABN_FULLSCREENAPP, 1 if opened else 0)

    def test_steps_aside_for_a_full_screen_window_and_comes_back_at_its_place(self):
        widget = self.start_widget({"fullscreen": "1"})
        front = self.open_front("full")
        self.shell_says(widget, True)
        self.assertEqual(self.widget_state(widget, front), (False, False))
        middle = (PLACE[0] + PICTURE_SIZE[0] // 2, PLACE[1] + PICTURE_SIZE[1] // 2)
        wait_until(lambda: self.wine.grab().getpixel(middle) == FRONT_COLOUR, 10, 0.2,
                   "the full-screen window at the widget's place")

        self.wine.close_window(front["hwnd"])
        wait_until(lambda: not [w for w in self.wine.windows("tov_front.exe")[1]
                                if w["class"] == "TovFront"], 15, 0.2, "the window to close")
        self.shell_says(widget, False)
        # Its state is set when the call returns; the screen follows at once (the bound is
        # for a loaded machine).
        self.assertEqual(self.widget_state(widget, None)[0], True)
        self.wine.wait_colours(widget["rect"], COLOURS, timeout=3)
        self.assertEqual(self.widget_now()["rect"], widget["rect"])

    def test_stays_on_top_of_a_maximised_window_and_with_the_switch_off(self):
        # Under Wine a window shown later covers a topmost one on the screen all the same (its
        # X windows are restacked only for the first window of the z-order), so what these
        # cases read is where Windows has the widget: still topmost, above the window in front.
        for settings, kind in (({"fullscreen": "1"}, "maximised"), ({"fullscreen": "0"}, "full")):
            with self.subTest(settings=settings, kind=kind):
                widget = self.start_widget(settings)
                front = self.open_front(kind)
                self.shell_says(widget, True)
                self.assertEqual(self.widget_state(widget, front), (True, True))
                self.wine.close_window(front["hwnd"])
                self.wine.stop(self.proc)


class PauseTest(DeskTestCase):

    PERIOD = 1  # seconds

    def rest(self, periods=4):
        # Nothing to wait for: that no request comes is what is checked, across several
        # periods.
        time.sleep(periods * self.PERIOD)

    def test_rests_while_locked_or_dark_and_catches_up_once_on_return_and_after_resume(self):
        widget = self.start_widget({"pause": "1", "period": str(self.PERIOD)})
        hwnd = widget["hwnd"]
        server = self.server
        server.wait_requests(3)  # on schedule while someone looks

        self.send(hwnd, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1)
        count = len(server.requests)
        self.rest()
        self.assertEqual(len(server.requests), count, "requests while locked")
        self.send(hwnd, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1)
        self.assertEqual(len(server.requests), count + 1, "the catch-up on unlock")

        self.front_tool("display", hwnd, 0)
        count = len(server.requests)
        self.rest()
        self.assertEqual(len(server.requests), count, "requests while every display is off")
        self.front_tool("display", hwnd, 1)
        self.assertEqual(len(server.requests), count + 1, "the catch-up on a display on")

        self.send(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND)
        count = len(server.requests)
        self.send(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)
        self.assertGreaterEqual(len(server.requests), count + 1, "the refresh after resume")

    def test_requests_come_on_schedule_while_locked_with_the_switch_off(self):
        widget = self.start_widget({"period": str(self.PERIOD)})
        self.send(widget["hwnd"], WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1)
        count = len(self.server.requests)
        self.server.wait_requests(count + 3, timeout=15)
