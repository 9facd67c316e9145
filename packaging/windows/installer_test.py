#!/usr/bin/python3
"""The Windows installer under wine: a silent installation into a folder (for the current user,
and for all users) that holds what the zip holds, the installed tessel.exe run, Savelink
registered for the card and save files (an extension that another program opens stays that
program's), and a silent uninstallation that leaves no file, Start-menu entry or registry key
behind.

Usage: installer_test.py SETUP_EXE ZIP VERSION
The environment names wine's loader and server, TESSEL_WINE and TESSEL_WINESERVER, and the
template prefix that the test's prefix is made from (testing/wine_session.py).
"""
import glob
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "testing"))
import wine_session  # noqa: E402

SETUP = ZIP = VERSION = ""
CARD_FILES = {"vmu": "Tessel.CardFile", "dcm": "Tessel.CardFile", "dci": "Tessel.SaveFile",
              "vms": "Tessel.SaveFile", "vmi": "Tessel.SaveFile"}
OTHER_PROGRAM = "DICOM.Viewer"  # a program that opened .dcm files before
WINE = os.environ.get("TESSEL_WINE", "")
SERVER = os.environ.get("TESSEL_WINESERVER", "")


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not WINE or not SERVER:
            raise unittest.SkipTest("TESSEL_WINE and TESSEL_WINESERVER name wine")
        cls.folder = tempfile.TemporaryDirectory(prefix="tessel-installer-")
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        wine_session.make_prefix(cls.prefix)
        cls.env = wine_session.environment(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SERVER, "-k"], env=cls.env, capture_output=True)
        cls.folder.cleanup()

    def wine(self, *args):
        """Runs a program under wine, then waits until every program of the prefix has ended
        (the uninstaller goes on in a copy of itself) and the server with them. No HID bus is
        waited for: nothing here reads the converter."""
        run = subprocess.run([WINE, *args], env=self.env, capture_output=True, text=True,
                             timeout=120)
        subprocess.run([SERVER, "-w"], env=self.env, timeout=120)
        return run

    def registry_has(self, key):
        return self.wine("reg", "query", key).returncode == 0

    def registry_value(self, key, name=None):
        """The data of the value `name` of `key` (None: its default value); None when there is
        no such value."""
        run = self.wine("reg", "query", key, *(["/v", name] if name else ["/ve"]))
        if run.returncode != 0:
            return None
        for line in run.stdout.splitlines():
            found = re.match(r"^\s+(.*?)\s{4}REG_\w+(?:\s{4}(.*))?$", line)
            if found and found.group(1) in ((name,) if name else ("(Default)", "")):
                return found.group(2) or ""
        return None

    def assertRegisteredFor(self, classes, target):
        for kind in set(CARD_FILES.values()):
            self.assertEqual(self.registry_value(classes + kind + "\\shell\\open\\command"),
                             '"%s\\Savelink.exe" "%%1"' % target, kind)
        for extension, kind in CARD_FILES.items():
            key = classes + "." + extension
            self.assertEqual(self.registry_value(key + "\\OpenWithProgids", kind), "", extension)
            self.assertEqual(self.registry_value(key),
                             OTHER_PROGRAM if extension == "dcm" else kind, extension)

    def start_menu(self, mode):
        """The Tessel folder of the Start menu: all users' or the wine user's."""
        base = ("ProgramData" if mode == "AllUsers" else "users/*/AppData/Roaming")
        menu = os.path.join(self.prefix, "drive_c", base,
                            "Microsoft/Windows/Start Menu/Programs/Tessel")
        found = glob.glob(menu)
        return found[0] if found else menu

    def test_silent_install_runs_and_uninstalls_whole(self):
        with zipfile.ZipFile(ZIP) as archive:
            top = os.path.basename(ZIP)[:-len(".zip")] + "/"
            packed = {}
            for name in archive.namelist():
                self.assertTrue(name.startswith(top), name)  # all in one folder
                if not name.endswith("/"):
                    packed[name[len(top):]] = hashlib.sha256(archive.read(name)).hexdigest()
        for name in ("tessel.exe", "licences/LICENSE.txt", "licences/README.txt",
                     "licences/hidapi/LICENSE.txt", "licences/cli11/copyright.txt",
                     "licences/mingw-w64/copyright.txt"):
            self.assertIn(name, packed)
        if "updater.exe" in packed:
            for name in ("meta/p2top3p4_TP1_AddStep01.png", "meta/bar.png", "meta/TP5/20.png",
                         "licences/qt/LGPL-3.txt", "licences/qt/copyright.txt",
                         "licences/qt/qt-windows.patch"):
                self.assertIn(name, packed)
        for mode, hive in (("CurrentUser", "HKCU"), ("AllUsers", "HKLM")):
            with self.subTest(mode=mode):
                classes = hive + "\\Software\\Classes\\"
                other = self.wine("reg", "add", classes + ".dcm", "/ve", "/d", OTHER_PROGRAM,
                                  "/f")
                self.assertEqual(other.returncode, 0, other.stderr)
                target = os.path.join(self.prefix, "drive_c/Tessel-" + mode)
                # /D= comes last and unquoted; wine would quote an argument with a space in it.
                install = self.wine(SETUP, "/S", "/" + mode, "/D=C:\\Tessel-" + mode)
                self.assertEqual(install.returncode, 0, install.stderr)
                installed = {}
                for path in glob.glob(os.path.join(target, "**"), recursive=True):
                    if os.path.isfile(path):
                        with open(path, "rb") as file:
                            name = os.path.relpath(path, target).replace(os.sep, "/")
                            installed[name] = hashlib.sha256(file.read()).hexdigest()
                # What the zip holds, and the uninstaller.
                self.assertIn("uninstall.exe", installed)
                del installed["uninstall.exe"]
                self.assertEqual(installed, packed)
                if "Savelink.exe" in installed:
                    self.assertRegisteredFor(classes, "C:\\Tessel-" + mode)
                menu = self.start_menu(mode)
                self.assertTrue(os.path.isfile(os.path.join(menu, "Uninstall Tessel.lnk")),
                                sorted(glob.glob(os.path.join(self.prefix, "drive_c/**/*.lnk"),
                                                 recursive=True)))
                for program, entry in (("updater.exe", "Tessel Updater.lnk"),
                                       ("Savelink.exe", "Savelink.lnk")):
                    self.assertEqual(os.path.isfile(os.path.join(menu, entry)),
                                     program in installed)
                uninstall_key = hive + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessel"
                self.assertTrue(self.registry_has(uninstall_key))

                version = self.wine(os.path.join(target, "tessel.exe"), "--version")
                self.assertEqual(version.returncode, 0, version.stderr)
                self.assertEqual(version.stdout.strip(), "tessel " + VERSION)

                uninstall = self.wine(os.path.join(target, "uninstall.exe"), "/S")
                self.assertEqual(uninstall.returncode, 0, uninstall.stderr)
                self.assertFalse(os.path.exists(target),
                                 os.listdir(target) if os.path.isdir(target) else "")
                self.assertFalse(os.path.exists(menu))
                self.assertFalse(self.registry_has(uninstall_key))
                self.assertFalse(self.registry_has(hive + "\\Software\\Tessel"))
                for key in ("Tessel.CardFile", "Tessel.SaveFile", "Applications\\Savelink.exe",
                            ".vmu", ".dci", ".vms", ".vmi", ".dcm\\OpenWithProgids"):
                    self.assertFalse(self.registry_has(classes + key), key)
                self.assertIsNone(self.registry_value(
                    hive + "\\Software\\RegisteredApplications", "Savelink"))
                # What another program had stays.
                self.assertEqual(self.registry_value(classes + ".dcm"), OTHER_PROGRAM)
                self.wine("reg", "delete", classes + ".dcm", "/f")


if __name__ == "__main__":
    SETUP, ZIP, VERSION = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
