"""Each widget's own options from its menu, walked with the keyboard as a user does: the items
with the switch on and off, the period, the opacity, the place and the part shown, each kept
after a restart from the shortcut. One Xvfb screen of 1280 x 1024."""

import os
import unittest

import harness
from harness import http_answer as answer

OPTIONS_KEY = harness.SETTINGS_KEY + "\\options"
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))
WS_EX_LAYERED = 0x00080000
WS_EX_TRANSPARENT = 0x00000020
EXIT_QUESTION = ("Remove this picture from the desktop for good? It will not come back at the "
                 "next logon.")

# Keyboard steps from the menu's opening to each item with the options on; the separators take
# none. A submenu opens with Right on its first item.
STEPS = {"Refresh": 1, "Open home page": 2, "Settings...": 3, "Refresh every": 4, "Opacity": 5,
         "Place": 6, "Click through": 7, "Snap to edges": 8, "Show part": 9,
         "Close until the next logon": 10, "Exit": 11}
PERIODS = {"As in Settings": 0, "1 minute": 1, "5 minutes": 2, "15 minutes": 3}
OPACITIES = {"100 %": 0, "90 %": 1, "75 %": 2, "50 %": 3, "25 %": 4}
PLACES = {"Always on top": 0, "Among windows": 1, "On the desktop": 2}


class OptionsTestCase(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        # Last of the cleanups: every widget a test started has ended.
        self.addCleanup(self.wine.wait_no_process)

    def end_later(self, proc):
        """Ends the widget at the test's end; several may run, so none waits for the others."""
        def end():
            if isinstance(proc, harness.Process):
                proc.kill()
            else:
                try:
                    self.wine.inspect("kill", proc)
                except harness.HarnessError:
                    pass  # ended already
        self.addCleanup(end)

    def serve(self, size=(200, 160), colours=COLOURS):
        picture = harness.quadrant_picture(size, colours)
        server = harness.ScriptedServer(lambda request, index: answer(
            "HTTP/1.1 200 OK", picture, ["Content-Type: image/png"]))
        self.addCleanup(server.close)
        return server

    def start(self, server, left, top, path="/p.png"):
        proc = self.wine.start_tov(server.url(path), "http://127.0.0.1/", "T", left, top, "Add")
        self.end_later(proc)
        return proc

    def widget_at(self, left, top, size=None):
        """The visible widget whose window starts at left, top (and has that client size)."""
        def probe():
            for w in self.wine.visible(harness.WIDGET_CLASS):
                if w["rect"][:2] == [left, top] and (size is None or w["client"] == list(size)):
                    return w
            return None
        try:
            return harness.wait_until(probe, 30, 0.3, "the widget at %d, %d" % (left, top))
        except harness.HarnessError:
            raise harness.HarnessError("widget windows %s, expected one at %s of client %s" % (
                [(w["rect"], w["client"]) for w in self.wine.visible(harness.WIDGET_CLASS)],
                (left, top), size))

    def menu_keys(self, widget, *keys, at=(5, 5)):
        left, top = widget["rect"][:2]
        self.wine.open_menu(left + at[0], top + at[1])
        self.wine.xdotool("key", *keys)

    def choose(self, widget, item, sub=None, at=(5, 5)):
        """Chooses an item of the menu (or the sub-th item of its submenu) with the keyboard."""
        keys = ["Down"] * STEPS[item]
        if sub is not None:
            keys += ["Right"] + ["Down"] * sub
        self.menu_keys(widget, *(keys + ["Return"]), at=at)
        self.wine.wait_menu_closed()

    def restart_from_link(self, proc):
        if proc is not None:
            self.wine.stop(proc)
        link = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), self.link()))
        pid = self.wine.start_tov_line(link["arguments"], link["working_dir"])
        self.end_later(pid)
        return pid

    def wait_kept(self, identity):
        return harness.wait_until(lambda: self.wine.reg_query(OPTIONS_KEY, identity), 15, 0.3,
                                  "the widget's options kept")


