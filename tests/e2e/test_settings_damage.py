"""Damaged settings: sealed values truncated, bit-flipped, of the wrong type or sealed with
another key; a damaged installation key; "dir" missing, pointing nowhere, at a file or not a
string. The widget starts, shows only the errors that belong to each damage, and the
dialog's next close stores values that open again, except under a key that does not
unprotect, which it neither replaces nor seals under."""

import os
import re
import unittest

import harness
from harness import SETTINGS_KEY, dialog_texts

PICTURE_SIZE = (90, 60)
COLOURS = ((200, 30, 30), (30, 170, 50), (30, 50, 190), (220, 200, 30))
PLACEHOLDER_SIZE = (80, 32)
INSTANCE_ID = "61"

# The order in which the dialog loads its values; "checked" is read under that name.
LOAD_ORDER = ("port", "addres", "login", "password", "period", "checked", "first")
TEXT_NAMES = LOAD_ORDER[:5]
# Sound values as a closed dialog leaves them: no proxy server (so fetches go direct), the
# double click on "Open home page" ("2"), the first-run import done ("2").
SOUND = {"port": "8080", "addres": "", "login": "user", "password": "pw", "period": "3600",
         "checked": "2", "first": "2"}
# After a close with every text field empty and no radio button checked.
EMPTIED = {"port": "", "addres": "", "login": "", "password": "", "period": "", "first": "2"}
# The close's error box under a key that does not unprotect; the cause is the system's text.
KEY_UNUSABLE = re.compile(
    r'^The settings key \(the value "key"\) cannot be used: (?P<cause>[^\n]*[^.\n])\. Nothing is '
    r"saved; TovSetup\.exe /reset-key makes a new key, and the settings sealed under this one "
    r"are then lost\.$")


# --- damage to the hex text of a sealed value ------------------------------------------
# The text: IV (16 digits), MAC (16), pad count (2), ciphertext (16 per block).

def flip(hex_text, digit):
    """One bit of the digit at that place changed; the text stays upper-case hex."""
    value = int(hex_text[digit], 16) ^ 0x4
    return hex_text[:digit] + "%X" % value + hex_text[digit + 1:]


def truncations(hex_text):
    """A different cut for each value: odd length, a block short, IV and MAC only, the IV
    alone, nothing at all."""
    return (hex_text[:-1], hex_text[:-16] if len(hex_text) > 34 else hex_text[:33],
            hex_text[:32], hex_text[:16], "")


def bit_flips(hex_text):
    """A flipped bit in the IV, the MAC or the ciphertext, and lower-case digits, which the
    store never writes."""
    last = len(hex_text) - 1
    return (flip(hex_text, 3), flip(hex_text, 20), flip(hex_text, last), hex_text.lower())


def with_pad_count(hex_text, count):
    return hex_text[:32] + "%02X" % count + hex_text[34:]


