"""TovSetup.exe under Wine: install, the browser's "Add to desktop" entry, /set, upgrade and
uninstall, in a fresh prefix each."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness
from setup_helpers import (ADD_NAME, ADD_SHORTCUT, BAD_COMMAND_LINE, DONE, DOWNLOAD,
                           EXTENSION_FOLDER, EXTENSION_RECORD, EXTENSION_XPI, FAILED, HOST_MANIFESTS, HOST_NAME,
                           INTERNET_SETTINGS, MENU_KEY, PAGE_NAME, SEALED_ONE_BLOCK, SETTINGS_KEY,
                           SETUP_NAME, SETUP_WINDOW_TITLE, UNINSTALL_KEY, SetupTestCase)

LINK_NAME = re.compile(r"^tov_(\d{1,10})\.lnk$", re.IGNORECASE)
PROGRAM_FILES = ["Tov.Exe", "libmcl-2.2.5.dll", HOST_NAME, SETUP_NAME, PAGE_NAME, ADD_NAME]
OUR_FILES = sorted(PROGRAM_FILES + sorted(set(HOST_MANIFESTS.values())))
# Where a first start's proxy import is seen: a host that only a proxy can reach.
UNREACHABLE_IMAGE = "http://tov-image.invalid/p.png"


def not_found(request, index):
    return harness.http_answer("HTTP/1.1 404 Not Found")


class SetupTest(SetupTestCase):

    def start_widget(self, folder, arguments):
        """Starts the installation's Tov.Exe with exactly this argument line; Windows pid."""
        return self.wine.spawn_line(folder + "\\Tov.Exe " + arguments, folder)

    def widgets(self):
        _, wins = self.wine.windows()
        return [w for w in wins if w["class"] == harness.WIDGET_CLASS and w["visible"]]

    def wait_widgets(self, count):
        return self.wine.wait_windows(
            lambda wins: (lambda shown: shown if len(shown) == count else None)(
                [w for w in wins if w["class"] == harness.WIDGET_CLASS and w["visible"]]),
            what="%d widget windows" % count)

    def links(self):
        return [n for n in self.wine.startup_links() if LINK_NAME.match(n)]

    def lnk(self, name):
        return self.wine.read_lnk(os.path.join(self.wine.startup_dir(), name))

    def serve(self):
        server = harness.ScriptedServer(not_found)
        self.addCleanup(server.close)
        return server

    # Install.

    def test_silent_install_writes_the_files_the_settings_and_the_entries(self):
        out = self.setup_ok("/S")
        # Each key's values in one reg.exe run.
        settings = self.wine.reg_values(SETTINGS_KEY)
        folder = settings["dir"][1]
        # The user's own programs folder, kept without a trailing backslash.
        self.assertRegex(folder, r"^C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Tov$")
        self.assertIn("Tov is installed in " + folder + ".", out)
        self.assertEqual(settings["dir"][0], "REG_SZ")
        extension = [EXTENSION_FOLDER, EXTENSION_RECORD, EXTENSION_XPI] if self.extension else []
        self.assertEqual(self.installed_files(folder), sorted(OUR_FILES + extension))
        for name in ("Tov.Exe", "libmcl-2.2.5.dll", HOST_NAME, SETUP_NAME, ADD_NAME):
            with open(os.path.join(self.unix(folder), name), "rb") as installed, \
                    open(os.path.join(self.unix(DOWNLOAD), name), "rb") as downloaded:
                self.assertEqual(installed.read(), downloaded.read(), name)

        self.assertRegex(settings["key"][1], r"^[0-9A-F]+$")
        self.assertRegex(settings["first"][1], SEALED_ONE_BLOCK)
        self.assertEqual(self.sealed("first"), "1")
        for switch in harness.SWITCHES:
            self.assertRegex(settings[switch][1], SEALED_ONE_BLOCK)
            self.assertEqual(self.sealed(switch), "1")

        menu = self.wine.reg_values(MENU_KEY)
        self.assertEqual(menu.get("(default)"), ("REG_SZ", folder + "\\" + PAGE_NAME))
        self.assertEqual(menu.get("contexts"), ("REG_DWORD", "0x2"))

        uninstall = self.wine.reg_values(UNINSTALL_KEY)
        setup = '"%s\\%s"' % (folder, SETUP_NAME)
        expected = {
            "DisplayName": "Tov", "Publisher": "Corvane", "InstallLocation": folder,
            "DisplayIcon": folder + "\\Tov.Exe", "UninstallString": setup + " /uninstall",
            "QuietUninstallString": setup + " /uninstall /S",
        }
        for name, value in expected.items():
            self.assertEqual(uninstall.get(name.lower(), (None, None))[1], value, name)
        self.assertEqual(uninstall["displayversion"][1], harness.required_env("TOV_VERSION"))
        size = sum(os.path.getsize(os.path.join(self.unix(folder), n)) for n in PROGRAM_FILES)
        self.assertEqual(int(uninstall["estimatedsize"][1], 16), (size + 1023) // 1024)
        for name in ("NoModify", "NoRepair"):
            self.assertEqual(uninstall.get(name.lower()), ("REG_DWORD", "0x1"))

        # The Add window from the Start menu.
        self.assertIn(ADD_SHORTCUT, os.listdir(self.programs_dir()))
        link = self.wine.read_lnk(os.path.join(self.programs_dir(), ADD_SHORTCUT))
        self.assertEqual(link["path"], folder + "\\" + ADD_NAME)
        self.assertEqual(link["working_dir"], folder)
        self.assertIn('"Tov - Add a picture" from the Start menu', out)

        # The browsers find the installed host, and only our extension may talk to it.
        for key, manifest in HOST_MANIFESTS.items():
            self.assertEqual(self.default_value(key), ("REG_SZ", folder + "\\" + manifest), key)
            with open(os.path.join(self.unix(folder), manifest), encoding="utf-8") as f:
                content = json.load(f)
            self.assertEqual(content["path"], folder + "\\" + HOST_NAME)
            self.assertEqual(content["type"], "stdio")

    def test_first_start_after_install_takes_over_the_browsers_proxy(self):
        proxy = self.serve()
        self.wine.reg_add(INTERNET_SETTINGS, "ProxyEnable", 1, "REG_DWORD")
        self.wine.reg_add(INTERNET_SETTINGS, "ProxyServer", "127.0.0.1:%d" % proxy.port)
        folder = self.install()
        self.start_widget(folder, UNREACHABLE_IMAGE + " http://tov-image.invalid/ T 10 10 1")
        self.wait_widgets(1)
        # Only through the imported proxy can the request reach anything.
        request = proxy.wait_requests(1)[0]
        self.assertEqual(request.target, UNREACHABLE_IMAGE)

    # The browser's entry.

    def test_the_entrys_script_quotes_and_encodes_each_argument(self):
        folder = self.install()
        cases = [
            # image, page, x, y -> the line
            ("http://h/a.png", "http://h/", 10, 20,
             '"http://h/a.png" "http://h/" "IE" "10" "20" "Add"'),
            ('http://h/a b"c.png', 'http://h/p?q="x y"', -40, 0,
             '"http://h/a%20b%22c.png" "http://h/p?q=%22x%20y%22" "IE" "-40" "0" "Add"'),
            ("http://h/caf\u00e9\t1.png", "http://h/%41%", 12.6, 7.4,
             '"http://h/caf%C3%A9%091.png" "http://h/%41%" "IE" "13" "7" "Add"'),
        ]
        driver = "\n".join("WScript.Echo(tovArguments(%s, %s, %s, %s));" % (
            json.dumps(image), json.dumps(page), x, y)
            for image, page, x, y, _ in cases)
        self.assertEqual(self.run_script(folder, driver), [c[4] for c in cases])

    def test_add_to_desktop_starts_a_widget_that_writes_its_shortcut(self):
        server = self.serve()
        # A folder with a blank: the script starts the program by its full path.
        folder = self.install("/D=C:\\My Apps\\Tov")
        self.assertEqual(folder, "C:\\My Apps\\Tov")
        image = server.url('/a b"c\u00e9.png')
        page = server.url('/page?q="x y"')
        self.choose_add_to_desktop(folder, image, page, 120, 140)

        widget = self.wait_widgets(1)[0]
        self.assertEqual(widget["rect"][:2], [120, 140])
        names = self.links()
        self.assertEqual(len(names), 1, names)
        instance_id = LINK_NAME.match(names[0]).group(1)
        link = self.lnk(names[0])
        self.assertEqual(link["path"], folder + "\\Tov.Exe")
        self.assertEqual(link["working_dir"], folder)
        encoded_image = server.url("/a%20b%22c%C3%A9.png")
        encoded_page = server.url("/page?q=%22x%20y%22")
        self.assertEqual(link["arguments"], "%s %s IE 120 140 %s" % (
            encoded_image, encoded_page, instance_id))
        # The picture is asked for at the address it had, with its page as Referer.
        request = server.wait_requests(1)[0]
        self.assertEqual(request.target, "/a%20b%22c%C3%A9.png")
        self.assertEqual(request.headers("Referer"), [encoded_page])

    # /set.

    def test_set_seals_the_dialogs_values_and_the_widget_uses_them(self):
        folder = self.install()
        self.setup_ok("/S", "/set", "period", "60")
        self.assertRegex(self.raw(SETTINGS_KEY, "period"), SEALED_ONE_BLOCK)
        self.assertEqual(self.sealed("period"), "60")

        # A proxy and a short period, as an administrator would provision them: the
        # dialog loads them at start-up and the widget fetches through that proxy, again
        # and again. (Setting a proxy ends the first-run import, which would replace it.)
        proxy = self.serve()
        for name, value in (("addres", "127.0.0.1"), ("port", str(proxy.port)),
                            ("period", "2")):
            self.setup_ok("/S", "/set", name, value)
        self.assertEqual(self.sealed("first"), "2")
        self.start_widget(folder, UNREACHABLE_IMAGE + " http://tov-image.invalid/ T 10 10 1")
        requests = proxy.wait_requests(3, timeout=40)
        self.assertEqual({r.target for r in requests}, {UNREACHABLE_IMAGE})

    def test_set_refuses_other_names_and_unusable_values(self):
        self.install()
        before = self.values(SETTINGS_KEY)
        cases = [
            (("/set", "dir", "C:\\elsewhere"), "'dir' cannot be set; the names are port, "
                                               "addres, login, password, period, Checked, first, "
                                               "https, fit, animate, transparent, fullscreen, pause, fresh, buttons, options"),
            (("/set", "key", "00"), "'key' cannot be set"),
            (("/set", "period", "1min"), "'1min' is not a valid integer value"),
            (("/set", "period"), "/set needs a name and a value"),
            (("/set", "https", "yes"), "'yes' is not a valid value for https: use 0 (off) or 1 "
                                       "(on)"),
            (("/set", "https", ""), "'' is not a valid value for https"),
            (("/set", "fit", "2"), "'2' is not a valid value for fit: use 0 (off) or 1 (on)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                rc, out, err = self.setup("/S", *args)
                self.assertEqual(rc, BAD_COMMAND_LINE)
                self.assertIn(message, err)
        after = self.values(SETTINGS_KEY)
        self.assertEqual(after, before)
        self.assertNotIn("period", after)

    # A settings key that does not unprotect.

    def test_reset_key_sets_an_unusable_key_aside_and_starts_afresh(self):
        self.install()
        self.setup_ok("/S", "/set", "period", "60")
        self.setup_ok("/S", "/set", "addres", "proxy.example")
        good = self.raw(SETTINGS_KEY, "key")

        # A key that unprotects is kept: a new one would lose every sealed setting.
        rc, out, err = self.setup("/S", "/reset-key")
        self.assertEqual(rc, FAILED, out)
        self.assertIn('The settings key is not reset: the settings key (the value "key") '
                      'unprotects, so it is kept', err)
        self.assertEqual(self.raw(SETTINGS_KEY, "key"), good)
        self.assertIsNone(self.raw(SETTINGS_KEY, "key.old"))

        # One that does not is never replaced on its own: /set stores nothing and says why.
        damaged = "00" + good[2:]
        self.wine.reg_add(SETTINGS_KEY, "key", damaged)
        before = self.values(SETTINGS_KEY)
        rc, out, err = self.setup("/S", "/set", "port", "3128")
        self.assertEqual(rc, FAILED, out)
        self.assertRegex(err, r'^The setting could not be stored: The settings key \(the value '
                              r'"key"\) cannot be used: [^\r\n]+\. Nothing is saved; '
                              r"TovSetup\.exe /reset-key makes a new key")
        self.assertEqual(self.values(SETTINGS_KEY), before)
        # An upgrade puts the files in and says so too.
        out = self.setup_ok("/S")
        self.assertIn("Your settings cannot be read or saved: the settings key (the value "
                      '"key") does not unprotect (', out)
        self.assertEqual(self.values(SETTINGS_KEY), before)

        out = self.setup_ok("/S", "/reset-key")
        self.assertRegex(out, r'^The settings key did not unprotect \([^)\r\n]+\)\. It is kept as '
                              r'"key\.old", and a new key is made\.')
        self.assertIn("read as empty until they are set again (in the widget's Settings dialog, "
                      "or with TovSetup /set): addres, period, first, https, fit, animate, transparent, fullscreen, pause, fresh, buttons, options.", out)
        self.assertEqual(self.raw(SETTINGS_KEY, "key.old"), damaged)
        self.assertRegex(self.raw(SETTINGS_KEY, "key"), r"^[0-9A-F]+$")
        self.assertNotIn(self.raw(SETTINGS_KEY, "key"), (good, damaged))
        self.assertEqual(self.sealed("period"), "")
        self.setup_ok("/S", "/set", "period", "90")
        self.assertEqual(self.sealed("period"), "90")
        self.wine.seal({"login": "me"})  # as a widget's dialog seals
        self.assertEqual(self.sealed("login"), "me")

        # Another unusable key goes beside the first, never over it, whatever its type.
        self.wine.reg_add(SETTINGS_KEY, "key", 5, "REG_DWORD")
        out = self.setup_ok("/S", "/reset-key")
        self.assertIn("The settings key did not unprotect (Invalid data type for 'key'). "
                      'It is kept as "key.old.2"', out)
        self.assertIn(": addres, login, period, first, https, fit, animate, transparent, fullscreen, pause, fresh, buttons, options.", out)
        self.assertEqual(self.wine.reg_query(SETTINGS_KEY, "key.old.2"), ("REG_DWORD", "0x5"))
        self.assertEqual(self.raw(SETTINGS_KEY, "key.old"), damaged)
        self.setup_ok("/S", "/set", "period", "30")
        self.assertEqual(self.sealed("period"), "30")

    # Upgrade and failure.

    def test_second_install_upgrades_in_place_and_keeps_settings_and_widgets(self):
        folder = self.install()
        self.setup_ok("/S", "/set", "period", "60")
        self.wine.seal({"first": "2"})  # as the dialog's first close does
        self.start_widget(folder, "U P T 30 40 Add")
        self.wait_widgets(1)
        names = self.links()
        self.assertEqual(len(names), 1)
        link = self.lnk(names[0])
        settings = ("key", "period", "first") + harness.SWITCHES + ("dir",)
        stored = self.values(SETTINGS_KEY)
        values = {n: stored.get(n) for n in settings}
        self.assertNotIn(None, values.values())
        os.unlink(os.path.join(self.unix(folder), PAGE_NAME))

        out = self.setup_ok("/S")
        self.assertIn("Tov is updated in " + folder, out)
        # The running widget holds its program file: it was set aside, not overwritten.
        self.assertIn("go on with the earlier version", out)
        self.assertIn("Tov.Exe.old", self.installed_files(folder))
        self.assertTrue(set(OUR_FILES) <= set(self.installed_files(folder)))
        stored = self.values(SETTINGS_KEY)
        self.assertEqual({n: stored.get(n) for n in settings}, values)
        self.assertEqual(self.links(), names)
        self.assertEqual(self.lnk(names[0]), link)
        self.assertEqual(len(self.widgets()), 1)

        # Uninstall ends the widget that runs from the old copy, and removes that too.
        self.setup_ok("/uninstall", "/S", exe=folder + "\\" + SETUP_NAME)
        self.wine.wait_no_process()
        self.assertIsNone(self.installed_files(folder))

    def test_the_switches_are_on_for_new_installations_and_a_value_there_is_kept(self):
        self.install()
        for switch in harness.SWITCHES:
            with self.subTest(switch):
                self.check_switch_installed(switch)

    def check_switch_installed(self, switch):
        self.assertEqual(self.sealed(switch), "1")
        self.setup_ok("/S", "/set", switch, "0")
        self.assertEqual(self.sealed(switch), "0")
        cases = [
            ("a switch turned off", None),
            ("an empty value", ("", "REG_SZ")),
            ("a value of another type", (1, "REG_DWORD")),
            ("a value sealed under another key", "foreign"),
        ]
        for what, value in cases:
            with self.subTest(what):
                if value == "foreign":
                    self.wine.seal_foreign({switch: "0"})
                elif value is not None:
                    self.wine.reg_add(SETTINGS_KEY, switch, *value)
                before = self.wine.reg_query(SETTINGS_KEY, switch)
                self.setup_ok("/S")
                self.assertEqual(self.wine.reg_query(SETTINGS_KEY, switch), before)

        # An installation from before the switch gets it on with the upgrade.
        self.wine.reg_delete(SETTINGS_KEY, switch)
        self.setup_ok("/S")
        self.assertEqual(self.sealed(switch), "1")

        # With a key that does not unprotect nothing can be read, so nothing is written.
        self.wine.reg_delete(SETTINGS_KEY, switch)
        good = self.raw(SETTINGS_KEY, "key")
        self.wine.reg_add(SETTINGS_KEY, "key", "00" + good[2:])
        out = self.setup_ok("/S")
        self.assertIn("Your settings cannot be read or saved", out)
        self.assertIsNone(self.wine.reg_query(SETTINGS_KEY, switch))
        self.wine.reg_add(SETTINGS_KEY, "key", good)
        self.setup_ok("/S", "/set", switch.upper(), "1")
        self.assertEqual(self.sealed(switch), "1")

    def test_failed_install_leaves_the_previous_installation_working(self):
        # A folder that cannot be made: the message says where and why.
        rc, out, err = self.setup("/S", "/D=C:\\Downloads\\Tov\\Tov.Exe\\sub")
        self.assertEqual(rc, FAILED)
        self.assertIn("Tov could not be installed: Cannot create the folder "
                      "C:\\Downloads\\Tov\\Tov.Exe", err)
        self.assertIsNone(self.dir_value())

        folder = self.install()
        # The library's staged copy cannot be written: a folder holds its name.
        os.mkdir(os.path.join(self.unix(folder), "libmcl-2.2.5.dll.new"))
        rc, out, err = self.setup("/S")
        self.assertEqual(rc, FAILED)
        self.assertIn("Tov could not be installed: Cannot write libmcl-2.2.5.dll into " + folder,
                      err)
        os.rmdir(os.path.join(self.unix(folder), "libmcl-2.2.5.dll.new"))
        extension = [EXTENSION_FOLDER, EXTENSION_RECORD, EXTENSION_XPI] if self.extension else []
        self.assertEqual(self.installed_files(folder), sorted(OUR_FILES + extension))
        self.assertEqual(self.dir_value(), folder)
        self.start_widget(folder, "U P T 10 10 Add")
        self.wait_widgets(1)
        self.assertEqual(len(self.links()), 1)

    # Uninstall.

    def test_uninstall_ends_the_widgets_and_removes_shortcuts_files_and_entries(self):
        # A widget of another copy, started before the installation: its shortcut points
        # elsewhere and it must survive.
        self.wine.install(with_dir_value=False)
        other = self.wine.start_tov("U", "P", "T", "500", "500", "Add")
        self.wait_widgets(1)
        foreign = self.links()
        self.assertEqual(len(foreign), 1)

        folder = self.install()
        self.setup_ok("/S", "/set", "period", "60")
        for position in ("10 10", "200 10"):
            self.start_widget(folder, "U P T %s Add" % position)
        self.wait_widgets(3)
        self.assertEqual(len(self.links()), 3)
        # A kept zoom and options, as Ctrl + wheel and the menu leave them.
        self.wine.reg_add(SETTINGS_KEY + "\\zoom", "123", "00")
        self.wine.reg_add(SETTINGS_KEY + "\\options", "123", "00")

        # As the list of installed programs runs it.
        command = self.raw(UNINSTALL_KEY, "QuietUninstallString")
        exe, args = re.match(r'^"([^"]+)" (.*)$', command).groups()
        out = self.setup_ok(*args.split(), exe=exe)
        self.assertIn("Closed 2 widgets, removed 2 startup shortcuts", out)

        self.assertEqual(len(self.wait_widgets(1)), 1)
        self.assertTrue(other.running())
        self.assertEqual(self.links(), foreign)
        self.assertIsNone(self.installed_files(folder))
        self.assertNotIn(ADD_SHORTCUT, os.listdir(self.programs_dir()))
        self.assertIsNone(self.wine.reg_query(MENU_KEY, "Contexts"))
        self.assertIsNone(self.raw(UNINSTALL_KEY, "DisplayName"))
        for key in HOST_MANIFESTS:
            self.assertIsNone(self.default_value(key), key)
        self.assertIsNone(self.dir_value())
        # The settings stay for a later installation; the widgets' kept zooms and options go.
        self.assertEqual(self.sealed("period"), "60")
        self.assertEqual(self.sealed("fit"), "1")
        self.assertIsNone(self.wine.reg_values(SETTINGS_KEY + "\\zoom"))
        self.assertIsNone(self.wine.reg_values(SETTINGS_KEY + "\\options"))

    def test_uninstall_asks_widgets_to_close_and_ends_one_that_does_not(self):
        def respond(request, index):
            if request.target == "/stall":
                return harness.never_answer
            return harness.http_answer("HTTP/1.1 404 Not Found")
        server = harness.ScriptedServer(respond)
        self.addCleanup(server.close)
        folder = self.install()
        exe = folder + "\\Tov.Exe"

        # One idle widget whose identity is no tick count; a click writes its shortcut.
        idle = self.wine.spawn([exe, server.url("/a"), "P", "T", "10", "10", "kitchen"], "tov")
        widget = self.wait_widgets(1)[0]
        self.wine.xdotool("mousemove", widget["rect"][0] + 5, widget["rect"][1] + 5,
                          "click", 1)
        harness.wait_until(lambda: "tov_kitchen.lnk" in self.wine.startup_links(), 15, 0.3,
                           "the shortcut tov_kitchen.lnk")
        # One busy in its first refresh, against a server that never answers: it cannot
        # take the close before its read times out, a minute on.
        busy = self.wine.spawn([exe, server.url("/stall"), "P", "T", "200", "10", "Add"], "tov")
        harness.wait_until(lambda: len(self.links()) == 1, 30, 0.3, "the busy one's shortcut")
        harness.wait_until(lambda: any(r.target == "/stall" for r in server.requests), 30, 0.3,
                           "the busy one's request")
        # Left by a refresh that never ended, and the user's own picture.
        for name in ("kitchen.bmp", "kitchen_.bmp", "photo.bmp"):
            with open(os.path.join(self.unix(folder), name), "wb") as f:
                f.write(b"BM")

        # The user's own picture keeps the folder: Tov is removed all the same, and the
        # summary names what stays where.
        out = self.setup_ok("/uninstall", "/S", exe=folder + "\\" + SETUP_NAME)
        self.assertIn("Tov is removed from " + folder, out)
        self.assertIn("These files of yours stay in %s:\r\n- photo.bmp" % folder, out)
        self.assertIn("Closed 1 widget and ended 1 widget that did not close, removed 2 "
                      "startup shortcuts", out)
        # Exit code 0: the idle one's own close ended its loop and it returned. Which one
        # was ended is the installer's own report above: the code a process ended from
        # another one leaves to its Unix parent differs between runs of Wine here.
        self.assertEqual(idle.wait(15), 0)
        busy.wait(15)
        self.assertEqual(self.installed_files(folder), ["photo.bmp"])
        self.assertEqual(self.wine.startup_links(), [])

    def test_uninstall_removes_a_read_only_shortcut_and_says_how_the_settings_go(self):
        folder = self.install()
        self.setup_ok("/S", "/set", "period", "60")
        self.start_widget(folder, "U P T 10 10 Add")
        self.wait_widgets(1)
        names = self.links()
        self.assertEqual(len(names), 1)
        # Read-only, as Windows marks a file whose owner may not write it.
        os.chmod(os.path.join(self.wine.startup_dir(), names[0]), 0o444)

        out = self.setup_ok("/uninstall", "/S", exe=folder + "\\" + SETUP_NAME)
        self.assertIn("removed 1 startup shortcut.", out)
        # The installed TovSetup.exe moved itself out of the folder to run on: that copy goes
        # too, once it ends, without administrator rights.
        temp = self.unix(self.raw("HKCU\\Environment", "TEMP"))
        harness.wait_until(
            lambda: not [n for n in os.listdir(temp) if n.lower().startswith("tovsetup")], 30,
            0.3, "no copy of TovSetup.exe in the temporary folder")
        self.assertEqual(self.wine.startup_links(), [])
        # The installed TovSetup.exe is gone, so the last words name the download's.
        self.assertIn("The settings stay. To remove them too, run from the download:\r\n\r\n"
                      "TovSetup.exe /uninstall /purge", out)
        self.assertEqual(self.sealed("period"), "60")

        out = self.setup_ok("/uninstall", "/S", "/purge")
        self.assertIn("Tov is not installed for this user; the settings it kept are removed.", out)
        self.assertEqual(self.values(SETTINGS_KEY), {})

    def test_uninstall_with_purge_removes_the_settings(self):
        folder = self.install()
        self.setup_ok("/S", "/set", "period", "60")
        self.setup_ok("/uninstall", "/S", "/purge")
        self.assertIsNone(self.installed_files(folder))
        stored = self.values(SETTINGS_KEY)
        for name in ("key", "period", "first", "dir"):
            self.assertNotIn(name, stored)
        rc, out, err = self.setup("/uninstall", "/S")
        self.assertEqual(rc, FAILED)
        self.assertIn("Tov is not installed for this user, so there is nothing to remove. No "
                      "settings of it are left either.", err)
        # What /purge would still remove, its command on a line of its own.
        self.setup_ok("/S", "/set", "period", "60")
        rc, out, err = self.setup("/uninstall", "/S")
        self.assertEqual(rc, FAILED)
        self.assertIn("Tov is not installed for this user, so there is nothing to remove.\r\n\r\n"
                      "Its settings are still kept under HKEY_CURRENT_USER\\Software\\Corvane. "
                      "To remove them too, run:\r\n\r\nTovSetup.exe /uninstall /purge", err)

    def test_links_and_the_users_files_in_the_extension_folder_survive_upgrade_and_uninstall(self):
        download = self.unix(DOWNLOAD + "\\" + EXTENSION_FOLDER)
        if not self.extension:  # a build without Node: an extension of two files does
            os.makedirs(os.path.join(download, "icons"))
            for name in ("manifest.json", "icons/tov-16.png"):
                with open(os.path.join(download, name), "w") as f:
                    f.write("{}")
        ours = sorted(os.listdir(os.path.join(download, "icons")))
        folder = self.install()
        extension = os.path.join(self.unix(folder), EXTENSION_FOLDER)

        # Folders of the user's elsewhere, one holding a file of the name one of ours has.
        # Symbolic links made from Linux: Wine reports them as folders with the
        # reparse-point attribute, as Windows reports a junction.
        elsewhere = {}
        for name in ("Linked", "Pictures"):
            elsewhere[name] = os.path.join(self.wine.drive_c(), name)
            os.makedirs(elsewhere[name])
            for file_name in ("keep.txt", ours[0]):
                with open(os.path.join(elsewhere[name], file_name), "w") as f:
                    f.write("the user's")
        # A link of the user's own, one in place of a folder of ours, and a file of the
        # user's.
        os.symlink(elsewhere["Linked"], os.path.join(extension, "linked"))
        shutil.rmtree(os.path.join(extension, "icons"))
        os.symlink(elsewhere["Pictures"], os.path.join(extension, "icons"))
        with open(os.path.join(extension, "notes.txt"), "w") as f:
            f.write("mine")

        def untouched():
            for name, path in elsewhere.items():
                self.assertEqual(sorted(os.listdir(path)), sorted(["keep.txt", ours[0]]), name)

        # An upgrade replaces what it put there and never goes through a link. The link in
        # place of our folder goes itself where the system lets it (Wine does not remove
        # a link to a folder: then the upgrade stops, and says why, before it changes the
        # extension).
        rc, out, err = self.setup("/S")
        untouched()
        icons = os.path.join(extension, "icons")
        if rc == DONE:
            self.assertFalse(os.path.islink(icons))
            self.assertEqual(sorted(os.listdir(icons)), ours)
        else:
            self.assertEqual(rc, FAILED, (out, err))
            self.assertIn("Tov could not be installed: Cannot remove the link %s\\%s\\icons: "
                          % (folder, EXTENSION_FOLDER), err)
            self.assertTrue(os.path.exists(os.path.join(extension, "manifest.json")))
            os.unlink(icons)
        self.assertTrue(os.path.islink(os.path.join(extension, "linked")))
        with open(os.path.join(extension, "notes.txt")) as f:
            self.assertEqual(f.read(), "mine")

        # Uninstall keeps the user's link and file, names them, and is done.
        out = self.setup_ok("/uninstall", "/S", exe=folder + "\\" + SETUP_NAME)
        untouched()
        self.assertIn("These files of yours stay in %s:\r\n- extension\\linked\r\n"
                      "- extension\\notes.txt\r\n" % folder, out)
        self.assertEqual(sorted(os.listdir(extension)), ["linked", "notes.txt"])

    # The download.

    def test_the_download_holds_the_product_alone_and_installs_from_its_folder(self):
        bin_dir = os.environ.get("TOV_BIN_DIR") or os.path.dirname(harness.required_env("TOV_EXE"))
        out_dir = tempfile.mkdtemp(prefix="tov-package-")
        self.addCleanup(shutil.rmtree, out_dir, True)
        done = subprocess.run(
            [shutil.which("cpack") or "cpack", "-G", "ZIP", "-B", out_dir, "--config",
             os.path.join(os.path.dirname(bin_dir), "CPackConfig.cmake")],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        top = "Tov-%s-win64" % harness.required_env("TOV_VERSION")
        expected = {"Tov.Exe", "libmcl-2.2.5.dll", SETUP_NAME, HOST_NAME, ADD_NAME, "README.txt"}
        if self.extension:
            expected.add(EXTENSION_XPI)
            for folder, folders, files in os.walk(os.path.join(bin_dir, EXTENSION_FOLDER)):
                below = os.path.relpath(folder, bin_dir)
                expected.add(below + "/")
                expected.update(os.path.join(below, name) for name in files)
        with zipfile.ZipFile(os.path.join(out_dir, top + ".zip")) as package:
            names = package.namelist()
            self.assertEqual({n[len(top) + 1:] for n in names if n.startswith(top + "/")} - {""},
                             expected)
            self.assertTrue(all(n.startswith(top + "/") for n in names), names)
            package.extractall(self.wine.drive_c())
        # As a user unpacks it and double-clicks the installer.
        unpacked = "C:\\" + top
        out = self.setup_ok("/S", exe=unpacked + "\\" + SETUP_NAME)
        folder = self.dir_value()
        self.assertIn("Tov is installed in " + folder, out)
        self.assertTrue(set(PROGRAM_FILES) <= set(self.installed_files(folder)))

    # Without /S.

    def test_without_silent_messages_come_in_a_box(self):
        cases = [
            (("/set", "bogus", "1"), BAD_COMMAND_LINE, "'bogus' cannot be set"),
            (("/reset-key",), 0, "There was no settings key; a new one is made."),
            ((), 0, "Tov is installed in "),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                proc = self.wine.spawn([DOWNLOAD + "\\" + SETUP_NAME] + list(args), "setup")
                box = self.wait_setup_box()
                self.assertEqual(box["text"], SETUP_WINDOW_TITLE)
                self.assertIn(text, "\n".join(harness.dialog_texts(box)))
                self.assertTrue(harness.dialog_has_icon(box))
                # Over the widgets, which stay on top of other windows.
                self.assertTrue(box["exstyle"] & harness.WS_EX_TOPMOST, box["exstyle"])
                self.wine.click(box["hwnd"], "OK")
                self.assertEqual(proc.wait(30), code)
        self.assertIsNotNone(self.dir_value())

if __name__ == "__main__":
    unittest.main()
