"""The installer under Wine: a fresh prefix with nothing installed, and TovSetup.exe with
the program files in a downloaded folder, as a user unpacks them.

Environment: TOV_SETUP (TovSetup.exe; default: beside TOV_EXE), and what the harness needs.
"""

import glob
import json
import os
import re
import shutil
import unittest

import harness

SETUP_NAME = "TovSetup.exe"
HOST_NAME = "TovHost.exe"
ADD_NAME = "TovAdd.exe"
ADD_SHORTCUT = "Tov - Add a picture.lnk"
# The browser extension as the build makes it, when it does (it needs Node).
EXTENSION_FOLDER = "extension"
EXTENSION_XPI = "add-to-desktop@corvane.com.xpi"
# What the installer put into the extension's folder, recorded beside it.
EXTENSION_RECORD = "installed-files.txt"
# Where each browser looks for the host, and the manifest it reads there.
HOST_MANIFESTS = {
    "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.corvane.tov":
        "com.corvane.tov.chromium.json",
    "HKCU\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.corvane.tov":
        "com.corvane.tov.chromium.json",
    "HKCU\\Software\\Chromium\\NativeMessagingHosts\\com.corvane.tov":
        "com.corvane.tov.chromium.json",
    "HKCU\\Software\\Mozilla\\NativeMessagingHosts\\com.corvane.tov":
        "com.corvane.tov.firefox.json",
}
DOWNLOAD = "C:\\Downloads\\Tov"
PAGE_NAME = "add_to_desktop.html"
MENU_KEY = "HKCU\\Software\\Microsoft\\Internet Explorer\\MenuExt\\Add to desktop"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tov"
SETTINGS_KEY = harness.SETTINGS_KEY
INTERNET_SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
SETUP_WINDOW_TITLE = "Tov Setup"
# Exit codes of TovSetup.exe.
DONE, FAILED, BAD_COMMAND_LINE = 0, 1, 2
# A sealed value of up to eight characters: IV, MAC and pad count, and one block.
SEALED_ONE_BLOCK = re.compile(r"^[0-9A-F]{50}$")


def setup_exe():
    path = os.environ.get("TOV_SETUP")
    if path:
        return path
    return os.path.join(os.path.dirname(harness.required_env("TOV_EXE")), SETUP_NAME)


class SetupTestCase(unittest.TestCase):
    """A prefix of its own with Tov downloaded but not installed (self.wine)."""

    def setUp(self):
        self.wine = harness.Prefix(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.wine.close)
        exe = harness.required_env("TOV_EXE")
        bin_dir = os.environ.get("TOV_BIN_DIR") or os.path.dirname(exe)
        download = self.wine.unix_path(DOWNLOAD)
        os.makedirs(download)
        shutil.copy2(setup_exe(), os.path.join(download, SETUP_NAME))
        shutil.copy2(exe, os.path.join(download, harness.EXE_NAME))
        shutil.copy2(harness.required_env("TOV_HOST"), os.path.join(download, HOST_NAME))
        shutil.copy2(harness.required_env("TOV_ADD"), os.path.join(download, ADD_NAME))
        self.extension = os.path.isdir(os.path.join(bin_dir, EXTENSION_FOLDER))
        if self.extension:
            shutil.copytree(os.path.join(bin_dir, EXTENSION_FOLDER),
                            os.path.join(download, EXTENSION_FOLDER))
            shutil.copy2(os.path.join(bin_dir, EXTENSION_XPI), download)
        for dll in glob.glob(os.path.join(bin_dir, "*.dll")):
            shutil.copy2(dll, download)
        # Every Windows profile has the browser's proxy switch; a fresh prefix does not.
        self.wine.reg_add(INTERNET_SETTINGS, "ProxyEnable", 0, "REG_DWORD")

    # The installer.

    def setup(self, *args, exe=DOWNLOAD + "\\" + SETUP_NAME, timeout=90):
        """Runs TovSetup.exe to its end: (exit code, stdout, stderr)."""
        if "/S" in args:
            # Silent, it always says something: a run without a word never reached it.
            return self.wine.run_answering([exe] + list(args), timeout, "setup")
        return self.wine.run([exe] + list(args), timeout=timeout, stem="setup")

    def setup_ok(self, *args, **kwargs):
        rc, out, err = self.setup(*args, **kwargs)
        self.assertEqual(rc, DONE, "TovSetup %s: %r %r" % (args, out, err))
        return out

    def install(self, *args):
        """A silent install; returns the folder that "dir" names."""
        self.setup_ok("/S", *args)
        return self.dir_value()

    # What the installation left.

    def dir_value(self):
        found = self.wine.reg_query(SETTINGS_KEY, "dir")
        return found[1] if found else None

    def raw(self, key, name):
        found = self.wine.reg_query(key, name)
        return found[1] if found else None

    def default_value(self, key):
        """(type, data) of a key's default value, or None when the key or value is missing."""
        return self.wine.reg_default(key)

    def values(self, key):
        """{name (lower case): data} of every value under the key, read in one reg.exe run;
        {} when the key is missing."""
        return {name: data for name, (_, data) in (self.wine.reg_values(key) or {}).items()}

    def sealed(self, name):
        """A settings value as the widget reads it (through tov_seal)."""
        return self.wine.read_sealed([name])[name]

    def unix(self, windows_path):
        return self.wine.unix_path(windows_path)

    def programs_dir(self):
        """Linux path of the current user's Start menu Programs folder (the Startup folder's
        parent)."""
        return os.path.dirname(self.wine.startup_dir())

    def installed_files(self, folder):
        path = self.unix(folder)
        return sorted(os.listdir(path)) if os.path.isdir(path) else None

    # The browser's entry: the installed page's own script, run by Wine's JScript with a
    # stand-in for what Internet Explorer hands it.

    def page_script(self, folder):
        with open(os.path.join(self.unix(folder), PAGE_NAME), encoding="ascii") as f:
            page = f.read()
        scripts = re.findall(r"<script[^>]*>(.*?)</script>", page, re.S)
        self.assertEqual(len(scripts), 1, page)
        return scripts[0]

    def run_script(self, folder, driver):
        """Runs the page's script and then driver (JScript) with cscript; returns the lines
        it echoed."""
        path = os.path.join(self.wine.drive_c(), "menu-entry.js")
        with open(path, "w", encoding="ascii") as f:
            f.write(self.page_script(folder) + "\n" + driver + "\n")
        rc, out, err = self.wine.run(["cscript", "//nologo", "C:\\menu-entry.js"], stem="cscript")
        self.assertEqual(rc, 0, "cscript: %r %r" % (out, err))
        return [line.rstrip("\r") for line in out.splitlines() if line.strip()]

    def choose_add_to_desktop(self, folder, image_url, page_url, x, y):
        """What Internet Explorer does when the user picks the entry on an image."""
        menu_arguments = {"event": {"srcElement": {"src": image_url}, "screenX": x,
                                    "screenY": y},
                          "document": {"URL": page_url}}
        lines = self.run_script(folder, "WScript.Echo(tovAddToDesktop(%s));" %
                                json.dumps(menu_arguments))
        self.assertEqual(lines, ["-1"], "the script started nothing")  # JScript's true

    # Messages in a box, when not silent.

    def wait_setup_box(self, timeout=30):
        def accept(wins):
            for w in wins:
                if w["class"] == harness.DIALOG_CLASS and w["visible"]:
                    return w
            return None
        return self.wine.wait_windows(accept, timeout, "TovSetup's message box", exe=SETUP_NAME)
