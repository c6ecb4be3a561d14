"""The startup shortcut: written on "Add", read back through IShellLinkA, and the widget it
brings back."""

import os
import re
import time
import unittest

import harness

LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)


class ShortcutTest(harness.WineTestCase):

    def new_link(self, before):
        """(InstanceId, link fields, file name) of the one link written since `before`."""
        added = sorted(set(self.wine.startup_links()) - set(before))
        self.assertEqual(len(added), 1, "links written: %s" % added)
        match = LINK_NAME.match(added[0])
        self.assertIsNotNone(match, added[0])
        fields = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), added[0]))
        return match.group(1), fields, added[0]

    def test_add_writes_the_shortcut_with_the_arguments_as_given(self):
        for left, top in (("100", "200"), ("-40", "10"), ("$20", "0x20")):
            with self.subTest(left=left, top=top):
                before = self.wine.startup_links()
                proc = self.wine.start_tov("U", "P", "T", left, top, "Add")
                try:
                    self.wine.wait_widget()
                    instance_id, link, _ = self.new_link(before)
                    self.assertEqual(link["path"], "C:\\Tov\\Tov.Exe")
                    # Arguments 4 and 5 keep the command line's own text.
                    self.assertEqual(link["arguments"],
                                     "U P T %s %s %s" % (left, top, instance_id))
                    self.assertEqual(link["working_dir"], "C:\\Tov")
                    self.assertEqual(link["show_cmd"], 1)
                    self.assertEqual(link["icon_location"], "")
                    self.assertEqual(link["icon_index"], 0)
                    self.assertEqual(link["description"], "tov_" + instance_id)
                    self.assertEqual(link["hotkey"], 0)
                finally:
                    self.wine.stop(proc)

    def test_sixth_argument_other_than_add_writes_no_shortcut(self):
        # "Add" is compared exactly: "add" is taken as an identity.
        self.wine.start_tov("U", "P", "T", "100", "200", "add")
        widget = self.wine.wait_widget()
        self.assertEqual(widget["rect"][:2], [100, 200])
        self.assertEqual(self.wine.startup_links(), [])

    def test_start_from_the_shortcut_keeps_the_identity(self):
        # An item with a blank must come back whole: the line quotes it.
        for third, written in (("T", "T"), ('"a b"', '"a b"')):
            with self.subTest(third=third):
                before = self.wine.startup_links()
                first = self.wine.start_tov_line("U P %s 100 200 Add" % third)
                try:
                    self.wine.wait_widget()
                    instance_id, link, name = self.new_link(before)
                    self.assertEqual(link["arguments"],
                                     "U P %s 100 200 %s" % (written, instance_id))
                finally:
                    self.wine.stop(first)
                path = os.path.join(self.wine.startup_dir(), name)
                with open(path, "rb") as f:
                    content = f.read()

                # As the shell does at logon: the link's own argument line, in its folder.
                again = self.wine.start_tov_line(link["arguments"], link["working_dir"])
                try:
                    widget = self.wine.wait_widget()
                    self.assertEqual(widget["rect"][:2], [100, 200])
                    self.assertEqual(sorted(self.wine.startup_links()), sorted(before + [name]))
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), content, "the shortcut was rewritten")
                finally:
                    self.wine.stop(again)

    def test_quote_inside_an_argument_opens_a_stretch(self):
        self.wine.start_tov_line('U P x"a b"y 100 200 Add')
        self.wine.wait_widget()
        instance_id, link, _ = self.new_link([])
        self.assertEqual(link["arguments"], 'U P "xa by" 100 200 ' + instance_id)

    def test_widgets_added_at_the_same_tick_get_shortcuts_of_their_own(self):
        # The tick count cannot be set from here; a first widget shows where it stands against
        # this clock. Around the ticks at which two more widgets will read it, nearly every
        # number has a shortcut already (runs of 998, two free between), so both meet existing
        # ones, and two that start in one run meet the same ones: each must take a number
        # that has none, and not the one the other took.
        started = time.monotonic()
        first = self.wine.start_tov("U", "P", "T", "100", "200", "Add")
        self.wine.wait_widget()
        first_id, _, first_name = self.new_link([])
        self.wine.stop(first)
        offset = int(first_id) - int(started * 1000)
        folder = self.wine.startup_dir()
        with open(os.path.join(folder, first_name), "rb") as f:
            content = f.read()
        predicted = int((time.monotonic() + 0.5) * 1000) + offset
        for number in range(predicted - 3000, predicted + 3000):
            name = "tov_%d.lnk" % (number % 2**32)
            if number % 1000 < 998 and name != first_name:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
        before = self.wine.startup_links()

        # At once; the prefix's end stops them.
        for left in (300, 500):
            self.wine.start_tov("U", "P", "T", left, "200", "Add")
        harness.wait_until(lambda: len(self.wine.visible(harness.WIDGET_CLASS)) == 2, 60, 0.3,
                           "two widgets")
        added = sorted(set(self.wine.startup_links()) - set(before))
        self.assertEqual(len(added), 2, "links written: %s" % added)
        lefts = []
        for name in added:
            items = self.wine.read_lnk(os.path.join(folder, name))["arguments"].split(" ")
            self.assertEqual(items[:3] + items[4:], ["U", "P", "T", "200",
                                                    LINK_NAME.match(name).group(1)], name)
            lefts.append(items[3])
        # Each widget's own shortcut: neither wrote over the other's.
        self.assertEqual(sorted(lefts), ["300", "500"])
        for name in before:
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), content, "%s was rewritten" % name)


if __name__ == "__main__":
    unittest.main()
