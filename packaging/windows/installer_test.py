#!/usr/bin/python3
"""The Windows installer under wine: a silent installation into a folder (for the current user,
and for all users), the installed tessel.exe run, and a silent uninstallation that leaves no
file, Start-menu entry or registry key behind.

Usage: installer_test.py SETUP_EXE VERSION
The environment names wine's loader and server: TESSEL_WINE, TESSEL_WINESERVER.
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "testing"))
import wine_session  # noqa: E402

SETUP = VERSION = ""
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

    def start_menu(self, mode):
        """The Tessel folder of the Start menu: all users' or the wine user's."""
        base = ("ProgramData" if mode == "AllUsers" else "users/*/AppData/Roaming")
        menu = os.path.join(self.prefix, "drive_c", base,
                            "Microsoft/Windows/Start Menu/Programs/Tessel")
        found = glob.glob(menu)
        return found[0] if found else menu

    def test_silent_install_runs_and_uninstalls_whole(self):
        for mode, hive in (("CurrentUser", "HKCU"), ("AllUsers", "HKLM")):
            with self.subTest(mode=mode):
                target = os.path.join(self.prefix, "drive_c/Tessel-" + mode)
                # /D= comes last and unquoted; wine would quote an argument with a space in it.
                install = self.wine(SETUP, "/S", "/" + mode, "/D=C:\\Tessel-" + mode)
                self.assertEqual(install.returncode, 0, install.stderr)
                installed = sorted(os.path.relpath(path, target) for path in
                                   glob.glob(os.path.join(target, "**"), recursive=True)
                                   if os.path.isfile(path))
                self.assertIn("tessel.exe", installed)
                self.assertIn("uninstall.exe", installed)
                self.assertIn(os.path.join("licences", "hidapi", "LICENSE.txt"), installed)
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


if __name__ == "__main__":
    SETUP, VERSION = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
