"""Start-up: the command line and the widget window as it first shows."""

import unittest

import harness
from harness import (DIALOG_CLASS, WS_CAPTION, WS_EX_APPWINDOW, WS_EX_TOPMOST, WS_THICKFRAME,
                     dialog_buttons, dialog_has_icon, dialog_texts)

MUST_RUN_FROM_IE = "You must run program from IE (Add to desktop)"


class StartupTest(harness.WineTestCase):

    def assert_centred(self, window):
        left, top, right, bottom = window["rect"]
        centre = ((left + right) // 2, (top + bottom) // 2)
        screen = harness.SCREEN_SIZE
        self.assertLessEqual(abs(centre[0] - screen[0] // 2), 2, window["rect"])
        self.assertLessEqual(abs(centre[1] - screen[1] // 2), 2, window["rect"])

    def test_fewer_than_six_arguments_show_the_message_and_end(self):
        # "" where an argument would begin vanishes, so the last line holds only five.
        for line in ("", "U P T 100 200", 'U P "" 100 200 Add'):
            with self.subTest(line=line):
                self.wine.start_tov_line(line)
                box = self.wine.wait_dialog()
                self.assertEqual(box["text"], "Tov")
                self.assertEqual(dialog_texts(box), [MUST_RUN_FROM_IE])
                self.assertEqual(dialog_buttons(box), ["OK"])
                self.assertFalse(dialog_has_icon(box), box)
                self.assert_centred(box)
                _, wins = self.wine.windows()
                shown = [w for w in wins if w["visible"] and w["class"] != DIALOG_CLASS]
                self.assertEqual(shown, [], "a window besides the message is shown")
                self.wine.click(box["hwnd"], "OK")
                self.wine.wait_no_process()
                self.assertEqual(self.wine.startup_links(), [])

    def test_widget_is_a_borderless_topmost_window_without_taskbar_button(self):
        self.wine.start_tov("U", "P", "T", "100", "200", "Add")
        widget = self.wine.wait_widget()
        self.assertEqual(widget["style"] & (WS_CAPTION | WS_THICKFRAME), 0,
                         "style %#x" % widget["style"])
        self.assertTrue(widget["exstyle"] & WS_EX_TOPMOST, "exstyle %#x" % widget["exstyle"])
        self.assertFalse(widget["exstyle"] & WS_EX_APPWINDOW)

        # The hidden application window owns the widget and carries the taskbar style:
        # tool window, window edge and topmost, nothing else.
        _, wins = self.wine.windows()
        owners = [w for w in wins if w["hwnd"] == widget["owner"]]
        self.assertEqual(len(owners), 1, "the widget's owner is not among Tov's windows")
        owner = owners[0]
        self.assertFalse(owner["visible"])
        self.assertEqual(owner["text"], "Tov")
        # Class names as automation scripts find them: one widget window a process.
        self.assertEqual(owner["class"], harness.APPLICATION_CLASS)
        self.assertEqual(widget["class"], harness.WIDGET_CLASS)
        self.assertEqual(widget["text"], "Form1")
        self.assertEqual(owner["exstyle"], 0x188, "owner exstyle %#x" % owner["exstyle"])

    def test_positions_in_every_integer_form(self):
        for left, top, x, y in (("100", "200", 100, 200), ("-40", "10", -40, 10),
                                ("$20", "0x20", 32, 32)):
            with self.subTest(left=left, top=top):
                proc = self.wine.start_tov("U", "P", "T", left, top, "7")
                try:
                    widget = self.wine.wait_widget()
                    self.assertEqual(widget["rect"][:2], [x, y])
                finally:
                    self.wine.stop(proc)

    def test_bad_position_shows_the_error_and_keeps_the_default_place(self):
        self.wine.start_tov("U", "P", "T", "12px", "200", "Add")
        box = self.wine.wait_dialog()
        self.assertEqual(box["text"], "Tov")
        self.assertEqual(dialog_texts(box), ["'12px' is not a valid integer value."])
        self.assertEqual(dialog_buttons(box), ["OK"])
        self.assertTrue(dialog_has_icon(box), "the error box has no icon")
        self.wine.click(box["hwnd"], "OK")
        widget = self.wine.wait_widget()
        self.assertEqual(widget["rect"][:2], [622, 292])
        self.assertEqual(self.wine.startup_links(), [], "a shortcut without identity")

    def test_refused_identity_ends_after_the_error_box(self):
        # An identity that cannot be part of a file name: no window, refresh, work file or
        # shortcut may follow the box, and the process ends once it is dismissed.
        server = harness.ScriptedServer(
            lambda request, index: harness.http_answer("HTTP/1.1 404 Not Found", b"no"))
        self.addCleanup(server.close)
        for sixth in ("a|b", "..", "C:x"):
            with self.subTest(sixth=sixth):
                proc = self.wine.start_tov(server.url("/pic.png"), "P", "T", "100", "200", sixth)
                box = self.wine.wait_dialog()
                self.assertEqual(dialog_texts(box),
                                 ["'%s' is not a valid instance identifier." % sixth])
                self.assertTrue(dialog_has_icon(box), "the error box has no icon")
                _, wins = self.wine.windows()
                shown = [w for w in wins if w["visible"] and w["class"] != DIALOG_CLASS]
                self.assertEqual(shown, [], "a window besides the error box is shown")
                self.wine.dismiss(box)
                self.assertEqual(proc.wait(30), 1)
                self.wine.wait_no_process()
                self.assertEqual(server.requests, [], "a refresh ran")
                self.assertEqual(self.wine.startup_links(), [])
                self.assertEqual(self.wine.work_files(), [])

    def test_failed_first_refresh_shows_the_placeholder(self):
        url = "http://127.0.0.1:%d/none.png" % harness.free_port()
        self.wine.start_tov(url, "http://127.0.0.1/", "T", "300", "300", "Add")
        widget = self.wine.wait_widget()
        left, top, right, bottom = widget["rect"]
        self.assertEqual((right - left, bottom - top), (80, 32))

        # Its ground colour on the screen; what the bitmap says is the unit tests' to check,
        # since text in pixels depends on the machine's fonts.
        def blue_ground():
            shot = self.wine.grab(widget["rect"])
            return harness.pixel_share(shot, lambda p: p == (0x66, 0x99, 0xCC)) > 0.6
        harness.wait_until(blue_ground, 10, 0.3, "the placeholder's blue ground on screen")


if __name__ == "__main__":
    unittest.main()
