"""What the programs tell Windows about themselves, read from their files: the manifest, the
version strings and the icon; and the shell's shortcut showing the widget's icon. (Apps &
features: test_setup checks the entry's DisplayIcon and DisplayVersion.)"""

import os
import unittest
import xml.etree.ElementTree as ElementTree

import harness

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED_OS = {  # Vista, 7, 8, 8.1, 10 and 11
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

# File name, the build's variable that names it, its description.
PROGRAMS = (
    ("Tov.Exe", "TOV_EXE", "Tov picture widget"),
    ("TovSetup.exe", "TOV_SETUP", "Tov Setup"),
    ("TovHost.exe", "TOV_HOST", "Tov browser extension host"),
    ("TovAdd.exe", "TOV_ADD", "Tov - Add a picture"),
)


def version():
    return harness.required_env("TOV_VERSION")


class ResourcesTest(harness.WineTestCase):

    def file_info(self, unix_path):
        return self.wine.inspect("fileinfo", harness.unix_to_wine(unix_path))

    def test_every_program_carries_manifest_version_and_icon(self):
        for name, variable, description in PROGRAMS:
            with self.subTest(program=name):
                path = harness.required_env(variable)
                self.assertEqual(os.path.basename(path), name)
                info = self.file_info(path)

                self.assertIsNotNone(info["manifest"], "no manifest")
                manifest = ElementTree.fromstring(info["manifest"].encode("utf-8"))
                settings = manifest.find(ASM_V3 + "application/" + ASM_V3 + "windowsSettings")
                self.assertIsNotNone(settings)
                awareness = settings.find(SETTINGS_2016 + "dpiAwareness").text
                self.assertEqual([a.strip() for a in awareness.split(",")],
                                 ["PerMonitorV2", "PerMonitor"])
                self.assertEqual(settings.find(SETTINGS_2005 + "dpiAware").text, "true/pm")
                controls = [a.attrib for a in manifest.iter(ASM_V1 + "assemblyIdentity")
                            if a.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual(len(controls), 1, controls)
                self.assertEqual(controls[0]["version"], "6.0.0.0")
                self.assertEqual(controls[0]["publicKeyToken"], "6595b64144ccf1df")
                levels = [e.get("level") for e in manifest.iter(ASM_V3 + "requestedExecutionLevel")]
                self.assertEqual(levels, ["asInvoker"])
                self.assertEqual({e.get("Id") for e in manifest.iter(COMPATIBILITY + "supportedOS")},
                                 SUPPORTED_OS)

                strings = info["version"]
                self.assertIsNotNone(strings, "no version resource")
                self.assertEqual(strings["ProductName"], "Tov")
                self.assertEqual(strings["FileDescription"], description)
                self.assertEqual(strings["OriginalFilename"], name)
                self.assertEqual(strings["CompanyName"], "Corvane")
                self.assertIn("Corvane", strings["LegalCopyright"])
                self.assertEqual(strings["FileVersion"], version())
                self.assertEqual(strings["ProductVersion"], version())
                # The numeric form Explorer's details show: the same version, four parts.
                parts = (version().split(".") + ["0"] * 4)[:4]
                self.assertEqual(strings["file_version_fixed"], ".".join(parts))
                self.assertEqual(strings["product_version_fixed"], ".".join(parts))

                self.assertGreaterEqual(len(info["icon_groups"]), 1)
                for size in (16, 32, 48, 256):
                    self.assertIn(size, info["first_icon_sizes"])

    def test_the_startup_shortcut_shows_the_widgets_icon(self):
        # The shortcut names no icon of its own: the shell shows its target's, Tov.Exe's.
        proc = self.wine.start_tov("U", "P", "T", "100", "200", "Add")
        try:
            self.wine.wait_widget()
            links = self.wine.startup_links()
            self.assertEqual(len(links), 1, links)
            link = self.wine.read_lnk(os.path.join(self.wine.startup_dir(), links[0]))
        finally:
            self.wine.stop(proc)
        self.assertEqual((link["icon_location"], link["icon_index"]), ("", 0))
        self.assertEqual(link["path"], harness.INSTALL_DIR + "\\Tov.Exe")
        target = self.wine.inspect("fileinfo", link["path"])
        self.assertGreaterEqual(len(target["icon_groups"]), 1)


if __name__ == "__main__":
    unittest.main()
