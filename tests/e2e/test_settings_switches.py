"""The settings dialog's switches: a check box for each, showing the sealed value when the dialog
opens, sealed by its close with the other values and applied to the widget at once."""

import unittest

import harness

BS_TYPEMASK = 0xF
BS_AUTOCHECKBOX = 0x3
HTTPS_BOX = "Fetch https pictures"
FIT_BOX = "Fit large pictures to the screen"
# Larger than the screen's work area, so that the fit switch shows at the widget's size.
PICTURE_SIZE = (2000, 1500)
COLOURS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 210, 40))


class SettingsSwitchesTest(harness.WineTestCase):

    def wait_client(self, size, what):
        def probe():
            widgets = self.wine.visible(harness.WIDGET_CLASS)
            return widgets[0] if widgets and widgets[0]["client"] == list(size) else None
        try:
            return harness.wait_until(probe, 30, 0.3, what)
        except harness.HarnessError:
            raise harness.HarnessError("widget windows %s, expected client %s" % (
                [w["client"] for w in self.wine.visible(harness.WIDGET_CLASS)], size))

    def open_dialog(self, widget):
        self.wine.choose(widget, "Settings...")
        return harness.wait_until(
            lambda: (self.wine.visible(harness.SETTINGS_CLASS) or [None])[0], 15, 0.3,
            "the settings dialog")

    def close_dialog(self, dialog):
        self.wine.close_window(dialog["hwnd"])
        harness.wait_until(lambda: not self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                           "the settings dialog to close")

    def boxes(self):
        """{text: checked} of the open dialog's check boxes, read now."""
        dialog = self.wine.visible(harness.SETTINGS_CLASS)[0]
        boxes = {c["text"]: c["checked"] for c in dialog["children"]
                 if c["class"].lower() == "button" and c["style"] & BS_TYPEMASK == BS_AUTOCHECKBOX}
        # The boxes of the other switches are there too; these cases look at two.
        self.assertIn(HTTPS_BOX, boxes)
        return {text: boxes[text] for text in (HTTPS_BOX, FIT_BOX) if text in boxes}

    def test_the_boxes_show_the_sealed_switches_and_a_close_seals_and_applies_them(self):
        # As the installer leaves a new installation: every switch on.
        self.wine.seal({"https": "1", "fit": "1"})
        left, top, right, bottom = self.wine.inspect("workarea")["work"]
        work_width, work_height = right - left, bottom - top
        # Width decides on this screen: the picture fitted to the work area's width.
        self.assertLessEqual(work_width * PICTURE_SIZE[1], work_height * PICTURE_SIZE[0])
        fitted = (work_width, round(PICTURE_SIZE[1] * work_width / PICTURE_SIZE[0]))
        picture = harness.quadrant_picture(PICTURE_SIZE, COLOURS)
        server = harness.ScriptedServer(lambda request, index: harness.http_answer(
            "HTTP/1.1 200 OK", picture, ["Content-Type: image/png"]))
        self.addCleanup(server.close)
        proc = self.wine.start_tov(server.url("/p.png"), "http://127.0.0.1/", "T", "0", "0", "61")
        self.addCleanup(self.wine.stop, proc)
        widget = self.wait_client(fitted, "the picture fitted to the work area")

        dialog = self.open_dialog(widget)
        self.assertEqual(self.boxes(), {HTTPS_BOX: True, FIT_BOX: True})
        self.wine.click(dialog["hwnd"], FIT_BOX)
        self.assertEqual(self.boxes(), {HTTPS_BOX: True, FIT_BOX: False})
        self.close_dialog(dialog)
        # Applied at once: the picture at its own size, without a refresh.
        widget = self.wait_client(PICTURE_SIZE, "the picture at its own size")
        self.assertEqual(self.wine.read_sealed(["https", "fit"]), {"https": "1", "fit": "0"})
        self.assertEqual(server.count(), 1)

        # Changed from outside while the dialog is hidden (as TovSetup /set does): the next
        # show has it; a close that changes nothing seals the same again.
        self.wine.seal({"https": "0"})
        dialog = self.open_dialog(widget)
        self.assertEqual(self.boxes(), {HTTPS_BOX: False, FIT_BOX: False})
        self.close_dialog(dialog)
        self.assertEqual(self.wine.read_sealed(["https", "fit"]), {"https": "0", "fit": "0"})

        dialog = self.open_dialog(widget)
        self.wine.click(dialog["hwnd"], FIT_BOX)
        self.close_dialog(dialog)
        self.wait_client(fitted, "the picture fitted again")
        self.assertEqual(self.wine.read_sealed(["https", "fit"]), {"https": "0", "fit": "1"})


if __name__ == "__main__":
    unittest.main()