class MenuTest(OptionsTestCase):

    def test_the_menu_has_the_options_only_with_the_switch_on(self):
        server = self.serve()
        self.wine.seal({"options": "0"})
        proc = self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        server.wait_requests(1)
        # Off: the four items, so the fifth Down wraps around to Refresh.
        self.menu_keys(widget, *(["Down"] * 5 + ["Return"]))
        self.wine.wait_menu_closed()
        server.wait_requests(2)
        self.wine.stop(proc)

        self.wine.seal({"options": "1"})
        proc = self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        count = server.wait_requests(3) and server.count()
        # On: eleven items, the twelfth Down back on Refresh.
        self.menu_keys(widget, *(["Down"] * 12 + ["Return"]))
        self.wine.wait_menu_closed()
        server.wait_requests(count + 1)
        self.wine.wait_idle(widget)
        # The items with a submenu open one with Right, a menu window of its own.
        for item in ("Refresh every", "Opacity", "Place"):
            with self.subTest(item):
                self.menu_keys(widget, *(["Down"] * STEPS[item] + ["Right"]))
                harness.wait_until(lambda: len(self.wine.visible(harness.MENU_CLASS)) == 2, 15,
                                   0.2, "the submenu")
                self.wine.xdotool("key", "Escape", "Escape")
                self.wine.wait_menu_closed()

    def test_exit_asks_first_and_no_keeps_the_widget(self):
        server = self.serve()
        # A double click exits too, and asks as the menu does.
        self.wine.seal({"options": "1", "Checked": "3"})
        self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        link = self.link()
        for how in ("the menu", "a double click"):
            with self.subTest(how):
                if how == "the menu":
                    self.choose(widget, "Exit")
                else:
                    self.wine.xdotool("mousemove", 150, 120, "click", "--repeat", 2, "--delay",
                                      80, 1)
                box = self.wine.wait_dialog()
                self.assertIn(EXIT_QUESTION, harness.dialog_texts(box))
                self.wine.dismiss(box, "No")
                self.assertEqual(self.wine.startup_links(), [link])
                widget = self.wine.wait_widget()
                self.assertEqual(widget["rect"][:2], [100, 80])
                # The double click's press after the question drags nothing.
                self.wine.xdotool("mousemove", 250, 220)
                self.wine.wait_idle(widget)
                self.assertEqual(self.wine.wait_widget()["rect"][:2], [100, 80])

        self.choose(widget, "Exit")
        self.wine.dismiss(self.wine.wait_dialog(), "Yes")
        self.wine.wait_no_process()
        self.assertEqual(self.wine.startup_links(), [])

    def test_close_until_the_next_logon_keeps_the_shortcut_and_the_options(self):
        server = self.serve()
        self.wine.seal({"options": "1"})
        self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        identity = self.identity()
        self.choose(widget, "Opacity", OPACITIES["75 %"])
        self.wait_kept(identity)
        self.choose(widget, "Close until the next logon")
        self.wine.wait_no_process()
        self.assertEqual(len(self.wine.startup_links()), 1)
        self.assertIsNotNone(self.wine.reg_query(OPTIONS_KEY, identity))


class PeriodTest(OptionsTestCase):

    def test_a_widget_at_15_minutes_waits_while_another_follows_the_settings(self):
        self.wine.seal({"options": "1", "period": "2"})
        server = self.serve()
        self.start(server, 100, 80, "/own.png")
        own = self.widget_at(100, 80, (200, 160))
        self.choose(own, "Refresh every", PERIODS["15 minutes"])
        self.wait_kept(self.identity())
        self.start(server, 500, 80, "/follows.png")
        self.widget_at(500, 80, (200, 160))

        def paths():
            return [r.lines[0].split()[1] for r in server.requests]
        own_before = paths().count("/own.png")
        follows_before = paths().count("/follows.png")
        # Five periods of 2 s are ten seconds: the widget at 15 minutes fetched nothing meanwhile.
        harness.wait_until(lambda: paths().count("/follows.png") >= follows_before + 5, 60, 0.3,
                           "the other widget's refreshes")
        self.assertEqual(paths().count("/own.png"), own_before)


class LookTest(OptionsTestCase):

    # The screen here has no compositing manager, which alone blends a window of one alpha with
    # what lies behind: the alpha is read from the window, the colours stay the picture's.
    def test_half_opacity_is_kept_and_the_switch_off_ignores_it(self):
        self.wine.seal({"options": "1"})
        server = self.serve()
        proc = self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)
        self.assertFalse(widget["exstyle"] & WS_EX_LAYERED)
        identity = self.identity()
        self.choose(widget, "Opacity", OPACITIES["50 %"])
        kept = self.wait_kept(identity)
        self.wait_alpha(128)

        pid = self.restart_from_link(proc)
        self.widget_at(100, 80, (200, 160))
        self.wait_alpha(128)

        # Off: the widget as it always was, its options kept for when the switch is on again.
        self.wine.stop(pid)
        self.wine.seal({"options": "0"})
        self.restart_from_link(None)
        widget = self.widget_at(100, 80, (200, 160))
        self.wine.wait_idle(widget)
        widget = self.widget_at(100, 80, (200, 160))
        self.assertFalse(widget["exstyle"] & WS_EX_LAYERED)
        self.assertIsNone(widget["alpha"])
        self.assertEqual(self.wine.reg_query(OPTIONS_KEY, identity), kept)

    def wait_alpha(self, alpha):
        widget = harness.wait_until(
            lambda: [w for w in self.wine.visible(harness.WIDGET_CLASS)
                     if w.get("alpha") == alpha] or None, 15, 0.3, "the widget's alpha")[0]
        self.assertTrue(widget["exstyle"] & WS_EX_LAYERED)


