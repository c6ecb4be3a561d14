"""The settings dialog's own window: OK and Cancel behind the buttons switch, its place on the
screen, and the field a close refuses."""

import unittest

import harness

WM_KEYDOWN = 0x0100
WM_CHAR = 0x0102
EM_SETSEL = 0x00B1
VK_ESCAPE = 0x1B
IDOK = 1
IDCANCEL = 2
PORT_ID = 100
PERIOD_ID = 108
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))


class SettingsDialogTest(harness.WineTestCase):

    def start(self, left, top):
        picture = harness.quadrant_picture((40, 30), COLOURS)
        server = harness.ScriptedServer(lambda request, index: harness.http_answer(
            "HTTP/1.1 200 OK", picture, ["Content-Type: image/png"]))
        self.addCleanup(server.close)
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", left, top, "61")
        self.addCleanup(self.wine.stop, proc)
        return self.wine.wait_widget()

    def open_dialog(self, widget):
        self.wine.choose(widget, "Settings...")
        return harness.wait_until(
            lambda: (self.wine.visible(harness.SETTINGS_CLASS) or [None])[0], 15, 0.3,
            "the settings dialog")

    def wait_hidden(self):
        harness.wait_until(lambda: not self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                           "the settings dialog to close")

    def control(self, control_id):
        dialog = self.wine.visible(harness.SETTINGS_CLASS)[0]
        return next(c for c in dialog["children"] if c["id"] == control_id)

    def type_into(self, control_id, text):
        """Replaces the field's text as typing over it would. Posted, so the keys take the
        dialog's own message loop, in order with what is posted after them; the test proves
        the dialog's reaction, not the keyboard. (Another process cannot read an edit box's
        text: what was typed shows in what the dialog stores.)"""
        hwnd = self.control(control_id)["hwnd"]
        self.wine.post_message(hwnd, EM_SETSEL, 0, 0xFFFFFFFF)
        for c in text:
            self.wine.post_message(hwnd, WM_CHAR, ord(c))

    def test_with_the_buttons_switch_esc_leaves_a_change_unsaved_and_ok_saves_it(self):
        self.wine.seal({"buttons": "1", "period": "60"})
        widget = self.start(0, 0)
        self.open_dialog(widget)
        self.assertTrue(self.control(IDOK)["visible"])
        self.assertTrue(self.control(IDCANCEL)["visible"])

        self.type_into(PERIOD_ID, "90")
        # Esc as the dialog manager reads it from the loop: IDCANCEL, as Cancel sends.
        self.wine.post_message(self.control(PERIOD_ID)["hwnd"], WM_KEYDOWN, VK_ESCAPE)
        self.wait_hidden()
        self.assertEqual(self.wine.read_sealed(["period"]), {"period": "60"})

        self.open_dialog(widget)
        self.type_into(PERIOD_ID, "90")
        self.wine.click(self.wine.visible(harness.SETTINGS_CLASS)[0]["hwnd"], "OK")
        self.wait_hidden()
        self.assertEqual(self.wine.read_sealed(["period"]), {"period": "90"})

    def test_at_the_right_edge_it_opens_on_the_screen_and_a_refused_field_has_the_focus(self):
        left, top, right, bottom = self.wine.inspect("workarea")["work"]
        # Wholly on the screen itself, so that the widget stays where it was put.
        widget = self.start(right - 60, top + 100)
        dialog = self.open_dialog(widget)
        d_left, d_top, d_right, d_bottom = dialog["rect"]
        self.assertGreaterEqual(d_left, left)
        self.assertLessEqual(d_right, right)
        self.assertEqual(d_right, right)  # moved no further than it must
        self.assertEqual(d_top, top + 100)
        self.assertLessEqual(d_bottom, bottom)

        self.type_into(PORT_ID, "80x")
        self.wine.close_window(dialog["hwnd"])
        box = self.wine.wait_dialog()
        self.assertIn("'80x' is not a valid integer value", " ".join(harness.dialog_texts(box)))
        self.wine.dismiss(box)
        port = self.control(PORT_ID)

        def focused():
            shown = self.wine.visible(harness.SETTINGS_CLASS)
            return shown and shown[0]["focus"] == port["hwnd"]
        harness.wait_until(focused, 15, 0.3, "the port field to have the focus")
        self.assertEqual(self.control(PORT_ID)["selection"], [0, 3])


if __name__ == "__main__":
    unittest.main()
