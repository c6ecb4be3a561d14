"""The widget's manners on the desktop, each behind its sealed switch: stepping aside for a
full-screen program ("fullscreen") and resting while nobody can see the screen ("pause").

What Wine 8 delivers (measured with `tov_front events` and `probe`): a WinEvent hook of another
process hears only EVENT_OBJECT_CREATE, never EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_SHOW/HIDE/
DESTROY or EVENT_OBJECT_LOCATIONCHANGE, and its shell never sends an application bar
ABN_FULLSCREENAPP; SHQueryUserNotificationState always says QUNS_ACCEPTS_NOTIFICATIONS. Session
(WM_WTSSESSION_CHANGE), power (WM_POWERBROADCAST) and display-state messages never come, though
their registrations succeed. A real full-screen window of another process is seen from its
creation alone, and its program's end from the process. For the session, resume and display
messages the tests send the widget what Windows would (each sent, not posted, so that the widget
has handled it when the call returns): those prove the reaction, not the detection.
"""

import json
import math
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
        # What the Windows shell sends an application bar; Wine's never does. The widget then
        # looks at the real window in front: this proves the reaction, not the detection.
        self.send(widget["hwnd"], APP_BAR_MESSAGE, ABN_FULLSCREENAPP, 1 if opened else 0)

    def test_steps_aside_for_a_full_screen_window_and_comes_back_at_its_place(self):
        widget = self.start_widget({"fullscreen": "1"})
        # Nothing sent: the widget finds the other program's window by itself.
        front = self.open_front("full")
        wait_until(lambda: self.widget_state(widget, front) == (False, False), 15, 0.3,
                   "the widget out of the topmost band, behind the full-screen window")
        middle = (PLACE[0] + PICTURE_SIZE[0] // 2, PLACE[1] + PICTURE_SIZE[1] // 2)
        wait_until(lambda: self.wine.grab().getpixel(middle) == FRONT_COLOUR, 10, 0.2,
                   "the full-screen window at the widget's place")

        self.wine.close_window(front["hwnd"])
        wait_until(lambda: not [w for w in self.wine.windows("tov_front.exe")[1]
                                if w["class"] == "TovFront"], 15, 0.2, "the window to close")
        # Nothing sent either: the program's end brings the widget back.
        wait_until(lambda: self.widget_state(widget, None)[0], 15, 0.3,
                   "the widget topmost again")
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

    # Long enough that a change made halfway between two ticks is handled before the next one
    # falls due, though the test's tool takes a second to start on a loaded machine.
    PERIOD = 4  # seconds

    def a_tick(self):
        """When one tick of the refresh timer fell due, from the requests so far (the first is
        the start's): a timer keeps its phase, and a tick's request comes after it falls due,
        never before."""
        ticks = [r.arrived for r in self.server.requests[1:]]
        return min(t - self.PERIOD * round((t - ticks[-1]) / self.PERIOD) for t in ticks)

    def next_moment(self, tick, offset, after=None):
        """The first moment `offset` seconds past a tick, after `after` (now by default)."""
        after = time.monotonic() if after is None else after
        return tick + offset + math.ceil((after - tick - offset) / self.PERIOD) * self.PERIOD

    def sleep_until(self, moment):
        # Nothing to wait for: that no request comes is what is checked.
        time.sleep(max(0.0, moment - time.monotonic()))

    def test_rests_while_locked_or_dark_and_catches_up_once_on_return_and_after_resume(self):
        widget = self.start_widget({"pause": "1", "period": str(self.PERIOD)})
        hwnd = widget["hwnd"]
        server = self.server
        server.wait_requests(3)  # on schedule while someone looks
        tick = self.a_tick()
        half = self.PERIOD / 2

        def lock(state):
            self.send(hwnd, WM_WTSSESSION_CHANGE, state, 1)

        def display(state):
            self.front_tool("display", hwnd, state)

        # A dimmed display is one someone reads: it ends "every display off".
        for what, away, back in (("locked", lambda: lock(WTS_SESSION_LOCK),
                                  lambda: lock(WTS_SESSION_UNLOCK)),
                                 ("every display off", lambda: display(0), lambda: display(2))):
            with self.subTest(what):
                # Each change halfway between two ticks, so that none falls due near it.
                self.sleep_until(self.next_moment(tick, half))
                away()
                count = len(server.requests)
                self.sleep_until(self.next_moment(tick, half, time.monotonic() + self.PERIOD))
                self.assertEqual(len(server.requests), count, "requests while " + what)
                back()
                # The catch-up came while the message was handled, before the call returned;
                # until shortly before the next tick falls due (its time is known within some
                # latency), any other request is a second one.
                self.assertGreater(len(server.requests), count, "the catch-up on return from " +
                                   what)
                catch_up = server.requests[count].arrived
                quiet_until = self.next_moment(tick, 0, catch_up) - self.PERIOD / 4
                self.sleep_until(quiet_until)
                self.assertEqual([round(r.arrived - catch_up, 2) for r in
                                  server.requests[count + 1:] if r.arrived < quiet_until], [],
                                 "more than one catch-up on return from " + what)
                server.wait_requests(count + 2, timeout=3 * self.PERIOD)  # the schedule goes on

        self.send(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND)
        count = len(server.requests)
        self.send(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)
        self.assertGreaterEqual(len(server.requests), count + 1, "the refresh after resume")

    def test_requests_come_on_schedule_while_locked_with_the_switch_off(self):
        widget = self.start_widget({"period": str(self.PERIOD)})
        self.send(widget["hwnd"], WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1)
        count = len(self.server.requests)
        self.server.wait_requests(count + 3, timeout=6 * self.PERIOD)