class SettingsDamageTest(harness.WineTestCase):

    def setUp(self):
        super().setUp()
        self.dir_value = "C:\\Tov"
        picture = harness.quadrant_picture(PICTURE_SIZE, COLOURS)
        answer = harness.http_answer("HTTP/1.1 200 OK", picture, ["Content-Type: image/png"])
        self.server = harness.ScriptedServer(lambda request, index: answer)
        self.addCleanup(self.server.close)

    # Helpers.

    def reset(self, dir_value="C:\\Tov"):
        """Sound values under the installation's key (made again if damaged) and "dir"."""
        if dir_value != self.dir_value:
            self.wine.reg_import(SETTINGS_KEY, {"dir": dir_value})
            self.dir_value = dir_value
        self.wine.seal({("Checked" if n == "checked" else n): v for n, v in SOUND.items()})

    def stored(self):
        return self.wine.reg_values(SETTINGS_KEY)

    def start(self, sixth=INSTANCE_ID):
        # Started in C:\Tov, so that paths without "dir" land on C:, inside the prefix.
        line = "%s http://127.0.0.1/page.html T 200 150 %s" % (self.server.url("/p.png"), sixth)
        pid = self.wine.start_tov_line(line)
        self.addCleanup(self.stop_quietly, pid)
        return pid

    def stop(self, pid):
        # Waits for the end itself.
        self.wine.inspect("kill", pid)

    def stop_quietly(self, pid):
        try:
            self.stop(pid)
        except harness.HarnessError:
            pass

    def expect_boxes(self, texts):
        """Each message in turn in the application's error box, and then no other."""
        for text in texts:
            box = self.wine.wait_dialog()
            self.assertEqual(box["text"], "Tov")
            self.assertEqual(dialog_texts(box), [text])
            self.wine.dismiss(box)

    def widget(self):
        # Shown only once no box is up: a box besides those expected fails here.
        return self.wine.wait_widget()

    def open_dialog_and_ask_to_close(self, widget):
        """Opens the dialog from the menu and closes it as the user would (WM_CLOSE)."""
        left, top = widget["rect"][:2]
        self.wine.open_menu(left + 5, top + 5)
        self.wine.xdotool("key", *(["Down"] * harness.MENU_STEPS["Settings..."] + ["Return"]))
        dialog = harness.wait_until(
            lambda: (self.wine.visible(harness.SETTINGS_CLASS) or [None])[0], 15, 0.3,
            "the settings dialog")
        self.wine.close_window(dialog["hwnd"])

    def open_and_close_dialog(self, widget, close_box=None):
        """As above; a close that fails shows close_box and leaves the dialog open."""
        self.open_dialog_and_ask_to_close(widget)
        if close_box:
            self.expect_boxes([close_box])
            self.assertTrue(self.wine.visible(harness.SETTINGS_CLASS),
                            "a failed close hid the dialog")
        else:
            harness.wait_until(lambda: not self.wine.visible(harness.SETTINGS_CLASS), 15, 0.3,
                               "the dialog to close")

    def open_dialog_and_fail_to_close(self, widget):
        """As open_and_close_dialog with a close that fails: the error box's text, whatever
        it is; the dialog is still open."""
        self.open_dialog_and_ask_to_close(widget)
        box = self.wine.wait_dialog()
        self.assertEqual(box["text"], "Tov")
        texts = dialog_texts(box)
        self.wine.dismiss(box)
        self.assertTrue(self.wine.visible(harness.SETTINGS_CLASS), "a failed close hid the dialog")
        self.assertEqual(len(texts), 1, texts)
        return texts[0]

    def assert_read_back(self, expected):
        got = self.wine.read_sealed(list(expected))
        self.assertEqual(got, expected)

    def assert_size(self, widget, size):
        left, top, right, bottom = widget["rect"]
        self.assertEqual((right - left, bottom - top), size)

    # Damaged sealed values.

    def test_damaged_values_read_as_empty_and_the_close_seals_them_again(self):
        """Every sealed value damaged at once: nothing opens, no box, the widget runs on its
        defaults; the close seals the dialog's (empty) fields again. "Checked" stays as it
        was, since the close writes it only while a radio button is checked."""
        def foreign(_stored):
            self.wine.seal_foreign({"Checked" if n == "checked" else n: v
                                    for n, v in SOUND.items()})
            return {}

        def cut(stored):
            return {n: truncations(stored[n][1])[i % 5] for i, n in enumerate(LOAD_ORDER)}

        def flipped(stored):
            damaged = {n: bit_flips(stored[n][1])[i % 4] for i, n in enumerate(LOAD_ORDER)}
            # A pad count above the text's length opens, to empty text.
            damaged["login"] = with_pad_count(stored["login"][1], 0x40)
            return damaged

        for kind, damage in (("truncated", cut), ("bit-flipped", flipped),
                             ("sealed with another key", foreign)):
            with self.subTest(kind=kind):
                self.reset()
                damaged = damage(self.stored())
                if damaged:
                    self.wine.reg_import(SETTINGS_KEY, damaged)
                checked_before = self.stored()["checked"]
                self.assertEqual(self.wine.read_sealed(LOAD_ORDER),
                                 {n: "" for n in LOAD_ORDER})
                pid = self.start()
                widget = self.widget()
                self.assert_size(widget, PICTURE_SIZE)
                self.open_and_close_dialog(widget)
                self.assert_read_back(dict(EMPTIED, checked=""))
                values = self.stored()
                self.assertEqual(values["checked"], checked_before)
                for name in TEXT_NAMES:
                    # Empty text sealed: IV, MAC and pad count, no blocks.
                    self.assertEqual(len(values[name][1]), 34, name)
                self.stop(pid)

    def test_changed_pad_count_opens_with_the_pad_characters(self):
        """The pad count is outside the MAC: "3600" sealed with four pad characters, its count
        set to 0, opens as "3600****", which the period's conversion refuses, at creation
        and at every close, which then leaves the dialog open."""
        self.reset()
        period = self.stored()["period"][1]
        self.wine.reg_import(SETTINGS_KEY, {"period": with_pad_count(period, 0)})
        self.assertEqual(self.wine.read_sealed(["period"]), {"period": "3600****"})
        self.start()
        message = "'3600****' is not a valid integer value."
        self.expect_boxes([message])
        widget = self.widget()
        self.assert_size(widget, PICTURE_SIZE)
        self.open_and_close_dialog(widget, close_box=message)
        # The close wrote every value before it failed; "first" is not rewritten.
        self.assert_read_back(dict(SOUND, period="3600****"))

    def test_value_of_another_type_stops_the_load_at_that_value(self):
        """A DWORD under a sealed name: "Invalid data type for '<name>'" in the error box
        while the dialog is created; the values after it are not loaded and nothing is
        applied. The close writes the fields as they stand, replacing the DWORD, except
        "Checked" when no radio button was loaded."""
        for position, name in enumerate(LOAD_ORDER):
            with self.subTest(name=name):
                self.reset()
                self.wine.reg_import(SETTINGS_KEY, {"Checked" if name == "checked" else name: 7})
                pid = self.start()
                self.expect_boxes(["Invalid data type for '%s'" % name])
                widget = self.widget()
                self.assert_size(widget, PICTURE_SIZE)
                self.open_and_close_dialog(widget)
                loaded = {n: (SOUND[n] if i < position else "") for i, n in enumerate(TEXT_NAMES)}
                if name == "checked":
                    kind = self.stored()["checked"][0]
                    self.assertEqual(kind, "REG_DWORD", "no radio was checked, yet it was written")
                    self.assert_read_back(dict(loaded, first="2"))
                else:
                    self.assert_read_back(dict(loaded, checked="2", first="2"))
                self.stop(pid)

    def test_damaged_installation_key_is_kept_and_the_close_changes_nothing(self):
        """A "key" that does not unprotect: every value reads as empty, with no box at start.
        The close shows why in the error box and stays open; no value changes, the key
        included, so once the key unprotects again every value opens as before."""
        self.reset()
        good = self.stored()["key"][1]
        even_half = len(good) // 4 * 2
        for kind, damaged, cause in (
                ("truncated", good[:even_half], None),
                ("bit-flipped", flip(good, len(good) - 5), None),
                ("DWORD", 1, "Invalid data type for 'key'")):
            with self.subTest(kind=kind):
                self.wine.reg_import(SETTINGS_KEY, {"key": good})
                self.reset()
                self.wine.reg_import(SETTINGS_KEY, {"key": damaged})
                before = self.stored()
                self.assertEqual(self.wine.read_sealed(LOAD_ORDER), {n: "" for n in LOAD_ORDER})
                pid = self.start()
                widget = self.widget()
                self.assert_size(widget, PICTURE_SIZE)
                box = self.open_dialog_and_fail_to_close(widget)
                match = KEY_UNUSABLE.match(box)
                self.assertIsNotNone(match, box)
                if cause:
                    self.assertEqual(match.group("cause"), cause)
                self.assertEqual(self.stored(), before)
                self.wine.reg_import(SETTINGS_KEY, {"key": good})
                self.assert_read_back(SOUND)
                self.stop(pid)

    # The installation folder.

    def test_dir_missing_puts_the_work_files_at_the_drive_root(self):
        self.reset()
        self.wine.reg_delete(SETTINGS_KEY, "dir")
        before = set(os.listdir(self.wine.drive_c()))
        self.start("Add")
        widget = self.widget()
        # The picture came through C:\<id>.bmp and C:\<id>_.bmp, both gone again.
        self.assert_size(widget, PICTURE_SIZE)
        self.wine.park_pointer()
        self.wine.wait_colours(widget["rect"], COLOURS)
        self.assertEqual(set(os.listdir(self.wine.drive_c())), before)
        links = self.wine.startup_links()
        self.assertEqual(len(links), 1, links)
        link = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), links[0]))
        # "\Tov.Exe", which the shell link resolves against the current drive.
        self.assertIn(link["path"], ("\\Tov.Exe", "C:\\Tov.Exe"))
        self.open_and_close_dialog(widget)
        self.assert_read_back(SOUND)

    def test_dir_that_cannot_take_files_keeps_the_placeholder(self):
        """A folder that does not exist, or a "dir" that names a file: the body cannot be
        written, nothing converts, the placeholder stays; no box, and nothing appears there."""
        drive = self.wine.drive_c()
        missing = os.path.join(drive, "Missing")
        a_file = os.path.join(drive, "NotAFolder")
        with open(a_file, "wb") as f:
            f.write(b"a file, not a folder")
        for kind, dir_value in (("missing", "C:\\Missing"), ("a file", "C:\\NotAFolder")):
            with self.subTest(kind=kind):
                self.reset(dir_value)
                before = set(os.listdir(drive))
                requests = self.server.count()
                pid = self.start()
                widget = self.widget()
                self.server.wait_requests(requests + 1)
                self.assert_size(widget, PLACEHOLDER_SIZE)
                self.assertFalse(os.path.exists(missing))
                with open(a_file, "rb") as f:
                    self.assertEqual(f.read(), b"a file, not a folder")
                self.assertEqual(set(os.listdir(drive)), before)
                self.open_and_close_dialog(widget)
                self.assert_read_back(SOUND)
                self.stop(pid)

    def test_dir_of_another_type_shows_the_error_and_the_widget_goes_on(self):
        """"Invalid data type for 'dir'" (no full stop); creation stops before the arguments
        are taken: the widget shows the placeholder at 622, 292, fetches nothing and writes no
        shortcut, even on "Add"; the dialog still works."""
        self.reset()
        self.wine.reg_import(SETTINGS_KEY, {"dir": 5})
        self.start("Add")
        self.expect_boxes(["Invalid data type for 'dir'"])
        widget = self.widget()
        self.assertEqual(widget["rect"], [622, 292, 622 + 80, 292 + 32])
        self.assertEqual(self.wine.startup_links(), [])
        self.assertEqual(self.server.count(), 0)
        self.open_and_close_dialog(widget)
        self.assert_read_back(SOUND)


if __name__ == "__main__":
    unittest.main()