class ClickThroughTest(OptionsTestCase):

    def test_clicks_pass_to_the_widget_below_and_ctrl_held_brings_the_menu(self):
        self.wine.seal({"options": "1"})
        server = self.serve()
        self.start(server, 100, 80, "/below.png")
        below = self.widget_at(100, 80, (200, 160))
        # Over the lower one's bottom-right quarter.
        self.start(server, 200, 160, "/above.png")
        above = self.widget_at(200, 160, (200, 160))
        self.assertEqual(self.menu_owner(250, 200, "Click through"), above["hwnd"])
        self.wait_through(above, True)

        # The right click goes to the widget below (which its menu brings to the front).
        self.assertEqual(self.menu_owner(250, 200), below["hwnd"])

        # Ctrl held over it, where nothing else lies: the widget takes the mouse, and its menu
        # turns click-through off.
        self.wine.xdotool("mousemove", 350, 280, "keydown", "ctrl")
        try:
            self.wait_through(above, False)
            menu = self.wine.open_menu(350, 280)
        finally:
            self.wine.xdotool("keyup", "ctrl")
        # The open menu keeps the mouse as it is while its items are walked without Ctrl.
        self.assertEqual(menu["owner"], above["hwnd"])
        self.wine.xdotool("key", *(["Down"] * STEPS["Click through"] + ["Return"]))
        self.wine.wait_menu_closed()
        self.wait_through(above, False)
        self.assertEqual(self.menu_owner(360, 290), above["hwnd"])

    def menu_owner(self, x, y, item=None):
        """The window whose menu a right click at x, y opens; the item is chosen, or none."""
        menu = self.wine.open_menu(x, y)
        self.wine.xdotool("key", *(["Down"] * STEPS[item] + ["Return"] if item else ["Escape"]))
        self.wine.wait_menu_closed()
        return menu["owner"]

    def wait_through(self, widget, through):
        def probe():
            now = [w for w in self.wine.visible(harness.WIDGET_CLASS)
                   if w["hwnd"] == widget["hwnd"]]
            return now and bool(now[0]["exstyle"] & WS_EX_TRANSPARENT) == through
        harness.wait_until(probe, 15, 0.2, "click-through %s" % ("on" if through else "off"))


class PlaceTest(OptionsTestCase):

    def test_on_the_desktop_the_widget_leaves_the_topmost_band_and_stays_there(self):
        self.wine.seal({"options": "1"})
        server = self.serve()
        proc = self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        self.assertTrue(widget["exstyle"] & harness.WS_EX_TOPMOST)
        self.choose(widget, "Place", PLACES["On the desktop"])
        self.wait_kept(self.identity())
        harness.wait_until(
            lambda: not self.widget_at(100, 80)["exstyle"] & harness.WS_EX_TOPMOST, 15, 0.3,
            "the widget out of the topmost band")

        self.restart_from_link(proc)
        self.widget_at(100, 80, (200, 160))
        harness.wait_until(
            lambda: not self.widget_at(100, 80)["exstyle"] & harness.WS_EX_TOPMOST, 15, 0.3,
            "the widget out of the topmost band after the restart")


class PartTest(OptionsTestCase):

    def test_a_dragged_rectangle_shows_that_part_only_and_is_kept(self):
        self.wine.seal({"options": "1"})
        server = self.serve()
        proc = self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        self.choose(widget, "Show part")
        # The right half, dragged from its top-left corner to past the picture's bottom-right
        # one: the part is clipped to the picture, and its corner stays where it was.
        self.wine.drag((200, 80), (320, 260))
        right_half = (COLOURS[1], COLOURS[1], COLOURS[3], COLOURS[3])
        widget = self.widget_at(200, 80, (100, 160))
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], right_half)
        self.wait_kept(self.identity())

        self.restart_from_link(proc)
        widget = self.widget_at(200, 80, (100, 160))
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], right_half)

        # The whole picture again, where it was.
        self.choose(widget, "Show part")
        widget = self.widget_at(100, 80, (200, 160))
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)


class SnapTest(OptionsTestCase):

    def test_a_drop_near_the_screens_edge_lands_on_it(self):
        self.wine.seal({"options": "1"})
        server = self.serve()
        self.start(server, 100, 80)
        widget = self.widget_at(100, 80, (200, 160))
        self.choose(widget, "Snap to edges")
        self.wait_kept(self.identity())
        # Grabbed 10 pixels in, dropped with the window's left edge 6 pixels from the screen's.
        self.wine.drag((110, 90), (16, 90))
        self.widget_at(0, 80, (200, 160))


if __name__ == "__main__":
    unittest.main()
