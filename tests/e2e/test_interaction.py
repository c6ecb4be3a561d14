"""What the user does with the widget, with real input: drag, the buttons' releases, the
context menu and its items, the double click and its actions."""

import os
import re
import unittest

import harness
# Servers and the widget's picture, as the refresh cases use them.
from harness import PAGE_URL, WidgetTestCase, image_answer, in_turn, picture

# Explorer hands a page to the desktop's browser through xdg-open.
RECORDING_XDG_OPEN = """#!/bin/sh
for arg in "$@"; do printf '%s\\n' "$arg"; done >> "$0.log"
echo --- >> "$0.log"
"""
# A comma and a query: explorer splits its parameters at commas unless they come quoted.
HOME_PAGE = "http://127.0.0.1:1/a,b?x=1&y=2"


class InteractionTest(WidgetTestCase):

    def setUp(self):
        super().setUp()
        self.server = self.serve(in_turn(image_answer(picture((640, 480)))))
        self.image_url = self.server.url("/pic.png")
        bin_dir = os.path.join(self.wine.work, "bin")
        os.makedirs(bin_dir)
        self.xdg_open = os.path.join(bin_dir, "xdg-open")
        with open(self.xdg_open, "w") as f:
            f.write(RECORDING_XDG_OPEN)
        os.chmod(self.xdg_open, 0o755)
        # Wine's processes pass the Unix PATH on to the browser hand-off.
        self.wine.env = dict(self.wine.env, PATH=bin_dir + os.pathsep + self.wine.env["PATH"])

    def start(self, left, top, sixth, page=PAGE_URL):
        proc = self.wine.start_tov(self.image_url, page, "T", left, top, sixth)
        widget = self.wine.wait_widget()
        self.assertEqual(widget["client"], [640, 480], "the picture did not load")
        return proc, widget

    def link_path(self, instance_id):
        return os.path.join(self.wine.startup_dir(), "tov_%s.lnk" % instance_id)

    def link_arguments(self, instance_id):
        path = self.link_path(instance_id)
        return self.wine.read_lnk(path)["arguments"] if os.path.exists(path) else None

    def wait_link(self, instance_id, arguments):
        last = []

        def probe():
            last[:] = [self.link_arguments(instance_id)]
            return last[0] == arguments
        try:
            harness.wait_until(probe, 15, 0.3, "the shortcut")
        except harness.HarnessError:
            self.fail("shortcut arguments %r, expected %r" % (last[0], arguments))

    def added_instance(self, before=()):
        links = sorted(set(self.wine.startup_links()) - set(before))
        self.assertEqual(len(links), 1, links)
        return re.match(r"tov_(\d+)\.lnk$", links[0], re.IGNORECASE).group(1)

    def browser_calls(self):
        """What xdg-open was given, one list of arguments per call."""
        try:
            with open(self.xdg_open + ".log") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return [call.strip("\n").split("\n") for call in text.split("---\n") if call.strip()]

    def drag(self, start, end, steps=5):
        x0, y0 = start
        x1, y1 = end
        path = []
        for i in range(1, steps + 1):
            path += ["mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps]
        self.wine.xdotool("mousemove", x0, y0, "mousedown", 1, *path, "mouseup", 1)

    def double_click(self, x, y):
        self.wine.xdotool("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)

    def wait_position(self, left, top):
        def probe():
            return [w for w in self.wine.visible(harness.WIDGET_CLASS)
                    if w["rect"][:2] == [left, top]]
        return harness.wait_until(probe, 15, 0.2, "the widget at %d, %d" % (left, top))[0]

    def test_drag_moves_the_window_and_the_shortcut_follows(self):
        proc, widget = self.start(300, 200, "31")
        self.assertIsNone(self.link_arguments("31"))
        # (grab at, release at, the window's new place); the grabbed point stays under the
        # pointer, far off the screen too.
        for grab, release, place in (((310, 210), (360, 255), (350, 245)),
                                     ((650, 445), (20, 30), (-280, -170)),
                                     ((10, 10), (700, 500), (410, 320))):
            with self.subTest(place=place):
                self.drag(grab, release)
                self.wait_position(*place)
                self.wait_link("31", "%s %s T %d %d 31" % ((self.image_url, PAGE_URL) + place))
        self.wine.stop(proc)

    def test_release_without_movement_rewrites_the_shortcut(self):
        # The shortcut written at "Add" keeps the text of the command line; a release
        # writes the window's place in decimal.
        proc, widget = self.start("$C8", "0x96", "Add")
        instance = self.added_instance()
        self.assertEqual(self.link_arguments(instance),
                         "%s %s T $C8 0x96 %s" % (self.image_url, PAGE_URL, instance))
        for button in (1, 2):
            with self.subTest(button=button):
                os.unlink(self.link_path(instance))
                self.wine.xdotool("mousemove", 400, 300, "click", button)
                self.wait_link(instance,
                               "%s %s T 200 150 %s" % (self.image_url, PAGE_URL, instance))
                self.assertEqual(self.widget_now()["rect"][:2], [200, 150])
        self.wine.stop(proc)

    def test_menu_opens_at_the_pointer_with_four_items_and_a_separator(self):
        proc, widget = self.start(100, 120, "41")
        self.server.wait_requests(1)
        menu = self.wine.open_menu(337, 221)
        self.assertEqual(menu["rect"][:2], [337, 221])
        self.assertEqual(menu["owner"], widget["hwnd"])
        self.wine.xdotool("key", "Escape")
        self.wine.wait_menu_closed()
        self.assertTrue(self.widget_now())
        self.assertEqual(len(self.server.requests), 1)

        # As the user walks it with the keyboard: the first Down selects Refresh, the item
        # at the top, and the selection wraps around at the end. Four selectable items (the
        # separator is stepped over) bring the fifth Down back to Refresh; one more item or
        # a separator that took a step would land elsewhere.
        self.wine.open_menu(337, 221)
        self.wine.xdotool("key", *(["Down"] * 5 + ["Return"]))
        self.wine.wait_menu_closed()
        requests = self.server.wait_requests(2)
        self.wine.wait_idle(widget)
        self.assertEqual(len(self.server.requests), 2)
        self.assertEqual(requests[1].lines[0], "GET /pic.png HTTP/1.1")
        self.assertTrue(proc.running())
        self.assertEqual(self.wine.visible(harness.SETTINGS_CLASS), [])
        self.assertEqual(self.browser_calls(), [])
        self.wine.stop(proc)

    def test_refresh_item_makes_one_request(self):
        proc, widget = self.start(100, 120, "51")
        self.server.wait_requests(1)
        self.wine.choose(widget, "Refresh")
        requests = self.server.wait_requests(2)
        self.wine.wait_idle(widget)
        self.assertEqual(len(self.server.requests), 2)
        self.assertEqual(requests[1].lines[0], "GET /pic.png HTTP/1.1")
        self.assertEqual(requests[1].headers("Referer"), [PAGE_URL])
        self.wine.stop(proc)

    def test_open_home_page_hands_the_whole_url_to_the_browser(self):
        proc, widget = self.start(100, 120, "61", page=HOME_PAGE)
        self.wine.choose(widget, "Open home page")
        harness.wait_until(self.browser_calls, 30, 0.3, "xdg-open")
        self.wine.wait_idle(widget)
        self.assertEqual(self.browser_calls(), [[HOME_PAGE]])
        self.assertEqual(len(self.server.requests), 1)
        self.wine.stop(proc)

    def test_settings_item_shows_the_dialog_at_the_widget_corner(self):
        proc, widget = self.start(100, 120, "71")
        # Then dragged: the dialog follows the widget's place at every show.
        for drag, place in ((None, (100, 120)), (((150, 500), (250, 560)), (200, 180))):
            with self.subTest(place=place):
                if drag:
                    self.drag(*drag)
                widget = self.wait_position(*place)
                self.wine.choose(widget, "Settings...")
                dialog = harness.wait_until(
                    lambda: self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                    "the settings dialog")[0]
                self.assertEqual(dialog["rect"][:2], list(place))
                self.assertEqual(dialog["text"], "Settings")
                self.wine.close_window(dialog["hwnd"])
                harness.wait_until(lambda: not self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                                   "the settings dialog to close")
        self.wine.stop(proc)

    def test_exit_removes_the_shortcut_and_ends_the_process(self):
        proc, widget = self.start(100, 120, "Add")
        instance = self.added_instance()
        self.wine.choose(widget, "Exit")
        proc.wait(30)
        self.wine.wait_no_process()
        self.assertFalse(os.path.exists(self.link_path(instance)))
        self.assertEqual(self.wine.startup_links(), [])

    def test_double_click_without_action_only_rewrites_the_shortcut(self):
        proc, widget = self.start(100, 120, "81")
        self.double_click(400, 300)
        self.wait_link("81", "%s %s T 100 120 81" % (self.image_url, PAGE_URL))
        self.wine.wait_idle(widget)
        self.assertEqual(self.widget_now()["rect"][:2], [100, 120])
        self.assertEqual(len(self.server.requests), 1)
        self.assertEqual(self.browser_calls(), [])
        self.wine.stop(proc)

    def test_the_second_press_of_a_double_click_starts_a_drag(self):
        # No action chosen: the double click's second press is a press like any other.
        proc, widget = self.start(100, 120, "71")
        path = []
        for i in range(1, 6):
            path += ["mousemove", 400 + 10 * i, 300 + 8 * i]
        self.wine.xdotool("mousemove", 400, 300, "click", 1, "sleep", "0.08", "mousedown", 1,
                          *path)
        try:
            # Followed while the button is held, before any release.
            self.wait_position(150, 160)
        finally:
            self.wine.xdotool("mouseup", 1)
        self.wait_link("71", "%s %s T 150 160 71" % (self.image_url, PAGE_URL))
        self.assertEqual(self.widget_now()["rect"][:2], [150, 160])
        self.assertEqual(len(self.server.requests), 1)
        self.wine.stop(proc)

    def test_double_click_runs_the_action_chosen_in_the_dialog(self):
        proc, widget = self.start(100, 120, "91", page=HOME_PAGE)
        # The picture reaches beyond the open dialog: double-click there, so the choice is
        # read live, before the dialog is closed.
        at = (600, 450)
        outside = (100 + at[0], 120 + at[1])
        self.wine.choose(widget, "Settings...")
        dialog = harness.wait_until(lambda: self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                                    "the settings dialog")[0]
        with self.subTest(action="refresh"):
            self.wine.click(dialog["hwnd"], "Refresh image")
            self.double_click(*outside)
            self.server.wait_requests(2)
            self.wine.wait_idle(widget, at=at)
            self.assertEqual(len(self.server.requests), 2)
            self.assertEqual(self.browser_calls(), [])
        with self.subTest(action="open"):
            self.wine.click(dialog["hwnd"], "Open home page of image")
            self.double_click(*outside)
            harness.wait_until(self.browser_calls, 30, 0.3, "xdg-open")
            self.wine.wait_idle(widget, at=at)
            self.assertEqual(self.browser_calls(), [[HOME_PAGE]])
            self.assertEqual(len(self.server.requests), 2)

        # Exit, stored sealed when the dialog closes and read back by the next start.
        self.wine.click(dialog["hwnd"], "Exit")
        self.wine.close_window(dialog["hwnd"])
        harness.wait_until(lambda: not self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                           "the settings dialog to close")
        stored = self.wine.reg_query(harness.SETTINGS_KEY, "Checked")
        self.assertIsNotNone(stored)
        self.assertNotIn(stored[1], ("1", "2", "3"), "the choice is stored in the clear")
        self.wine.stop(proc)

        with self.subTest(action="exit"):
            before = self.wine.startup_links()
            proc, widget = self.start(100, 120, "Add")
            instance = self.added_instance(before)
            self.double_click(400, 300)
            proc.wait(30)
            self.wine.wait_no_process()
            # The release after the double click must not bring the shortcut back.
            self.assertFalse(os.path.exists(self.link_path(instance)))
            self.assertEqual(self.wine.startup_links(), before)


if __name__ == "__main__":
    unittest.main()
